// The archive on a PostgreSQL server that goes away: stopped hard (pg_ctl stop -m immediate)
// before the program starts, during a download or while polling, or with its port then taken
// by a listener that accepts connections and never answers. The rows still appear, the
// archive is reported unavailable, the program's thread keeps serving its event loop while
// the server is tried (a silent server is waited for on the probe's thread only), and once
// the server is back on its port the records that waited are written, each once. The same for
// lvu-read: its table files are written as before, and the records reach the archive when the
// server comes back during the download or at the next run.
#include "common/LinkRig.h"
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "link/RecordSink.h"

#include <QScopeGuard>
#include <QTcpServer>

#include <functional>
#include <utility>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");

ImageTrip laterTrip(int i)
{
    ImageTrip t = newTrip(i % 60);
    t.minute = 2 + i / 60;
    t.year = 15;
    return t;
}

// Passes what the core reads on to the recorder; an action may run just before a given trip
// record is handed on (the outage begins in the middle of the download).
struct Cutter : RecordSink {
    RecordSink* next = nullptr;
    int at = -1;
    std::function<void()> action;

    void configurationRead(const LogStore& store, int entries) override
    {
        next->configurationRead(store, entries);
    }
    void recordRead(const LogStore& store, int log, int index, bool rowNow) override
    {
        if (log == UnitMap::TripLog && index == at && action)
            std::exchange(action, nullptr)();
        next->recordRead(store, log, index, rowNow);
    }
    void recordsDue() override { next->recordsDue(); }
};

// Takes the server away: stopped hard, and for a silent outage its port then held by a
// listener that accepts connections and never says a word. end() brings the server back on
// its port.
class Outage
{
public:
    Outage(PgCluster& pg, bool silent) : m_pg(pg), m_silent(silent) {}
    ~Outage() { end(); }
    bool begin()
    {
        m_pg.stop();
        if (!m_silent)
            return true;
        m_listener = std::make_unique<QTcpServer>();
        QObject::connect(m_listener.get(), &QTcpServer::newConnection, [this] { ++m_accepted; });
        return m_listener->listen(QHostAddress(QHostAddress::LocalHost), quint16(m_pg.port()));
    }
    int accepted() const { return m_accepted; } // connections the silent listener took
    bool end()
    {
        m_listener.reset(); // with the connections it accepted
        return m_pg.running() || m_pg.restart();
    }

private:
    PgCluster& m_pg;
    bool m_silent;
    std::unique_ptr<QTcpServer> m_listener;
    int m_accepted = 0;
};

// Trip positions archived, in order, and the number of records.
QList<int> tripPositions(const QString& url, qint64* records)
{
    QList<int> out;
    Archive a(ArchiveLocation::parse(url));
    *records = -1;
    if (!a.open())
        return out;
    *records = a.recordCount();
    for (const QList<ArchiveUnit> units = a.units(); const ArchiveUnit& u : units)
        for (const ArchivedRecord& r : a.records(u.id, UnitMap::TripLog, 0, 99999999999999))
            out << r.position;
    std::sort(out.begin(), out.end());
    return out;
}

QList<int> upTo(int n)
{
    QList<int> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}
} // namespace

class TestArchiveServer : public QObject
{
    Q_OBJECT
    PgCluster m_pg;
    QTemporaryDir m_dir;
    int m_n = 0;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_pg.binariesFound())
            QSKIP("PostgreSQL binaries missing");
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    }
    void cleanupTestCase() { m_pg.stop(); }

    // The server goes away at a given moment and comes back once the rows are all shown.
    void serverDown_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("silent");
        for (const char* when : {"before the start", "during the download", "while polling"}) {
            QTest::addRow("%s, stopped", when) << QString::fromLatin1(when) << false;
            QTest::addRow("%s, then silent", when) << QString::fromLatin1(when) << true;
        }
    }
    void serverDown()
    {
        QFETCH(QString, when);
        QFETCH(bool, silent);
        QString url = m_pg.createDatabase(u"down%1"_s.arg(++m_n));
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        if (silent) // a connection to the silent listener waits until the listener goes
            url += u"?connect_timeout=600"_s;

        const bool atStart = when == u"before the start";
        Cutter cutter;
        Rig r(image(u"plant.json"_s));
        Outage outage(m_pg, silent);
        if (atStart)
            QVERIFY(outage.begin());
        ArchiveRecorder recorder(ArchiveLocation::parse(url));
        const auto serverFirst = qScopeGuard([&] { outage.end(); }); // ends a probe's wait
        recorder.setRetryInterval(100);
        cutter.next = &recorder;
        r.core->recordSink = &cutter;
        QSignalSpy changes(&recorder, &ArchiveRecorder::availabilityChanged);
        if (!atStart) {
            QTRY_VERIFY(recorder.connected()); // in the background
            QVERIFY(recorder.available());
        }
        if (when == u"during the download") {
            cutter.at = 30;
            cutter.action = [&] { QVERIFY(outage.begin()); };
        }
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(int(r.tripRows().size()), 76);
        QCOMPARE(int(r.faultRows().size()), 16);
        int records = 76 + 16;
        if (when == u"while polling") {
            QVERIFY(outage.begin());
            r.core->PollIntervalMs = 600000;
            r.core->Link.LinkStep = 24;
            for (int i = 0; i < 3; ++i) // one poll brings three records
                r.unit()->addTrip(laterTrip(i));
            r.core->Poller.MonitoringTimerTimer();
            QTRY_COMPARE(r.core->Store.TripCount, 79);
            QTRY_COMPARE(int(r.tripRows().size()), 79); // the rows are shown
            records += 3;
        }
        // Unavailable once a write failed or the first connection was refused (a silent
        // server at the start is still being connected to: nothing failed yet).
        if (!(atStart && silent)) {
            QTRY_VERIFY(!recorder.available());
            QCOMPARE(changes.last().first().toBool(), false);
            QVERIFY(!recorder.lastError().isEmpty());
        }
        QVERIFY(recorder.pending() > 0);
        if (silent)
            QTRY_VERIFY(outage.accepted() > 0);

        // While the server is tried, this thread goes on: a timer keeps ticking, a flush
        // returns at once without a connection, and a silent server is still being waited
        // for on the probe's thread all along.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(5);
        QTRY_VERIFY(ticks >= 10);
        QVERIFY(!recorder.flush());
        QVERIFY(!recorder.connected());
        if (silent)
            QVERIFY(recorder.probing());
        const int waiting = recorder.pending();

        // Back on the same port: the records that waited are written without another read.
        QVERIFY2(outage.end(), qPrintable(m_pg.error()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.connected() && recorder.pending() == 0, 60000);
        QVERIFY(recorder.available());
        QCOMPARE(recorder.pending(), 0);
        QVERIFY(recorder.connected());
        if (!changes.isEmpty())
            QCOMPARE(changes.last().first().toBool(), true);
        qint64 archived = 0;
        const QList<int> positions = tripPositions(url, &archived);
        QVERIFY(waiting > 0);
        QCOMPARE(archived, qint64(records));
        QCOMPARE(positions, upTo(records - 16));
    }

    // lvu-read with the server stopped in the middle of its download: the table files are
    // written in full and it exits 0, saying the archive is unavailable; the records reach
    // the archive when the server is back (during the download, or at the next run), each once.
    void lvuRead_data()
    {
        QTest::addColumn<bool>("backDuringDownload");
        QTest::newRow("back during the download") << true;
        QTest::newRow("back after it") << false;
    }
    void lvuRead()
    {
        QFETCH(bool, backDuringDownload);
        if (!QFile::exists(readPath) || !QFile::exists(simPath))
            QSKIP("lvu-read and lvu-sim are not built");
        constexpr int Trips = 200, Faults = 200;
        const UnitImage img = plantWithRecords(Trips, Faults);
        // Slow replies, one record each, keep the download running while the server goes
        // and comes (the trips are written when their log is complete: the server is found
        // gone then, and is back while the faults are read).
        QProcess sim;
        const QString where = startSim(sim, writeImage(m_dir, img, u"down.json"_s),
                                       {u"--delay"_s, u"10"_s, u"--max-window"_s, u"9"_s});
        QVERIFY(!where.isEmpty());
        const QString url = m_pg.createDatabase(u"read%1"_s.arg(++m_n));
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        auto args = [&](const QString& tag) {
            return QStringList{u"--port"_s,    where,
                               u"--lang"_s,    u"en"_s,
                               u"--archive"_s, url,
                               u"--trips"_s,   m_dir.filePath(tag + u"-trips.csv"_s),
                               u"--faults"_s,  m_dir.filePath(tag + u"-faults.csv"_s)};
        };
        const QString tag = u"r%1"_s.arg(m_n);
        QProcess read;
        read.start(readPath, args(tag));
        QVERIFY(read.waitForStarted());
        QByteArray err;
        auto shown = [&] { // trip records reported read so far
            err += read.readAllStandardError();
            const QRegularExpression progress(u"Download (\\d+)  trips records"_s);
            int n = 0, last = 0;
            for (auto it = progress.globalMatch(QString::fromUtf8(err)); it.hasNext();) {
                const auto m = it.next();
                if (n++ > 0) // the first line gives the count, the others the progress
                    last = m.captured(1).toInt();
            }
            return last;
        };
        QVERIFY(QTest::qWaitFor(
            [&] { return shown() >= 40 || read.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(read.state(), QProcess::Running);
        m_pg.stop();
        if (backDuringDownload) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    shown();
                    return err.contains("Archive unavailable") ||
                           read.state() == QProcess::NotRunning;
                },
                60000));
            QCOMPARE(read.state(), QProcess::Running);
            QVERIFY2(m_pg.restart(), qPrintable(m_pg.error()));
        }
        QVERIFY(read.waitForFinished(120000));
        err += read.readAllStandardError();
        QCOMPARE(read.exitStatus(), QProcess::NormalExit);
        QVERIFY2(read.exitCode() == 0, err.constData());
        QVERIFY2(err.contains("Archive unavailable"), err.constData());
        auto lines = [&](const QString& file) {
            QFile f(m_dir.filePath(tag + file));
            return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("\r\n")) : -1;
        };
        QCOMPARE(lines(u"-trips.csv"_s), Trips);
        QCOMPARE(lines(u"-faults.csv"_s), Faults);

        qint64 archived = 0;
        if (!backDuringDownload) {
            QVERIFY2(m_pg.restart(), qPrintable(m_pg.error()));
            tripPositions(url, &archived);
            QVERIFY(archived < Trips + Faults);
            read.start(readPath, args(tag + u"-again"_s));
            QVERIFY(read.waitForFinished(120000));
            QVERIFY2(read.exitCode() == 0, read.readAllStandardError().constData());
        }
        const QList<int> positions = tripPositions(url, &archived);
        QCOMPARE(archived, qint64(Trips + Faults));
        QCOMPARE(positions, upTo(Trips));
        stop(sim);
    }
};

QTEST_GUILESS_MAIN(TestArchiveServer)
#include "tst_archiveserver.moc"
