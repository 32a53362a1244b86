// The event history window's reading of a large archive. For each size, an archive of RECORDS
// records of one unit (the block table of sim/images/plant.json, nine trips to one fault, the
// image's records again and again, one every few seconds to minutes of 2019-2024) and 1,000
// records of a second unit is filled by a process of its own, through Archive::addRecords
// (each record decoded in both languages, as a download writes it), without the two indexes
// the history reads by in time order: an archive from before them, so the history's first
// open makes them (timed apart). A server is filled in time order, as downloads fill it;
// SQLite in the order of the table's primary key, its other indexes made at the end (the
// same archive; in time order 10,000,000 records would take hours). Then, as the window
// does it, through HistoryLink (a thread and a connection of their own) and a HistoryModel
// on this thread's event loop:
//   first screen      setFilter(the unit, both logs, the whole range) until counted (the
//                     count and the last page are there); again with the caches warm
//   count             EventQuery::count for the same filter, on the history's thread
//   search            the Russian text contains a signal's name (about 10 % of the records)
//   filter            one block, RUN only
//   sort by text      the whole range in the order of the text column
//   scroll, by text   5 pages at positions spread over that order
//   scroll, by time   200 pages at positions spread over the whole range in time order:
//                     from rowAt() until the page arrived
//   histogram         EventQuery::histogram of the whole range (months)
//   memory            VmRSS before opening, VmRSS and VmHWM (since the size began) after all
// Each figure is a wall time on this thread (a query's own time for count and histogram). A
// scroll asks for no more pages after 60 s and says how many it read. Nothing is asserted; a
// query that fails (a server's statement timeout) says so.
//
//   bench_history [--archive URL] [RECORDS...]    default 10000 1000000
//   bench_history fill URL RECORDS                the filling alone (an archive to look into)
//
// Without --archive each size is a temporary SQLite file. URL: a PostgreSQL database, e.g.
// postgresql://lvu@127.0.0.1:PORT/DB; its archive schema (lvu, or the URL's schema=) is
// dropped and made anew for each size, and the last size's archive stays there.
#include "archive/Archive.h"
#include "archive/UnitConfig.h"
#include "bench/BenchImage.h"
#include "history/EventQuery.h"
#include "history/HistoryLink.h"
#include "history/HistoryModel.h"
#include "sim/UnitImage.h"
#include "unit/LogStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
constexpr long SecondUnitRecords = 1000;
// What the search looks for: a signal's name in several blocks of the plant.
const QString SearchWord = QStringLiteral("авария");
constexpr int FilterBlock = 9;
constexpr int ScrollPages = 200;
constexpr int TextScrollPages = 5;
// Seconds a scroll may take; pages not asked for by then are left out.
constexpr double ScrollBudget = 60;

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

QString thousands(qint64 n)
{
    QString s = QString::number(n);
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(i, QLatin1Char(','));
    return s;
}

// A figure of /proc/self/status in MiB (VmRSS, VmHWM); -1 when not there.
double status(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return double(line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong()) /
                   1024.0;
    return -1;
}

// The peak resident size starts again from the present one (Linux 4.0 and later).
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '))
               : QString();
}

// A connection of the bench's own to a server, beside the archive's.
struct Server {
    QString name = QStringLiteral("bench-server");
    explicit Server(const ArchiveLocation& l)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(l.host);
        db.setPort(l.port);
        db.setUserName(l.user);
        db.setDatabaseName(l.database);
        if (!db.open())
            std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
    }
    ~Server() { QSqlDatabase::removeDatabase(name); }
    bool run(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (q.exec(sql))
            return true;
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
};

// ---- Filling --------------------------------------------------------------------------------

// The records of a unit: record i at start + i * step, nine of the image's trips in turn, then
// one of its faults in turn.
struct Records {
    const UnitImage& img;
    QDateTime start;
    qint64 step = 1;
    long count = 0;

    static bool trip(long i) { return i % 10 != 9; }
    // Which of the image's trips (faults) record i is.
    long tripNumber(long i) const { return i - (i + 1) / 10; }
    static long faultNumber(long i) { return i / 10; }
    static long ofTrip(long k) { return k / 9 * 10 + k % 9; }
    static long ofFault(long f) { return f * 10 + 9; }

    ArchivedRecord at(long i) const
    {
        const QDateTime when = start.addSecs(i * step);
        const QDate d = when.date();
        const QTime t = when.time();
        const auto stamp = [&](auto& r) {
            r.second = t.second();
            r.minute = t.minute();
            r.hour = t.hour();
            r.day = d.day();
            r.month = d.month();
            r.year = d.year() - 2000;
        };
        ArchivedRecord r;
        if (trip(i)) {
            ImageTrip trip = img.trips[int(tripNumber(i) % img.trips.size())];
            stamp(trip);
            r.log = UnitMap::TripLog;
            r.raw = UnitImage::tripBytes(trip);
        } else {
            ImageFault fault = img.faults[int(faultNumber(i) % img.faults.size())];
            stamp(fault);
            r.log = UnitMap::FaultLog;
            r.raw = UnitImage::faultBytes(fault);
        }
        r.eventKey = Archive::eventKey(when);
        r.position = int(i % 1600);
        r.readAt = when.toSecsSinceEpoch() + 3600;
        return r;
    }

    // The records in the order of the archive's primary key (log, then the raw bytes: the
    // image's record, then the time bytes from the second up), as lists of record numbers,
    // one list per record of the image with the same bytes but the time.
    std::vector<std::vector<long>> keyOrder() const
    {
        std::vector<std::vector<long>> out;
        for (const bool trips : {false, true}) { // faults are log 0
            const long kinds = trips ? long(img.trips.size()) : long(img.faults.size());
            std::map<QByteArray, std::vector<long>> groups; // bytes without the time
            for (long k = 0; k < kinds; ++k) {
                QByteArray bytes = trips ? UnitImage::tripBytes(img.trips[int(k)])
                                         : UnitImage::faultBytes(img.faults[int(k)]);
                bytes.chop(6);
                auto& members = groups[bytes];
                for (long n = k;; n += kinds) {
                    const long i = trips ? ofTrip(n) : ofFault(n);
                    if (i >= count)
                        break;
                    members.push_back(i);
                }
            }
            for (auto& [bytes, members] : groups)
                out.push_back(std::move(members));
        }
        return out;
    }
};

bool addBatch(Archive& a, qint64 unit, std::vector<ArchivedRecord>& batch, long* written)
{
    if (batch.empty())
        return true;
    if (!a.addRecords(unit, batch, batch.back().readAt))
        return false;
    *written += long(batch.size());
    batch.clear();
    return true;
}

// The records of a unit, in batches of 5,000: in time order as downloads bring them, or in
// the order of the primary key.
bool addUnit(Archive& a, const QByteArray& config, const Records& records, bool keyOrder)
{
    const qint64 unit = a.registerUnit(config, records.start.toSecsSinceEpoch());
    if (unit < 0)
        return false;
    constexpr size_t Batch = 5000;
    std::vector<ArchivedRecord> batch;
    batch.reserve(Batch);
    long written = 0;
    QElapsedTimer progress;
    progress.start();
    const auto add = [&](ArchivedRecord r) {
        batch.push_back(std::move(r));
        if (batch.size() < Batch)
            return true;
        if (!addBatch(a, unit, batch, &written))
            return false;
        if (progress.elapsed() > 60000) {
            std::fprintf(stderr, "  %s records written\n", qPrintable(thousands(written)));
            progress.restart();
        }
        return true;
    };
    if (!keyOrder) {
        for (long i = 0; i < records.count; ++i)
            if (!add(records.at(i)))
                return false;
        return addBatch(a, unit, batch, &written);
    }
    for (const std::vector<long>& group : records.keyOrder()) {
        std::vector<ArchivedRecord> sorted;
        sorted.reserve(group.size());
        for (const long i : group)
            sorted.push_back(records.at(i));
        std::sort(sorted.begin(), sorted.end(),
                  [](const ArchivedRecord& x, const ArchivedRecord& y) { return x.raw < y.raw; });
        for (ArchivedRecord& r : sorted)
            if (!add(std::move(r)))
                return false;
    }
    return addBatch(a, unit, batch, &written);
}

bool exec(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
    return false;
}

// The archive at url made anew and filled; the time it took.
int fill(const QString& url, long total)
{
    // The records' times are the unit's own: read as UTC, no time zone file is looked at for
    // each record decoded.
    qputenv("TZ", "UTC");
    tzset();
    const ArchiveLocation where = ArchiveLocation::parse(url);
    const bool sqlite = where.kind == ArchiveLocation::SQLite;
    if (!sqlite) {
        Server s(where);
        if (!s.run(QStringLiteral("SET client_min_messages TO warning")) ||
            !s.run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(where.schema)))
            return 1;
    }
    QString error;
    const auto img =
        UnitImage::load(QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json"), &error);
    if (!img) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto store = std::make_unique<LogStore>();
    const int entries = fillBlocks(*store, *img);
    const QByteArray big = UnitConfig::fromStore(*store, entries);
    store->Blocks[0].Name = "second unit";
    const QByteArray small = UnitConfig::fromStore(*store, entries);

    QElapsedTimer t;
    t.start();
    Archive a(where);
    if (!a.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(a.error()));
        return 1;
    }
    QSqlQuery q(QSqlDatabase::database(a.connectionName(), false));
    // The indexes by time the history makes on its first open go. In SQLite the records
    // themselves are kept in the primary key's order, which is not the order of time: each
    // record written in time order lands on another page of the table and of its other
    // indexes, and a large archive takes hours. There they are written in the key's order
    // instead, and the other indexes go too and are made again at the end.
    QStringList again;
    if (sqlite) {
        if (!exec(q, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                                    "tbl_name = 'records' AND sql IS NOT NULL AND name NOT IN "
                                    "('records_by_unit_time', 'records_by_event_time')")))
            return 1;
        while (q.next())
            again << q.value(0).toString();
        q.finish();
        if (!exec(q, QStringLiteral("PRAGMA cache_size = -262144")))
            return 1;
    }
    const QStringList drop = sqlite ? QStringList{"records_by_unit_time", "records_by_event_time",
                                                  "records_by_time", "records_by_moment"}
                                    : QStringList{"records_by_unit_time", "records_by_event_time"};
    for (const QString& index : drop)
        if (!exec(q, QStringLiteral("DROP INDEX IF EXISTS ") + index))
            return 1;
    // Six years, 2019 to 2024; the second unit's records every 10 minutes from June 2024.
    const QDateTime start(QDate(2019, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 span = start.secsTo(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    const Records records{*img, start, std::max<qint64>(1, span / std::max<long>(1, total)), total};
    const Records second{*img, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC), 600,
                         SecondUnitRecords};
    if (!addUnit(a, big, records, sqlite) || !addUnit(a, small, second, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(a.error()));
        return 1;
    }
    const double written = seconds(t);
    for (const QString& sql : again)
        if (!exec(q, sql))
            return 1;
    q.finish();
    a.close();
    std::printf("%-34s %10.1f s   %.1f us a record: addRecords in batches of 5,000%s\n", "filling",
                seconds(t), double(t.nsecsElapsed()) / 1e3 / double(total + SecondUnitRecords),
                sqlite ? qPrintable(QStringLiteral(" in key order, then %1 s for the indexes")
                                        .arg(seconds(t) - written, 0, 'f', 1))
                       : " in time order");
    return 0;
}

// A program in a process of its own, its output on ours.
bool spawn(const QStringList& args)
{
    std::fflush(stdout);
    std::vector<QByteArray> bytes{QCoreApplication::applicationFilePath().toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- Reading --------------------------------------------------------------------------------

// Work on the history's thread, its result here.
template <class T> T onLink(HistoryLink& link, std::function<T(HistoryLink::Context&)> work)
{
    std::optional<T> out;
    QEventLoop loop;
    QObject receiver;
    link.ask<T>(std::move(work), &receiver, [&](T r) {
        out = std::move(r);
        loop.quit();
    });
    loop.exec();
    return std::move(*out);
}

struct Timed {
    double seconds = 0;
    QString error; // the model's failed()
};

// start() and then the event loop until the model has counted (or failed).
Timed untilCounted(HistoryModel& model, const std::function<void()>& start)
{
    Timed r;
    QEventLoop loop;
    const auto a = QObject::connect(&model, &HistoryModel::counted, &loop, &QEventLoop::quit);
    const auto b = QObject::connect(&model, &HistoryModel::failed, &loop, [&](const QString& e) {
        r.error = e;
        loop.quit();
    });
    QElapsedTimer t;
    t.start();
    start();
    loop.exec();
    r.seconds = seconds(t);
    QObject::disconnect(a);
    QObject::disconnect(b);
    return r;
}

struct Scroll {
    int pages = 0;  // read
    int cached = 0; // there already
    int left = 0;   // not asked for: the time was up
    double mean = 0, max = 0;
    QString error;
};

// The pages at positions spread evenly over the model's rows, asked for in an order that
// jumps about the table (so that the pages read before the time is up still span it), each
// waited for.
Scroll scroll(HistoryModel& model, int positions, double budget)
{
    Scroll s;
    const qint64 total = model.total();
    if (total <= 0)
        return s;
    constexpr int Stride = 73; // shares no factor with the numbers of positions used
    double sum = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < positions && s.error.isEmpty(); ++i) {
        if (seconds(all) > budget) {
            s.left = positions - i;
            break;
        }
        const int p = int(qint64(i) * Stride % positions);
        const int row = int(positions > 1 ? qint64(p) * (total - 1) / (positions - 1) : 0);
        QElapsedTimer t;
        t.start();
        if (model.rowAt(row)) {
            ++s.cached;
            continue;
        }
        QEventLoop loop;
        const auto a =
            QObject::connect(&model, &HistoryModel::pageArrived, &loop, [&](int first, int last) {
                if (row >= first && row <= last)
                    loop.quit();
            });
        const auto b =
            QObject::connect(&model, &HistoryModel::failed, &loop, [&](const QString& e) {
                s.error = e;
                loop.quit();
            });
        loop.exec();
        QObject::disconnect(a);
        QObject::disconnect(b);
        const double took = seconds(t);
        sum += took;
        s.max = std::max(s.max, took);
        ++s.pages;
    }
    s.mean = s.pages > 0 ? sum / s.pages : 0;
    return s;
}

void line(const char* what, double secs, const QString& note = QString())
{
    if (secs >= 1)
        std::printf("%-34s %10.2f s   %s\n", what, secs, qPrintable(note));
    else
        std::printf("%-34s %10.1f ms  %s\n", what, secs * 1e3, qPrintable(note));
}

void failedLine(const char* what, const QString& error)
{
    std::printf("%-34s %10s     %s\n", what, "failed", qPrintable(error.simplified()));
}

void timedLine(const char* what, const Timed& t, const QString& note)
{
    if (t.error.isEmpty())
        line(what, t.seconds, note);
    else
        failedLine(what, QStringLiteral("after %1 s: %2").arg(t.seconds, 0, 'f', 1).arg(t.error));
}

QString share(qint64 part, qint64 whole)
{
    return QStringLiteral("%1 records (%2 %)")
        .arg(thousands(part))
        .arg(whole > 0 ? 100.0 * double(part) / double(whole) : 0, 0, 'f', 1);
}

void scrollLine(const char* what, const Scroll& s)
{
    if (!s.error.isEmpty()) {
        failedLine(what, s.error);
        return;
    }
    QString note = QStringLiteral("a page, mean of %1 read").arg(s.pages);
    if (s.cached > 0)
        note += QStringLiteral(" (%1 there already)").arg(s.cached);
    if (s.left > 0)
        note += QStringLiteral(" (%1 left: time was up)").arg(s.left);
    line(what, s.mean, note + QStringLiteral("; slowest %1 s").arg(s.max, 0, 'f', 2));
}

// The window's readings of the archive at where, its big unit holding total records.
int measure(const ArchiveLocation& where, long total)
{
    const bool peakReset = resetPeak();
    const double rssBefore = status("VmRSS");
    HistoryLink link(where);
    QElapsedTimer t;
    t.start();
    const QString opened = onLink<QString>(link, [](HistoryLink::Context& c) {
        return c.ready() ? QString() : c.error.isEmpty() ? QStringLiteral("not open") : c.error;
    });
    if (!opened.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened));
        return 1;
    }
    line("first open, time indexes made", seconds(t));
    {
        HistoryLink again(where);
        t.restart();
        onLink<bool>(again, [](HistoryLink::Context& c) { return c.ready(); });
        line("open, indexes there", seconds(t));
    }
    const auto units =
        onLink<std::map<qint64, std::pair<qint64, qint64>>>(link, [](HistoryLink::Context& c) {
            std::map<qint64, std::pair<qint64, qint64>> counts;
            c.query->unitCounts(&counts);
            return counts;
        });
    qint64 unit = -1;
    for (const auto& [id, counts] : units)
        if (counts.first + counts.second == total)
            unit = id;
    if (unit < 0) {
        std::fprintf(stderr, "no unit of %ld records\n", total);
        return 1;
    }

    HistoryModel model(&link);
    EventFilter whole;
    whole.unit = unit;
    Timed d = untilCounted(model, [&] { model.setFilter(whole); });
    timedLine("first screen (count, last page)", d,
              QStringLiteral("%1 rows; goal under 0.3 s").arg(thousands(model.total())));
    d = untilCounted(model, [&] { model.setFilter(whole); });
    timedLine("first screen again", d, QString());

    struct Counting {
        double seconds = 0;
        qint64 count = -1;
        QString error;
    };
    const Counting c = onLink<Counting>(link, [whole](HistoryLink::Context& ctx) {
        Counting r;
        QElapsedTimer timer;
        timer.start();
        r.count = ctx.query->count(whole);
        r.seconds = seconds(timer);
        r.error = ctx.query->error();
        return r;
    });
    if (c.count < 0)
        failedLine("count (EventQuery::count)", c.error);
    else
        line("count (EventQuery::count)", c.seconds,
             thousands(c.count) + QStringLiteral(" records"));

    EventFilter search = whole;
    search.text = SearchWord;
    d = untilCounted(model, [&] { model.setFilter(search); });
    timedLine("search (text contains a name)", d,
              QStringLiteral("\"%1\": ").arg(SearchWord) + share(model.total(), total));

    EventFilter blockRun = whole;
    blockRun.block = FilterBlock;
    blockRun.kind = EventFilter::Kind::Run;
    d = untilCounted(model, [&] { model.setFilter(blockRun); });
    timedLine("filter (block 9, RUN)", d, share(model.total(), total));

    d = untilCounted(model, [&] { model.setFilter(whole); });
    d = untilCounted(model, [&] { model.sort(EventFilter::TextColumn, Qt::AscendingOrder); });
    timedLine("sort by text (count, first page)", d, QString());
    if (d.error.isEmpty())
        scrollLine("scroll, by text", scroll(model, TextScrollPages, ScrollBudget));

    d = untilCounted(model, [&] { model.setFilter(whole); });
    if (d.error.isEmpty())
        scrollLine("scroll, by time", scroll(model, ScrollPages, ScrollBudget));
    else
        timedLine("scroll, by time", d, QString());

    struct Histogram {
        double seconds = 0;
        bool ok = false;
        int buckets = 0;
        qint64 counted = 0;
        QString error;
    };
    const Histogram h = onLink<Histogram>(link, [whole](HistoryLink::Context& ctx) {
        Histogram r;
        EventHistogram out;
        QElapsedTimer timer;
        timer.start();
        r.ok = ctx.query->histogram(whole, &out);
        r.seconds = seconds(timer);
        r.error = ctx.query->error();
        r.buckets = out.buckets();
        for (int i = 0; i < out.buckets(); ++i)
            r.counted += out.trips[size_t(i)] + out.faults[size_t(i)];
        return r;
    });
    if (h.ok)
        line("histogram (whole range)", h.seconds,
             QStringLiteral("%1 buckets, %2 records").arg(h.buckets).arg(thousands(h.counted)));
    else
        failedLine("histogram (whole range)", h.error);

    std::printf("%-34s %10.1f MiB before opening, %.1f MiB after all; peak %.1f MiB%s\n",
                "memory (VmRSS, VmHWM)", rssBefore, status("VmRSS"), status("VmHWM"),
                peakReset ? "" : " (of the whole process: its peak could not be reset)");
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_history"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a pipe
    QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("fill"))
        return fill(args[1], args[2].toLong());
    QString url;
    if (args.size() >= 2 && args[0] == QLatin1String("--archive")) {
        url = args[1];
        args = args.mid(2);
    }
    std::vector<long> sizes;
    for (const QString& a : args)
        sizes.push_back(a.toLong());
    if (sizes.empty())
        sizes = {10000, 1000000};
    const bool server = !url.isEmpty();
    if (server && ArchiveLocation::parse(url).kind != ArchiveLocation::PostgreSQL) {
        std::fprintf(stderr, "--archive wants a postgresql:// URL\n");
        return 2;
    }
    QTemporaryDir dir;
    for (const long total : sizes) {
        if (total <= 0)
            continue;
        const QString at =
            server ? url : dir.filePath(QStringLiteral("history-%1.sqlite").arg(total));
        std::printf("\n== %s, %s records of one unit and %s of another (load %s) ==\n",
                    server ? "PostgreSQL" : "SQLite", qPrintable(thousands(total)),
                    qPrintable(thousands(SecondUnitRecords)), qPrintable(load()));
        if (!spawn({QStringLiteral("fill"), at, QString::number(total)})) {
            std::fprintf(stderr, "filling failed\n");
            return 1;
        }
        if (measure(ArchiveLocation::parse(at), total) != 0)
            return 1;
        if (!server)
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(at + QLatin1String(suffix));
        std::printf("(load %s)\n", qPrintable(load()));
    }
    return 0;
}
