// A fleet of collectors: N lvu-sim --live units on TCP loopback, each followed by its own
// lvu-read --follow, all writing to one archive (a shared SQLite file, or the server of
// --archive URL). After the downloads and a settle period, a measuring window gives:
//
// - the processor time of the collectors (utime + stime of /proc/PID/stat at the window's start
//   and end, in clock ticks), as a share of one core, all together and per collector; the same
//   for the simulators and for this program, apart, and the machine's own load (/proc/stat,
//   /proc/loadavg), so that what other work took is seen;
// - the memory of every collector at the window's end: VmRSS (min / median / max) and the
//   largest VmHWM;
// - how long a record takes from the unit to a row in the archive. lvu-sim stamps a live record
//   with the host's clock, to the second, when it adds it, and says nothing else of it; the unit's
//   clock is the only trace of that moment. This program reads the archive every 100 ms (rows
//   read after the window began) and notes when each row first became visible. So the figure
//   "visible - stamp" is an upper bound of the true delay (the stamp is the second the record
//   was added in, floored), and the true delay is at least that figure less 1.1 s (the second's
//   fraction and the 100 ms between two reads of the archive). Both bounds are printed; the goal
//   is judged by the upper one.
//
// Every unit serves its own copy of sim/images/plant.json whose first block is named after the
// run and the unit, so the archive keeps each unit apart (a unit is known by its configuration)
// and no earlier run's rows count.
//
//   bench_collectors [--archive URL] [--settle S] [--window S] [--every MS] [--interval S]
//                    [N...]
//
// N: the fleet sizes to run, one after the other (default 1 10 50); --settle: seconds after
// the last download before the window (default 5); --window: seconds measured (default 30);
// --every: a live trip this often on each unit (default 5000 ms; a fault with one trip in six);
// --interval: the collectors' poll interval (default 1 s).
#include "archive/Archive.h"
#include "bench/BenchRig.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{

struct Options {
    QString archiveUrl; // empty: an SQLite file of the run
    double settleS = 5;
    double windowS = 30;
    int everyMs = 5000;
    QString interval = QStringLiteral("1");
    QList<int> sizes{1, 10, 50};
};

// utime + stime of a process in seconds; -1 when it is gone.
double processCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    // The command name may hold blanks and parentheses: the fields follow its last ')'.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // After the name: state (field 3) ... utime is field 14, stime field 15.
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when it is gone.
long statusKiB(qint64 pid, const QByteArray& name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

// The machine: busy and total jiffies of all cores (/proc/stat).
struct MachineCpu {
    double busy = 0, total = 0;
};
MachineCpu machineCpu()
{
    QFile f(QStringLiteral("/proc/stat"));
    MachineCpu m;
    if (!f.open(QIODevice::ReadOnly))
        return m;
    const QList<QByteArray> v = f.readLine().simplified().split(' '); // "cpu user nice system
    for (int i = 1; i < v.size(); ++i) {                              // idle iowait irq ..."
        const double x = v[i].toDouble();
        m.total += x;
        if (i != 4 && i != 5)
            m.busy += x;
    }
    return m;
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() >= 3 ? QString::fromLatin1(v[0] + ' ' + v[1] + ' ' + v[2]) : QString();
}

template <typename T> T median(std::vector<T> v)
{
    if (v.empty())
        return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A process of the fleet and what it has written so far.
struct Member {
    std::unique_ptr<QProcess> proc;
    qint64 pid = 0;
    double cpu0 = 0, cpu1 = 0;
    qint64 outLines = 0, errLines = 0; // complete lines in the window
    QByteArray lastErr;                // the end of stderr, for a failure's report
    bool counting = false;

    void drain()
    {
        const QByteArray out = proc->readAllStandardOutput();
        const QByteArray err = proc->readAllStandardError();
        if (counting) {
            outLines += out.count('\n');
            errLines += err.count('\n');
        }
        lastErr = (lastErr + err).right(2000);
    }
};

// The image of unit k of a run: plant.json with its first block named after both.
bool writeImage(const QString& path, const QString& name)
{
    QFile in(QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json"));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QJsonObject image = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray blocks = image.value(QStringLiteral("blocks")).toArray();
    QJsonObject first = blocks.at(0).toObject();
    first.insert(QStringLiteral("name"), name);
    blocks.replace(0, first);
    image.insert(QStringLiteral("blocks"), blocks);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(QJsonDocument(image).toJson()) > 0;
}

// The records of plant.json: what a unit's download leaves in the archive.
int imageRecords()
{
    QFile in(QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json"));
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QJsonObject image = QJsonDocument::fromJson(in.readAll()).object();
    return int(image.value(QStringLiteral("trips")).toArray().size() +
               image.value(QStringLiteral("faults")).toArray().size());
}

// The record's own time (YYYYMMDDhhmmss, the unit's clock: the host's local time) in ms
// since 1970.
qint64 eventMs(qint64 key)
{
    const QDate d(int(key / 10000000000), int(key / 100000000 % 100), int(key / 1000000 % 100));
    const QTime t(int(key / 10000 % 100), int(key / 100 % 100), int(key % 100));
    return QDateTime(d, t).toMSecsSinceEpoch();
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a fleet of n; false when it could not be set up.
bool runFleet(int n, const Options& o)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString tag = QStringLiteral("Fleet %1-%2")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QDateTime::currentSecsSinceEpoch() % 100000);
    const QString url =
        o.archiveUrl.isEmpty() ? dir.filePath(QStringLiteral("archive.sqlite")) : o.archiveUrl;
    // The archive exists before the collectors start, as it would where they are installed.
    Archive archive(ArchiveLocation::parse(url));
    if (!archive.open()) {
        std::fprintf(stderr, "cannot open the archive %s: %s\n", qPrintable(url),
                     qPrintable(archive.error()));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(archive.connectionName());

    std::vector<Member> sims(static_cast<size_t>(n));
    std::vector<Member> collectors(static_cast<size_t>(n));
    QStringList ports;
    for (int k = 0; k < n; ++k) {
        const QString image = dir.filePath(QStringLiteral("unit%1.json").arg(k));
        if (!writeImage(image, QStringLiteral("%1 u%2").arg(tag).arg(k))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(image));
            return false;
        }
        Member& s = sims[size_t(k)];
        s.proc = std::make_unique<QProcess>();
        const QString at =
            startSim(*s.proc, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"),
                               QStringLiteral("--live"), QStringLiteral("--live-every"),
                               QString::number(o.everyMs), image});
        if (at.isEmpty()) {
            std::fprintf(stderr, "lvu-sim %d did not start: %s\n", k,
                         s.proc->readAllStandardError().constData());
            return false;
        }
        s.pid = s.proc->processId();
        ports << at;
    }
    // The collectors keep their settings apart from the user's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("ARCHIVE_URL"));
    QElapsedTimer sinceStart;
    sinceStart.start();
    for (int k = 0; k < n; ++k) {
        Member& c = collectors[size_t(k)];
        c.proc = std::make_unique<QProcess>();
        c.proc->setProcessEnvironment(env);
        QObject::connect(c.proc.get(), &QProcess::readyReadStandardOutput, [&c] { c.drain(); });
        QObject::connect(c.proc.get(), &QProcess::readyReadStandardError, [&c] { c.drain(); });
        c.proc->start(QStringLiteral(LVU_BINARY_DIR "/lvu-read"),
                      {QStringLiteral("--follow"), QStringLiteral("--interval"), o.interval,
                       QStringLiteral("--format"), QStringLiteral("jsonl"),
                       QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("--port"),
                       ports[k], QStringLiteral("--archive"), url});
        if (!c.proc->waitForStarted(10000)) {
            std::fprintf(stderr, "lvu-read %d did not start\n", k);
            return false;
        }
        c.pid = c.proc->processId();
    }
    // Also the sims' output is read, so that no pipe fills.
    for (Member& s : sims) {
        Member* m = &s;
        QObject::connect(s.proc.get(), &QProcess::readyReadStandardOutput, [m] { m->drain(); });
        QObject::connect(s.proc.get(), &QProcess::readyReadStandardError, [m] { m->drain(); });
    }

    auto stopAll = [&] {
        for (Member& c : collectors)
            if (c.proc->state() != QProcess::NotRunning)
                c.proc->terminate();
        for (Member& c : collectors)
            if (!c.proc->waitForFinished(10000))
                c.proc->kill();
        for (Member& s : sims)
            s.proc->terminate();
        for (Member& s : sims)
            if (!s.proc->waitForFinished(5000))
                s.proc->kill();
    };
    auto anyEnded = [&]() -> int {
        for (int k = 0; k < n; ++k)
            if (collectors[size_t(k)].proc->state() == QProcess::NotRunning)
                return k;
        return -1;
    };

    // The downloads: every unit of the run in the archive with at least its image's records.
    const int expected = imageRecords();
    QList<qint64> unitIds;
    const qint64 downloadLimitMs = 60000 + 2000LL * n;
    while (true) {
        waitMs(250);
        unitIds.clear();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT u.id, u.name, (SELECT COUNT(*) FROM records r WHERE "
                                 "r.unit_id = u.id) FROM units u WHERE u.name LIKE ?"));
        q.addBindValue(tag + QStringLiteral(" u%"));
        if (q.exec())
            while (q.next())
                if (q.value(2).toLongLong() >= expected)
                    unitIds << q.value(0).toLongLong();
        const int ended = anyEnded();
        if (unitIds.size() == n || ended >= 0 || sinceStart.elapsed() > downloadLimitMs) {
            if (unitIds.size() == n)
                break;
            std::fprintf(stderr, "N=%d: %lld of %d units downloaded after %.1f s%s\n%s\n", n,
                         qlonglong(unitIds.size()), n, sinceStart.elapsed() / 1000.0,
                         ended >= 0 ? " (a collector ended)" : "",
                         ended >= 0 ? collectors[size_t(ended)].lastErr.constData() : "");
            stopAll();
            return false;
        }
    }
    const double downloadsS = sinceStart.elapsed() / 1000.0;
    waitMs(int(o.settleS * 1000));

    // The rows read from the window's start on, by (unit, log, raw bytes, occurrence).
    QStringList idTexts;
    for (const qint64 id : unitIds)
        idTexts << QString::number(id);
    const QString rowsSql =
        QStringLiteral("SELECT unit_id, log, raw, occurrence, event_time FROM records WHERE "
                       "read_at >= ? AND unit_id IN (%1)")
            .arg(idTexts.join(QLatin1Char(',')));
    QSet<QByteArray> seen;
    std::vector<double> upperMs; // visible - stamp, a row each
    const qint64 windowStartS = QDateTime::currentSecsSinceEpoch();
    qint64 pollsSlow = 0; // reads of the archive that took over 100 ms
    auto readRows = [&](bool measure) {
        const qint64 visible = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer took;
        took.start();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(rowsSql);
        q.addBindValue(windowStartS - 2); // a poll's row read just before the window is seen
        if (!q.exec())
            return;
        while (q.next()) {
            QByteArray key = q.value(0).toByteArray() + '/' + q.value(1).toByteArray() + '/' +
                             q.value(2).toByteArray().toHex() + '/' + q.value(3).toByteArray();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            if (measure)
                upperMs.push_back(double(visible - eventMs(q.value(4).toLongLong())));
        }
        if (took.elapsed() > 100)
            ++pollsSlow;
    };
    readRows(false);

    for (Member& m : sims)
        m.cpu0 = processCpu(m.pid);
    for (Member& m : collectors) {
        m.cpu0 = processCpu(m.pid);
        m.counting = true;
    }
    const MachineCpu machine0 = machineCpu();
    const double self0 = cpuSeconds();
    QElapsedTimer window;
    window.start();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] { readRows(true); });
    poll.start(100);
    QEventLoop loop;
    QTimer::singleShot(int(o.windowS * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    poll.stop();
    const double windowS = double(window.nsecsElapsed()) / 1e9;
    for (Member& m : collectors) {
        m.cpu1 = processCpu(m.pid);
        m.counting = false;
    }
    for (Member& m : sims)
        m.cpu1 = processCpu(m.pid);
    const double selfS = cpuSeconds() - self0;
    const MachineCpu machine1 = machineCpu();
    std::vector<long> rss;
    long hwm = 0;
    for (const Member& m : collectors) {
        rss.push_back(statusKiB(m.pid, "VmRSS"));
        hwm = std::max(hwm, statusKiB(m.pid, "VmHWM"));
    }
    std::vector<long> simRss;
    for (const Member& m : sims)
        simRss.push_back(statusKiB(m.pid, "VmRSS"));
    const QString load = loadAverage();
    const int ended = anyEnded();

    // How the collectors end: SIGTERM, status 0.
    stopAll();
    int badExits = 0;
    for (const Member& c : collectors)
        if (c.proc->exitStatus() != QProcess::NormalExit || c.proc->exitCode() != 0)
            ++badExits;

    auto share = [&](const std::vector<Member>& ms, double* most) {
        double sum = 0;
        *most = 0;
        for (const Member& m : ms) {
            const double d = m.cpu1 >= 0 && m.cpu0 >= 0 ? m.cpu1 - m.cpu0 : 0;
            sum += d;
            *most = std::max(*most, d / windowS * 100);
        }
        return sum / windowS * 100;
    };
    double collectorMost = 0, simMost = 0;
    const double collectorsPct = share(collectors, &collectorMost);
    const double simsPct = share(sims, &simMost);
    const double cores = double(::sysconf(_SC_NPROCESSORS_ONLN));
    const double machinePct =
        machine1.total > machine0.total
            ? (machine1.busy - machine0.busy) / (machine1.total - machine0.total) * cores * 100
            : 0;
    const double selfPct = selfS / windowS * 100;
    qint64 lines = 0, errLines = 0;
    for (const Member& c : collectors) {
        lines += c.outLines;
        errLines += c.errLines;
    }
    const double intervalMs = QString(o.interval).toDouble() * 1000;
    const double upperMedian = median(upperMs);
    const double upperMax = upperMs.empty() ? 0 : *std::max_element(upperMs.begin(), upperMs.end());

    std::printf("\nN = %d collectors, poll every %s s, a live trip every %d ms a unit; downloads "
                "done %.1f s after the start, then %.0f s settle, window %.1f s\n",
                n, qPrintable(o.interval), o.everyMs, downloadsS, o.settleS, windowS);
    std::printf(
        "  collectors' processor, all:  %6.2f %% of one core   (goal for 50: within 25 %%)\n",
        collectorsPct);
    std::printf("  per collector:               %6.3f %% mean, %.3f %% the busiest (clock tick "
                "%.0f ms)\n",
                collectorsPct / n, collectorMost, 1000.0 / double(::sysconf(_SC_CLK_TCK)));
    std::printf("  collector RSS:               %.1f / %.1f / %.1f MiB min / median / max; VmHWM "
                "max %.1f MiB   (goal: under 30 MB)\n",
                *std::min_element(rss.begin(), rss.end()) / 1024.0, median(rss) / 1024.0,
                *std::max_element(rss.begin(), rss.end()) / 1024.0, hwm / 1024.0);
    std::printf("  record -> archive row:       %zu rows; visible - stamp %.0f ms median, %.0f ms "
                "max (upper bounds; the delay is at least 1100 ms less: %.0f / %.0f ms)   (goal: "
                "within 2 intervals, %.0f ms)\n",
                upperMs.size(), upperMedian, upperMax, std::max(0.0, upperMedian - 1100),
                std::max(0.0, upperMax - 1100), 2 * intervalMs);
    std::printf("  collectors' output:          %lld record lines, %lld stderr lines in the "
                "window; %d ended other than by SIGTERM with 0%s\n",
                qlonglong(lines), qlonglong(errLines), badExits,
                ended >= 0 ? " (one ended before the window's end)" : "");
    std::printf("  simulators (apart):          %6.2f %% of one core all, %.3f %% the busiest; RSS "
                "median %.1f MiB\n",
                simsPct, simMost, median(simRss) / 1024.0);
    std::printf("  this program (reads the archive every 100 ms%s): %.2f %% of one core\n",
                pollsSlow > 0 ? qPrintable(QStringLiteral(", %1 reads over 100 ms").arg(pollsSlow))
                              : "",
                selfPct);
    std::printf(
        "  the machine (%d cores):       %6.1f %% of one core busy in all, of which %.1f %% "
        "neither the fleet's nor this program's; load average %s\n",
        int(cores), machinePct, std::max(0.0, machinePct - collectorsPct - simsPct - selfPct),
        qPrintable(load));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    Options o;
    QList<int> sizes;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--archive") && hasValue)
            o.archiveUrl = args[++i];
        else if (a == QLatin1String("--settle") && hasValue)
            o.settleS = args[++i].toDouble();
        else if (a == QLatin1String("--window") && hasValue)
            o.windowS = args[++i].toDouble();
        else if (a == QLatin1String("--every") && hasValue)
            o.everyMs = args[++i].toInt();
        else if (a == QLatin1String("--interval") && hasValue)
            o.interval = args[++i];
        else if (a.toInt() > 0)
            sizes << a.toInt();
        else {
            std::fprintf(stderr,
                         "usage: bench_collectors [--archive URL] [--settle S] [--window S] "
                         "[--every MS] [--interval S] [N...]\n");
            return 2;
        }
    }
    if (!sizes.isEmpty())
        o.sizes = sizes;
    if (o.windowS <= 0 || o.settleS < 0 || o.everyMs <= 0 || o.interval.toDouble() <= 0) {
        std::fprintf(stderr, "bench_collectors: bad value\n");
        return 2;
    }
    std::printf("bench_collectors: lvu-sim --live units on TCP loopback, one lvu-read --follow "
                "each, one archive (%s)\n",
                o.archiveUrl.isEmpty() ? "an SQLite file of the run" : qPrintable(o.archiveUrl));
    int failed = 0;
    for (const int n : o.sizes)
        if (!runFleet(n, o))
            ++failed;
    return failed == 0 ? 0 : 1;
}
