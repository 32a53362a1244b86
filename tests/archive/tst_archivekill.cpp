// lvu-read writing the archive under real faults: killed with SIGKILL in the middle of a
// download (no record it reported as read is lost, the file stays sound, and the next run
// completes the archive without a duplicate), and a disk that fills up (RLIMIT_FSIZE in the
// child: the download and its table files complete, the archive is reported unavailable).
#include "common/LinkRig.h"

#include "archive/Archive.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <csignal>
#include <sys/resource.h>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");

// Positions of the records of a log (1 trips, 0 faults) archived, in order; and whether SQLite
// finds the file sound.
QList<int> positions(const QString& path, bool* sound, int log = 1)
{
    QList<int> out;
    const QString name = u"check"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            *sound =
                q.exec(u"PRAGMA integrity_check"_s) && q.next() && q.value(0).toString() == u"ok";
            q.prepare(u"SELECT position FROM records WHERE log = ? ORDER BY position"_s);
            q.addBindValue(log);
            q.exec();
            while (q.next())
                out << q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

qint64 count(const QString& path)
{
    Archive a(ArchiveLocation::parse(path));
    return a.open() ? a.recordCount() : -1;
}
} // namespace

class TestArchiveKill : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    static constexpr int Trips = 400, Faults = 120;

    QStringList readArgs(const QString& sim, const QString& archive, const QString& tag)
    {
        return {u"--port"_s,    sim,
                u"--lang"_s,    u"en"_s,
                u"--archive"_s, archive,
                u"--trips"_s,   m_dir.filePath(tag + u"-trips.csv"_s),
                u"--faults"_s,  m_dir.filePath(tag + u"-faults.csv"_s)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(readPath) || !QFile::exists(simPath))
            QSKIP("lvu-read and lvu-sim are not built");
    }

    // Killed while it reads the trips, or once it reads the faults (the trip rows then
    // appear, so every trip must be in the archive): the file stays sound, holds the first
    // records read as positions 0, 1, 2, ..., and the next run adds the rest, nothing twice.
    void killedDuringDownload_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("after"); // records of that log reported read
        QTest::newRow("early in the trips") << u"trips"_s << 20;
        QTest::newRow("late in the trips") << u"trips"_s << 350;
        QTest::newRow("in the faults") << u"faults"_s << 30;
    }
    void killedDuringDownload()
    {
        QFETCH(QString, log);
        QFETCH(int, after);
        const UnitImage img = plantWithRecords(Trips, Faults);
        // Each reply waits 30 ms, so that the download is still running when the test sees
        // the progress it waits for, however fast the machine.
        QProcess sim;
        const QString where =
            startSim(sim, writeImage(m_dir, img, u"kill.json"_s), {u"--delay"_s, u"30"_s});
        QVERIFY(!where.isEmpty());
        const QString path = m_dir.filePath(u"killed-%1-%2.sqlite"_s.arg(log).arg(after));

        QProcess read;
        read.start(readPath, readArgs(where, path, u"k"_s));
        QVERIFY(read.waitForStarted());
        const QRegularExpression progress(u"Download (\\d+)  %1 records"_s.arg(log));
        QByteArray err;
        int shown = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += read.readAllStandardError();
                auto it = progress.globalMatch(QString::fromUtf8(err));
                int n = 0;
                while (it.hasNext()) {
                    const auto m = it.next();
                    if (n++ > 0) // the first line gives the count, the others the progress
                        shown = m.captured(1).toInt();
                }
                return shown >= after || read.state() == QProcess::NotRunning;
            },
            60000));
        QCOMPARE(read.state(), QProcess::Running);
        ::kill(pid_t(read.processId()), SIGKILL);
        QVERIFY(read.waitForFinished(10000));

        bool sound = false;
        const QList<int> archived = positions(path, &sound);
        QVERIFY(sound);
        for (int i = 0; i < archived.size(); ++i)
            QCOMPARE(archived[i], i);
        if (log == u"faults")
            QCOMPARE(archived.size(), Trips);

        read.start(readPath, readArgs(where, path, u"k2"_s));
        QVERIFY(read.waitForFinished(120000));
        QCOMPARE(read.exitCode(), 0);
        QCOMPARE(count(path), qint64(Trips + Faults));
        stop(sim);
    }

    // Killed while the unit keeps a reply waiting, just after a fast run of records (read
    // ahead, 20 trips or 13 faults a request): the archive holds every record of the log
    // read before the kill but at most the last Download::BatchRecords, from position 0 on
    // (the log read before it is complete). The unit stops answering at the request that
    // reads record `read` (two requests without a reply: the download would fail 2 s later).
    void killedInStall_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("read"); // records of that log read when the unit stops
        QTest::newRow("trips") << u"trips"_s << 560;
        QTest::newRow("faults") << u"faults"_s << 286;
    }
    void killedInStall()
    {
        QFETCH(QString, log);
        QFETCH(int, read);
        const bool trips = log == u"trips";
        const int total = trips ? 700 : 400;
        const QString imagePath =
            writeImage(m_dir, plantWithRecords(trips ? total : 80, trips ? 30 : total),
                       u"stall-%1.json"_s.arg(log));
        const QString path = m_dir.filePath(u"stall-%1.sqlite"_s.arg(log));

        // The read that starts at record `read` goes unanswered, and so does its second send,
        // however many requests came before it (a request count would move with any retry).
        const int address = trips ? UnitMap::TripBase + UnitMap::TripRegisters * read
                                  : UnitMap::FaultBase + UnitMap::FaultRegisters * read;
        QProcess sim;
        const QString where = startSim(
            sim, imagePath, {u"--drop-at"_s, QString::number(address), u"--drop-count"_s, u"2"_s});
        QVERIFY(!where.isEmpty());
        QProcess reader;
        reader.start(readPath, readArgs(where, path, u"s"_s));
        QVERIFY(reader.waitForStarted());
        const QByteArray stalled = u"Download %1  %2 records\n"_s.arg(read).arg(log).toUtf8();
        QByteArray err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += reader.readAllStandardError();
                return err.contains(stalled) || reader.state() == QProcess::NotRunning;
            },
            60000));
        QCOMPARE(reader.state(), QProcess::Running);
        ::kill(pid_t(reader.processId()), SIGKILL);
        QVERIFY(reader.waitForFinished(10000));
        stop(sim);

        bool sound = false;
        const QList<int> archived = positions(path, &sound, trips ? 1 : 0);
        QVERIFY(sound);
        for (int i = 0; i < archived.size(); ++i)
            QCOMPARE(archived[i], i);
        QVERIFY2(archived.size() >= read - int(Download::BatchRecords) && archived.size() <= read,
                 qPrintable(u"%1 of %2 records read archived"_s.arg(archived.size()).arg(read)));
        if (!trips)
            QCOMPARE(positions(path, &sound, 1).size(), 80);
    }

    // The disk fills up while the archive is written: lvu-read still writes both table files
    // in full and exits 0, says the archive is unavailable, and the archive stays sound.
    void fullDisk()
    {
        QProcess sim;
        const QString where = startSim(sim, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        const QString path = m_dir.filePath(u"full.sqlite"_s);
        {
            Archive a(ArchiveLocation::parse(path)); // the schema exists; its log is empty
            QVERIFY(a.open());
        }
        QProcess read;
        read.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        read.start(readPath, readArgs(where, path, u"f"_s));
        QVERIFY(read.waitForFinished(60000));
        const QString err = QString::fromUtf8(read.readAllStandardError());
        QCOMPARE(read.exitStatus(), QProcess::NormalExit);
        QVERIFY2(read.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains(u"Archive unavailable"_s), qPrintable(err));
        auto lines = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : -1;
        };
        QCOMPARE(lines(m_dir.filePath(u"f-trips.csv"_s)), 76);
        QCOMPARE(lines(m_dir.filePath(u"f-faults.csv"_s)), 16);
        bool sound = false;
        const QList<int> archived = positions(path, &sound);
        QVERIFY(sound);
        QVERIFY(archived.size() < 76);

        // With room again, the next run completes the archive.
        QProcess again;
        again.start(readPath, readArgs(where, path, u"f2"_s));
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 0);
        QCOMPARE(count(path), qint64(76 + 16));
        stop(sim);
    }
};

QTEST_GUILESS_MAIN(TestArchiveKill)
#include "tst_archivekill.moc"
