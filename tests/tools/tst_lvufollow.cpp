// lvu-read --follow against lvu-sim --live, real processes over Modbus TCP and over a serial
// line (a pty pair): the records the unit logs after the download appear on stdout, one line
// each, and in the archive; the simulator killed and started again, lvu-read goes on and
// reads on; a unit that is absent at the start is waited for; another unit behind the port is
// downloaded anew; SIGTERM in the middle of a poll ends it with status 0, and every line
// printed is a record of the archive, none twice.
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "common/LinkRig.h"
#include "common/PgCluster.h"
#include "link/LinkNotices.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

QString tool(const char* name)
{
    return QStringLiteral(LVU_BINARY_DIR "/") + QLatin1String(name);
}

// Polls twice and more a second; the simulator logs a trip every 150 ms once read.
const QString Interval = u"0.2"_s;
const QStringList Live{u"--live"_s, u"--live-every"_s, u"150"_s};

// A running lvu-read --follow and what it has written so far.
struct Follow {
    QProcess proc;
    QByteArray out, err;

    // `as`: the command that becomes lvu-read (setpriv and its options), none: lvu-read.
    explicit Follow(const QStringList& args,
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                    const QStringList& as = {})
    {
        proc.setProcessEnvironment(env);
        const QStringList all = QStringList{u"--follow"_s, u"--interval"_s, Interval,
                                            u"--lang"_s,   u"en"_s,         u"--verbose"_s} +
                                args;
        if (as.isEmpty())
            proc.start(tool("lvu-read"), all);
        else
            proc.start(as.first(), as.mid(1) + QStringList{tool("lvu-read")} + all);
        proc.waitForStarted(10000);
    }
    ~Follow()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    void take()
    {
        out += proc.readAllStandardOutput();
        err += proc.readAllStandardError();
    }
    // The complete lines on stdout (a line ends with LF; csv's CR stays).
    QList<QByteArray> lines()
    {
        take();
        QList<QByteArray> all = out.split('\n');
        all.removeLast(); // what follows the last LF: nothing, or a line not yet complete
        return all;
    }
    // Waits until the test holds or lvu-read has ended.
    template <typename Test> bool waitFor(Test test, int ms)
    {
        return runUntil(
                   [&] {
                       take();
                       return test() || proc.state() == QProcess::NotRunning;
                   },
                   ms) &&
               test();
    }
    // Waits for a text on stderr (after its first `from` bytes).
    bool waitErr(const QString& text, int ms, qsizetype from = 0)
    {
        return waitFor([&] { return QString::fromUtf8(err.mid(from)).contains(text); }, ms);
    }
    // SIGTERM; the exit status, or -1 when it did not end by itself in time.
    int terminate(int ms)
    {
        ::kill(pid_t(proc.processId()), SIGTERM);
        if (!proc.waitForFinished(ms) || proc.exitStatus() != QProcess::NormalExit)
            return -1;
        take();
        return proc.exitCode();
    }
};

// The collector's row as lvu-archive status shows it (jsonl), empty when there is none. No
// archive given: the one the environment names.
QJsonObject collectorRow(const QString& archive, const QString& name,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    const QStringList where =
        archive.isEmpty() ? QStringList{} : QStringList{u"--archive"_s, archive};
    p.start(tool("lvu-archive"), where + QStringList{u"--format"_s, u"jsonl"_s, u"status"_s});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(u"name"_s).toString() == name)
            return o;
    }
    return {};
}

// The records the archive holds, as lvu-archive export writes them in a format, one list per
// unit in the order of their ids; table: the trips' lines, then the faults'.
QList<QByteArray> exported(const QString& archive, const QString& format, qint64 unit,
                           const QTemporaryDir& dir)
{
    const QStringList base{u"--archive"_s, archive,       u"--lang"_s,
                           u"en"_s,        u"--format"_s, format,
                           u"export"_s,    u"--unit"_s,   QString::number(unit)};
    const QStringList outputs = format == u"table"_s
                                    ? QStringList{u"--trips"_s, dir.filePath(u"x-trips"_s),
                                                  u"--faults"_s, dir.filePath(u"x-faults"_s)}
                                    : QStringList{u"--output"_s, dir.filePath(u"x-all"_s)};
    QProcess p;
    p.start(tool("lvu-archive"), base + outputs);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("lvu-archive: %s", p.readAllStandardError().constData());
        return {};
    }
    QList<QByteArray> lines;
    for (int k = 1; k < outputs.size(); k += 2) {
        QFile f(outputs[k]);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> got = f.readAll().split('\n');
        got.removeLast();
        if (format == u"table"_s) // Windows-1251, CR LF: as the follow writes it, without log
            for (QByteArray& l : got)
                l = (u"%1:"_s.arg(k == 1 ? u"trips"_s : u"faults"_s) + fromUnit(l.chopped(1)))
                        .toUtf8();
        lines += got;
    }
    return lines;
}

// A follow's line of the table format as exported() gives it: "log:date;time;text".
QByteArray tableAsExported(const QByteArray& line)
{
    const QList<QByteArray> f = line.split(';');
    if (f.size() < 4)
        return line;
    return f[2] + ':' + f[0] + ';' + f[1] + ';' +
           line.mid(f[0].size() + f[1].size() + f[2].size() + 3);
}

// What is in `all` and not in `part`, as multisets; `missing` gets what `part` has beyond it.
QList<QByteArray> without(QList<QByteArray> all, const QList<QByteArray>& part,
                          QList<QByteArray>* missing)
{
    for (const QByteArray& l : part) {
        const qsizetype at = all.indexOf(l);
        if (at < 0)
            missing->append(l);
        else
            all.removeAt(at);
    }
    return all;
}

QString joined(const QList<QByteArray>& lines)
{
    return QString::fromUtf8(lines.join('\n'));
}

// The id of the unit of a jsonl line (-1 none).
qint64 unitOf(const QByteArray& line)
{
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    return o.value(u"unit"_s).toInteger(-1);
}

// Records of the image (2014), not logged live (the time of the simulator's clock).
bool fromImage(const QByteArray& jsonLine)
{
    return jsonLine.contains("\"time\":\"2014-");
}

qsizetype liveCount(const QList<QByteArray>& lines)
{
    return std::count_if(lines.begin(), lines.end(),
                         [](const QByteArray& l) { return l.startsWith('{') && !fromImage(l); });
}

// A tavin.xml for a port (and, for a serial line, the simulator's speed).
QString writeConfig(const QTemporaryDir& dir, const QString& port, bool serial)
{
    LinkSettings s = LinkSettings::defaults();
    s.PortName = port.toLocal8Bit();
    s.UseFtdi = 0;
    if (serial)
        s.Baud = "115200";
    const QString path = dir.filePath(u"tavin.xml"_s);
    WriteConfigFile(s, path);
    return path;
}

// A simulator on TCP or on the unit's end of a cable, started again where it was.
struct Sim {
    bool serial = false;
    Cable cable;
    QString where; // the port lvu-read is given
    std::unique_ptr<QProcess> proc;

    bool start(const QString& imagePath, const QStringList& extra)
    {
        proc = std::make_unique<QProcess>();
        if (serial) {
            if (where.isEmpty()) {
                if (!cable.start())
                    return false;
                where = cable.ours;
            }
            return startSerialSim(*proc, cable, imagePath, extra);
        }
        const QStringList at = where.isEmpty() ? QStringList{} : QStringList{u"--tcp"_s, where};
        const QString got = startSim(*proc, imagePath, extra + at);
        if (got.isEmpty())
            return false;
        where = got;
        return true;
    }
    void kill()
    {
        if (proc)
            rig::stop(*proc);
    }
    ~Sim() { kill(); }
};

} // namespace

class TestLvuFollow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(tool("lvu-read")) || !QFile::exists(tool("lvu-sim")) ||
            !QFile::exists(tool("lvu-archive")))
            QSKIP("lvu-read, lvu-sim or lvu-archive is not built");
    }

    // The unit logs while followed, is killed and comes back with its image (its logs as if
    // cleared): lvu-read goes on, reads the logs from their new start and what the unit logs
    // since; SIGTERM just after a record was printed, with the poll still under way.
    void followsThroughARestart_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("tcp") << false;
        QTest::newRow("serial line") << true;
    }
    void followsThroughARestart()
    {
        QFETCH(bool, serial);
        if (serial && !Cable::available())
            QSKIP("socat is not installed");
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(3, 2), u"unit.json"_s);
        Sim sim;
        sim.serial = serial;
        QVERIFY(sim.start(img, Live));
        const QString archive = u"sqlite:"_s + dir.filePath(u"archive.sqlite"_s);
        const QString config = writeConfig(dir, sim.where, serial);
        Follow f({u"--config"_s, config, u"--archive"_s, archive, u"--format"_s, u"jsonl"_s});
        // The collector's row in the archive, named after its configuration.
        const QString name = QFileInfo(config).completeBaseName();
        const auto stateIs = [&](const char* state) {
            return f.waitFor(
                [&] {
                    return collectorRow(archive, name).value(u"state"_s).toString() ==
                           QLatin1String(state);
                },
                20000);
        };

        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 3; }, 60000), f.err.constData());
        const QList<QByteArray> beforeKill = f.lines();
        QVERIFY2(std::none_of(beforeKill.begin(), beforeKill.end(), fromImage),
                 "a record of the download was printed");
        QVERIFY(stateIs("polling"));
        sim.kill();
        QVERIFY2(f.waitErr(StatusTextsEn[LinkLostText], 20000), f.err.constData());
        QVERIFY(stateIs("unit lost"));
        QVERIFY(!collectorRow(archive, name).value(u"last_error"_s).toString().isEmpty());
        const qsizetype liveBefore = liveCount(f.lines());
        QVERIFY(sim.start(img, Live));
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= liveBefore + 3; }, 60000),
                 f.err.constData());
        // The trip log holds fewer records than were read: cleared (the fault log too when
        // the unit had logged a fault live).
        QVERIFY2(f.err.contains(linkNoticesFor(1)[BothLogsCleared].toUtf8()) ||
                     f.err.contains(linkNoticesFor(1)[TripLogCleared].toUtf8()),
                 f.err.constData());

        // A record printed: the poll goes on with the next record or the since-reset count.
        const qsizetype printed = f.lines().size();
        QVERIFY(f.waitFor([&] { return f.lines().size() > printed; }, 20000));
        QVERIFY(stateIs("polling"));
        QCOMPARE(f.terminate(2000), 0);
        const QJsonObject row = collectorRow(archive, name);
        QVERIFY(row.value(u"records_today"_s).toInt() > 0);
        QVERIFY(row.value(u"unit_id"_s).toInteger() > 0);

        const QList<QByteArray> lines = f.lines();
        QVERIFY(!f.out.isEmpty() && f.out.endsWith('\n'));
        QVERIFY(!lines.isEmpty());
        const qint64 unit = unitOf(lines.first());
        QVERIFY(unit > 0);
        const QList<QByteArray> archived = exported(archive, u"jsonl"_s, unit, dir);
        QList<QByteArray> notArchived;
        const QList<QByteArray> downloaded = without(archived, lines, &notArchived);
        QVERIFY2(notArchived.isEmpty(), qPrintable(joined(notArchived)));
        // Beside the lines printed the archive holds the image's records of the download,
        // once: nothing twice.
        QCOMPARE(downloaded.size(), 5);
        QVERIFY2(std::all_of(downloaded.begin(), downloaded.end(), fromImage),
                 qPrintable(joined(downloaded)));
        // The image's trips again, read by a poll after the restart from the log's new start.
        QVERIFY(std::count_if(lines.begin(), lines.end(), fromImage) >= 3);
    }

    // Each format writes the rows lvu-archive export writes of the same records: csv with
    // its header first, table with the log beside the date and time, UTF-8.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("table") << u"table"_s;
        QTest::newRow("csv") << u"csv"_s;
        QTest::newRow("jsonl") << u"jsonl"_s;
    }
    void formats()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(1, 1), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        const QString archive = u"sqlite:"_s + dir.filePath(u"archive.sqlite"_s);
        Follow f({u"--port"_s, sim.where, u"--archive"_s, archive, u"--format"_s, format});
        const int header = format == u"csv"_s ? 1 : 0;
        QVERIFY2(f.waitFor([&] { return f.lines().size() >= header + 4; }, 60000),
                 f.err.constData());
        QCOMPARE(f.terminate(2000), 0);

        QList<QByteArray> lines = f.lines();
        if (header) {
            QCOMPARE(lines.first() + '\n', ArchiveExport::csvHeader());
            lines.removeFirst();
        }
        if (format == u"table"_s)
            for (QByteArray& l : lines)
                l = tableAsExported(l);
        QList<QByteArray> archived = exported(archive, format, 1, dir);
        if (header)
            archived.removeFirst();
        QList<QByteArray> notArchived;
        const QList<QByteArray> rest = without(archived, lines, &notArchived);
        QVERIFY2(notArchived.isEmpty(),
                 qPrintable(joined(notArchived) + u"\n--- archived:\n"_s + joined(archived)));
        QCOMPARE(rest.size(), 2); // the download's trip and fault
    }

    // No unit at the port at the start: lvu-read waits, trying again with growing pauses,
    // and follows the unit once it is there.
    void waitsForAUnitThatIsAbsent()
    {
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(2, 1), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live)); // a free port, then nobody there
        sim.kill();
        Follow f({u"--port"_s, sim.where, u"--no-archive"_s, u"--format"_s, u"jsonl"_s});
        QVERIFY2(f.waitErr(u"Next try in 2 s."_s, 20000), f.err.constData());
        QCOMPARE(f.proc.state(), QProcess::Running);
        // Why, once for the failures in a row.
        QVERIFY2(f.waitErr(u"Next try in 4 s."_s, 20000), f.err.constData());
        QCOMPARE(f.err.count(StatusTextsEn[SerialFailedText].toUtf8() + '\n'), 1);
        QVERIFY(sim.start(img, Live));
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 2; }, 90000), f.err.constData());
        // Without an archive a line names no unit.
        QCOMPARE(unitOf(f.lines().first()), -1);
        QCOMPARE(f.terminate(2000), 0);
    }

    // Another unit behind the port after a reconnect: its logs are downloaded anew (and
    // archived as another unit), and its new records follow.
    void downloadsAnotherUnitAnew()
    {
        QTemporaryDir dir;
        const QString first = writeImage(dir, plantWithRecords(2, 1), u"first.json"_s);
        UnitImage other = plantWithRecords(4, 1);
        other.blocks.first().name = u"Another unit"_s;
        const QString second = writeImage(dir, other, u"second.json"_s);
        Sim sim;
        QVERIFY(sim.start(first, Live));
        const QString archive = u"sqlite:"_s + dir.filePath(u"archive.sqlite"_s);
        Follow f({u"--port"_s, sim.where, u"--archive"_s, archive, u"--format"_s, u"jsonl"_s});
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 2; }, 60000), f.err.constData());
        const qint64 firstUnit = unitOf(f.lines().first());
        sim.kill();
        QVERIFY2(f.waitErr(StatusTextsEn[LinkLostText], 20000), f.err.constData());
        QVERIFY(sim.start(second, Live));
        QVERIFY2(f.waitErr(u"The logs are downloaded anew."_s, 30000), f.err.constData());
        QVERIFY2(f.waitFor(
                     [&] {
                         const QList<QByteArray> l = f.lines();
                         return !l.isEmpty() && unitOf(l.last()) > 0 &&
                                unitOf(l.last()) != firstUnit;
                     },
                     60000),
                 f.err.constData());
        QCOMPARE(f.terminate(2000), 0);
        // The second unit's download: its records archived, none printed.
        const QList<QByteArray> lines = f.lines();
        QCOMPARE(std::count_if(lines.begin(), lines.end(), fromImage), 0);
        const QList<QByteArray> secondArchived =
            exported(archive, u"jsonl"_s, unitOf(lines.last()), dir);
        QCOMPARE(std::count_if(secondArchived.begin(), secondArchived.end(), fromImage), 5);
    }

    // The archive's server stopped while the unit logs, then started again: the records wait,
    // beyond --max-waiting the oldest are dropped (told once, then counted), and once the
    // server took the rest the logs are downloaded anew. In the end the archive holds every
    // line printed and the download's records, each once. The archive is the one the
    // environment names, for lvu-read and lvu-archive alike.
    void archiveServerStoppedAndStarted()
    {
        PgCluster pg;
        if (!pg.binariesFound())
            QSKIP("PostgreSQL server binaries are missing");
        QVERIFY2(pg.start(), qPrintable(pg.error()));
        const QString url = pg.createDatabase(u"follow"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(pg.error()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ARCHIVE_URL"_s, url);
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(3, 2), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        const QString config = writeConfig(dir, sim.where, false);
        Follow f({u"--config"_s, config, u"--format"_s, u"jsonl"_s, u"--max-waiting"_s, u"4"_s},
                 env);
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 2; }, 60000), f.err.constData());
        const QString name = QFileInfo(config).completeBaseName();
        QVERIFY(f.waitFor(
            [&] {
                return collectorRow({}, name, env).value(u"state"_s).toString() == u"polling"_s;
            },
            20000));

        f.take();
        const qsizetype stopped = f.err.size();
        pg.stop();
        QVERIFY2(f.waitErr(u"Archive unavailable"_s, 30000, stopped), f.err.constData());
        QVERIFY2(f.waitErr(u"More than 4 records wait for the archive: the oldest are dropped"_s,
                           30000, stopped),
                 f.err.constData());
        const qsizetype printedWhileDown = liveCount(f.lines());
        QVERIFY(f.waitFor([&] { return liveCount(f.lines()) >= printedWhileDown + 3; }, 30000));
        f.take();
        const qsizetype restarted = f.err.size();
        QVERIFY2(pg.restart(), qPrintable(pg.error()));
        QVERIFY2(
            f.waitErr(u"Records dropped while the archive was unavailable: "_s, 60000, restarted),
            f.err.constData());
        QVERIFY2(f.waitErr(u"The logs are downloaded anew."_s, 30000, restarted),
                 f.err.constData());
        // Polling goes on after that download, into the archive.
        const qsizetype printed = liveCount(f.lines());
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= printed + 3; }, 60000),
                 f.err.constData());
        QVERIFY(f.waitFor(
            [&] {
                return collectorRow({}, name, env).value(u"state"_s).toString() == u"polling"_s;
            },
            20000));
        QCOMPARE(f.terminate(2000), 0);
        QVERIFY2(!f.err.mid(restarted).contains("did not reach the archive"), f.err.constData());
        QCOMPARE(f.proc.exitCode(), 0);

        const QList<QByteArray> lines = f.lines();
        const qint64 unit = unitOf(lines.last());
        QVERIFY(unit > 0);
        const QList<QByteArray> archived = exported(url, u"jsonl"_s, unit, dir);
        QList<QByteArray> notArchived;
        const QList<QByteArray> downloaded = without(archived, lines, &notArchived);
        QVERIFY2(notArchived.isEmpty(), qPrintable(joined(notArchived)));
        QVERIFY2(
            downloaded.size() == 5,
            qPrintable(joined(downloaded) + u"\n---\n"_s +
                       QString::fromUtf8(f.err.right(3000)))); // the image's records, each once
        QVERIFY2(std::all_of(downloaded.begin(), downloaded.end(), fromImage),
                 qPrintable(joined(downloaded)));
    }

    // Two collectors on the same unit over TCP, into one archive: each prints every record the
    // unit logs, and the archive holds each record once.
    void twoCollectorsOnOneUnit()
    {
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(3, 2), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        const QString archive = u"sqlite:"_s + dir.filePath(u"archive.sqlite"_s);
        const QStringList args{u"--port"_s, sim.where,     u"--archive"_s,
                               archive,     u"--format"_s, u"jsonl"_s};
        Follow a(args);
        Follow b(args);
        QVERIFY2(a.waitFor([&] { return liveCount(a.lines()) >= 6; }, 60000), a.err.constData());
        QVERIFY2(b.waitFor([&] { return liveCount(b.lines()) >= 6; }, 60000), b.err.constData());
        QCOMPARE(a.terminate(2000), 0);
        QCOMPARE(b.terminate(2000), 0);
        // Each line as often as the follower that printed it most often (the unit may log the
        // same text twice in a second), the download's records once: nothing twice.
        QHash<QByteArray, int> inA, inB, inArchive;
        for (const QByteArray& l : a.lines())
            ++inA[l];
        for (const QByteArray& l : b.lines())
            ++inB[l];
        for (const QByteArray& l : exported(archive, u"jsonl"_s, 1, dir))
            ++inArchive[l];
        QVERIFY(!inArchive.isEmpty());
        QSet<QByteArray> all(inArchive.keyBegin(), inArchive.keyEnd());
        for (auto it = inA.keyBegin(); it != inA.keyEnd(); ++it)
            all.insert(*it);
        for (auto it = inB.keyBegin(); it != inB.keyEnd(); ++it)
            all.insert(*it);
        for (const QByteArray& l : all) {
            const int expected = fromImage(l) ? 1 : std::max(inA.value(l), inB.value(l));
            QVERIFY2(
                inArchive.value(l) == expected,
                qPrintable(
                    u"%1 in the archive, %2 expected: "_s.arg(inArchive.value(l)).arg(expected) +
                    QString::fromUtf8(l)));
        }
    }

    // A server that takes the connection and never answers: the follow goes on without it,
    // and SIGTERM ends it at once (no wait for the server's connect timeout), counting the
    // records that did not reach the archive.
    void endsWhileTheServerIsSilent()
    {
        QTcpServer silent; // connections wait in its queue, never answered
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(2, 1), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        Follow f({u"--port"_s, sim.where, u"--format"_s, u"jsonl"_s, u"--archive"_s,
                  u"postgresql://lvu@127.0.0.1:%1/lvu"_s.arg(silent.serverPort())});
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 3; }, 60000), f.err.constData());
        QCOMPARE(f.terminate(2000), 0);
        QVERIFY2(f.err.contains("Records that did not reach the archive: "), f.err.constData());
    }

    // An SQLite archive that the collector's user can only read when the follow starts (its
    // file read-only), made writable later: the archive takes what waited, then every record,
    // and the collector's row appears, without a restart.
    void readOnlyArchiveMadeWritable()
    {
        QTemporaryDir dir;
        const QString img = writeImage(dir, plantWithRecords(2, 1), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        const QString path = dir.filePath(u"archive.sqlite"_s);
        {
            Archive made(ArchiveLocation::parse(path));
            QVERIFY2(made.open(), qPrintable(made.error()));
        }
        // As root, permissions hold only for another user: lvu-read runs as nobody.
        QStringList as;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        if (::geteuid() == 0) {
            QCOMPARE(QProcess::execute(u"chown"_s, {u"-R"_s, u"nobody"_s, dir.path()}), 0);
            // setpriv becomes lvu-read (runuser would stand between it and SIGTERM).
            as = QStringList{u"setpriv"_s, u"--reuid=nobody"_s, u"--regid=nogroup"_s,
                             u"--clear-groups"_s, u"--"_s};
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const QString archive = u"sqlite:"_s + path;
        Follow f({u"--port"_s, sim.where, u"--archive"_s, archive, u"--format"_s, u"jsonl"_s}, env,
                 as);
        QVERIFY2(f.waitErr(u"Archive unavailable"_s, 30000), f.err.constData());
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= 2; }, 60000), f.err.constData());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
        QVERIFY2(f.waitFor(
                     [&] {
                         return collectorRow(archive, sim.where).value(u"state"_s).toString() ==
                                u"polling"_s;
                     },
                     30000),
                 f.err.constData());
        const qsizetype printed = liveCount(f.lines());
        QVERIFY2(f.waitFor([&] { return liveCount(f.lines()) >= printed + 2; }, 60000),
                 f.err.constData());
        QCOMPARE(f.terminate(2000), 0);
        QVERIFY2(!f.err.contains("did not reach the archive"), f.err.constData());
        // Every line printed is archived, those printed while the archive had no id for the
        // unit too.
        QList<QByteArray> lines = f.lines();
        for (QByteArray& l : lines)
            l.replace("{\"unit\":null,", "{\"unit\":1,");
        QList<QByteArray> notArchived;
        without(exported(archive, u"jsonl"_s, 1, dir), lines, &notArchived);
        QVERIFY2(notArchived.isEmpty(), qPrintable(joined(notArchived)));
    }

    // Started with standard streams closed (a careless init script, a daemonising wrapper):
    // the files the tool opens never take their numbers. A closed stdout is an output that
    // cannot be written (status 4 at the first record), a closed stderr is no place for
    // messages, and neither ends the follow otherwise or holds it: with stdout open the
    // records are printed and SIGTERM ends it with status 0.
    void closedStandardStreams_data()
    {
        QTest::addColumn<QString>("closed");
        QTest::addColumn<int>("status");
        QTest::newRow("stdout") << u">&-"_s << 4;
        QTest::newRow("stdout and stderr") << u">&- 2>&-"_s << 4;
        QTest::newRow("all three") << u"<&- >&- 2>&-"_s << 4;
        QTest::newRow("stdin and stderr") << u"<&- 2>&-"_s << 0;
    }
    void closedStandardStreams()
    {
        QFETCH(QString, closed);
        QFETCH(int, status);
        QTemporaryDir dir;
        // A download long enough for its progress lines to fill a socket's buffer.
        const QString img = writeImage(dir, plantWithRecords(400, 100), u"unit.json"_s);
        Sim sim;
        QVERIFY(sim.start(img, Live));
        const QString archive = u"sqlite:"_s + dir.filePath(u"archive.sqlite"_s);
        QProcess p;
        // The shell closes the streams and becomes lvu-read (same process).
        p.start(u"/bin/sh"_s,
                QStringList{u"-c"_s, u"exec \"$@\" "_s + closed, u"sh"_s, tool("lvu-read"),
                            u"--follow"_s, u"--interval"_s, Interval, u"--verbose"_s, u"--port"_s,
                            sim.where, u"--archive"_s, archive, u"--format"_s, u"jsonl"_s});
        QVERIFY(p.waitForStarted(10000));
        QByteArray out;
        if (status == 0) {
            QVERIFY(runUntil(
                [&] {
                    out += p.readAllStandardOutput();
                    return liveCount(out.split('\n')) >= 3 || p.state() == QProcess::NotRunning;
                },
                60000));
            QCOMPARE(p.state(), QProcess::Running);
            ::kill(pid_t(p.processId()), SIGTERM);
        }
        const bool ended = p.waitForFinished(status == 0 ? 2000 : 60000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(ended, "lvu-read did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), status);
        if (status == 4) // it followed until a record was to be printed: the archive has it
            QVERIFY(!exported(archive, u"jsonl"_s, 1, dir).isEmpty());
    }

    // Options that --follow alone takes, and values it refuses: status 1 before anything.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("interval without --follow") << QStringList{u"--interval"_s, u"1"_s};
        QTest::newRow("format without --follow") << QStringList{u"--format"_s, u"csv"_s};
        QTest::newRow("interval too short")
            << QStringList{u"--follow"_s, u"--interval"_s, u"0.05"_s};
        QTest::newRow("interval too long")
            << QStringList{u"--follow"_s, u"--interval"_s, u"1001"_s};
        QTest::newRow("interval not a number")
            << QStringList{u"--follow"_s, u"--interval"_s, u"1s"_s};
        QTest::newRow("unknown format") << QStringList{u"--follow"_s, u"--format"_s, u"xml"_s};
        QTest::newRow("nothing kept waiting")
            << QStringList{u"--follow"_s, u"--max-waiting"_s, u"0"_s};
        QTest::newRow("not an archive URL")
            << QStringList{u"--follow"_s, u"--archive"_s, u"sqlite:"_s};
        QTest::newRow("a server URL without a database")
            << QStringList{u"--follow"_s, u"--archive"_s, u"postgresql://"_s};
        QTest::newRow("kept waiting not a number")
            << QStringList{u"--follow"_s, u"--max-waiting"_s, u"many"_s};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        QProcess p;
        p.start(tool("lvu-read"),
                QStringList{u"--port"_s, u"DEMO"_s, u"--no-archive"_s, u"--trips"_s,
                            dir.filePath(u"t"_s), u"--faults"_s, dir.filePath(u"f"_s)} +
                    args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(!QFile::exists(dir.filePath(u"t"_s)));
    }
};

QTEST_GUILESS_MAIN(TestLvuFollow)
#include "tst_lvufollow.moc"
