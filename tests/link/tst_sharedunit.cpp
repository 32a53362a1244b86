// Several clients, one unit: over Modbus TCP other clients of the gateway (a SCADA master,
// another engineer's program) share the unit's one memory pointer and may move it between our
// set-address and our window read. Against lvu-sim playing another client that moves the
// pointer (before every Nth request, once, or only while one request is served, set back
// after it), and against other copies of lvu-read downloading the same unit at the same time:
// a download completes with every row and every name right, or fails with its step's failure
// text; an archive never registers a unit from a configuration read with another client's
// words; the check after a reconnect does not take a moved pointer for another unit.
#include "common/LinkRig.h"

#include "archive/Archive.h"
#include "files/Settings.h"
#include "link/RecordSink.h"
#include "taghub/ReadAhead.h"

#include <QTcpSocket>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000; // no monitoring tick comes by itself: polls are started by hand
constexpr int Bound = 30000; // no outcome takes this long unless something hangs

// Counts the configurations handed to the archive.
struct SinkSpy : RecordSink {
    int configurations = 0;
    void configurationRead(const LogStore&, int) override { ++configurations; }
    void recordRead(const LogStore&, int, int, bool) override {}
    void recordsDue() override {}
};

// The block table as downloaded: numbers, types and every name.
QByteArray blockTable(const LogStore& s)
{
    QByteArray b;
    for (const BlockRecord& e : s.Blocks) {
        b += e.Name + char(e.Number) + char(e.Type) + '\0';
        for (const QByteArray& n : e.Inputs)
            b += n + '\0';
        for (const QByteArray& n : e.Outputs)
            b += n + '\0';
    }
    return b;
}

// What an undisturbed download of an image shows and stores (on the DEMO unit).
struct Clean {
    QList<int> steps;
    QByteArray blocks;
    std::vector<LogTable::Row> trips, faults;
};
Clean cleanDownload(const QString& imagePath)
{
    Rig r(imagePath);
    Clean c;
    if (r.connect() && r.download(Bound)) {
        c.steps = r.core->steps;
        c.blocks = blockTable(r.core->Store);
        c.trips = r.tripRows();
        c.faults = r.faultRows();
    }
    return c;
}

// The request numbers of lvu-sim --log lines whose request starts with `pdu`.
QList<int> requestsStarting(const QByteArray& log, const QByteArray& pdu)
{
    QList<int> found;
    static const QRegularExpression line(u"lvu-sim: #(\\d+) ([0-9a-f ]+) ->"_s);
    auto it = line.globalMatch(QString::fromLatin1(log));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (QByteArray::fromHex(m.captured(2).toLatin1()).startsWith(pdu))
            found << m.captured(1).toInt();
    }
    return found;
}

// The request PDUs of a window read and of the read of the pointer (any quantity).
const QByteArray WindowRead = QByteArray::fromHex("040010");
const QByteArray PointerRead = QByteArray::fromHex("0300100002");

// A table file's bytes for rows, as lvu-read writes them.
QByteArray fileText(const std::vector<LogTable::Row>& rows)
{
    QByteArray out;
    for (const LogTable::Row& r : rows)
        out += toUnit(r[0] + u';' + r[1] + u';' + r[2]) + "\r\n";
    return out;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One Modbus TCP request on a socket of the test's own; the reply's PDU (empty: none).
QByteArray modbus(QTcpSocket& s, const QByteArray& pdu)
{
    QByteArray adu = QByteArray::fromHex("00070000");
    adu.append(char(0));
    adu.append(char(pdu.size() + 1));
    adu.append(char(1));
    adu += pdu;
    s.write(adu);
    QByteArray reply;
    QSignalSpy readable(&s, &QTcpSocket::readyRead);
    while (reply.size() < 7 || reply.size() < 6 + (uint8_t(reply[4]) << 8 | uint8_t(reply[5]))) {
        if (!readable.wait(5000))
            return {};
        reply += s.readAll();
    }
    return reply.mid(7);
}

// The units of an SQLite archive.
QList<ArchiveUnit> archivedUnits(const QString& path)
{
    Archive a(ArchiveLocation::parse(path));
    return a.open() ? a.units() : QList<ArchiveUnit>{};
}

// A unit with many names to read and few records: the first blocks of the full image and the
// records of theirs.
UnitImage namesUnit(int blocks)
{
    const UnitImage full = loadImage(image(u"full.json"_s));
    UnitImage img = full;
    img.blocks = full.blocks.mid(0, blocks);
    auto ours = [&img](int number) {
        int depth = 0;
        return headOf(img, number, &depth) != nullptr;
    };
    img.trips.clear();
    img.faults.clear();
    for (const ImageTrip& t : full.trips)
        if (ours(t.block) && img.trips.size() < 60)
            img.trips << t;
    for (const ImageFault& f : full.faults)
        if (ours(f.block) && img.faults.size() < 30)
            img.faults << f;
    img.tripsSinceReset = int(img.trips.size());
    img.faultsSinceReset = int(img.faults.size());
    return img;
}

QString lvuRead()
{
    return QStringLiteral(LVU_BINARY_DIR "/lvu-read");
}

} // namespace

class TestSharedUnit : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
    }
    void init() { Settings::setJournal(nullptr); }

    // Another client moves the pointer: before every 6th request, or once before the
    // directory's read. Every window read it disturbed is read again: the download completes
    // with the steps, rows and names of an undisturbed one, and hands its configuration to the
    // archive once.
    void movedPointer_data()
    {
        QTest::addColumn<QString>("imageName");
        QTest::addColumn<bool>("readAhead");
        QTest::addColumn<QStringList>("other");
        for (const bool ahead : {true, false}) {
            const char* mode = ahead ? "read-ahead" : "exact reads";
            for (const QString& name : {u"plant.json"_s, u"hostile-longtexts.json"_s})
                QTest::addRow("%s, every 6th request, %s", qPrintable(name), mode)
                    << name << ahead << QStringList{u"--move-pointer-every"_s, u"6"_s};
            // The download's requests 1, 2: the directory's address, its window.
            QTest::addRow("plant, before the directory's read, %s", mode)
                << u"plant.json"_s << ahead << QStringList{u"--move-pointer-nth"_s, u"2"_s};
        }
    }
    void movedPointer()
    {
        QFETCH(QString, imageName);
        QFETCH(bool, readAhead);
        QFETCH(QStringList, other);
        const Clean clean = cleanDownload(image(imageName));
        QVERIFY(!clean.steps.isEmpty());

        QProcess sim;
        const QString where = startSim(sim, image(imageName), other);
        QVERIFY(!where.isEmpty());
        Rig r(image(imageName));
        TagHub::instance().setReadAhead(readAhead);
        useSim(r, where);
        SinkSpy sink;
        r.core->recordSink = &sink;
        QVERIFY(r.connect());
        QVERIFY2(r.download(Bound), qPrintable(r.view.failures.join(u'\n')));
        QCOMPARE(r.core->steps, clean.steps);
        compareRows(r.tripRows(), clean.trips, LogTable::Columns, "trips");
        compareRows(r.faultRows(), clean.faults, LogTable::Columns, "faults");
        QCOMPARE(blockTable(r.core->Store), clean.blocks);
        QCOMPARE(sink.configurations, 1);
        stop(sim);
    }

    // A pointer moved away before our read and set back right after it (two other clients,
    // or one that reads between our set and our read-back) cannot be seen by the read-back.
    // A window counts only when a second read gives the same: a window read there, or its
    // second read, while the pointer was elsewhere is read again, and the names stay right.
    // Also for the very first window read, before any other client was seen: copies of the
    // program started together meet there first, and a directory taken from another client's
    // window gave a wrong block table, a download that ended well and no trip rows. Exact
    // reads, so that the requests are numbered alike in every run.
    void pointerSetBack_data()
    {
        QTest::addColumn<QStringList>("moved");     // the other client before, as lvu-sim options
        QTest::addColumn<int>("windowRead");        // which window read of the download, from 0
        QTest::addColumn<QList<int>>("firstReads"); // the first window reads' requests
        const QStringList none;
        const QStringList moved{u"--move-pointer-nth"_s, u"2"_s};
        // The directory's window read (request 2) and its second read (after the read-back).
        QTest::newRow("the directory's read, no other client seen") << none << 0 << QList<int>{2};
        QTest::newRow("the directory's second read, no other client seen")
            << none << 1 << QList<int>{2, 4};
        // The directory's window read (moved before it: request 2), its try again and its
        // second read, then the first slot's window read and its second read.
        QTest::newRow("the first slot's read") << moved << 3 << QList<int>{2, 5, 7};
        QTest::newRow("the first slot's second read") << moved << 4 << QList<int>{2, 5, 7};
    }
    void pointerSetBack()
    {
        QFETCH(QStringList, moved);
        QFETCH(int, windowRead);
        QFETCH(QList<int>, firstReads);
        const Clean clean = cleanDownload(image(u"plant.json"_s));
        // Which requests are window reads, from a run moved alike.
        QList<int> reads;
        {
            QProcess sim;
            const QString where =
                startSim(sim, image(u"plant.json"_s), moved + QStringList{u"--log"_s});
            QVERIFY(!where.isEmpty());
            Rig r(image(u"plant.json"_s));
            TagHub::instance().setReadAhead(false);
            useSim(r, where);
            QVERIFY(r.connect());
            QVERIFY(r.download(Bound));
            QByteArray log;
            const int served = int(TagHub::instance().transactions());
            QTRY_VERIFY_WITH_TIMEOUT(logLines(sim, &log) >= served, Bound);
            reads = requestsStarting(log, WindowRead);
            stop(sim);
        }
        QVERIFY(reads.size() > windowRead);
        QCOMPARE(reads.mid(0, firstReads.size()), firstReads);

        QProcess sim;
        const QString where =
            startSim(sim, image(u"plant.json"_s),
                     moved + QStringList{u"--borrow-pointer-nth"_s,
                                         QString::number(reads[windowRead]), u"--log"_s});
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(false);
        useSim(r, where);
        QVERIFY(r.connect());
        QVERIFY2(r.download(Bound), qPrintable(r.view.failures.join(u'\n')));
        QCOMPARE(r.core->steps, clean.steps);
        QCOMPARE(blockTable(r.core->Store), clean.blocks);
        compareRows(r.tripRows(), clean.trips, LogTable::Columns, "trips");
        compareRows(r.faultRows(), clean.faults, LogTable::Columns, "faults");
        // The disturbed window was read again: a set-address, a read and its check, and the
        // second read with its check, more than the run above.
        QByteArray log;
        const int served = int(TagHub::instance().transactions());
        QTRY_VERIFY_WITH_TIMEOUT(logLines(sim, &log) >= served, Bound);
        QCOMPARE(requestsStarting(log, WindowRead).size(), reads.size() + 2);
        stop(sim);
    }

    // A pointer that never stays where the link set it (moved before every request): the
    // window read is tried 32 times, then the command fails and the
    // download with it, with the directory's failure text; no configuration reaches the
    // archive.
    void pointerNeverStays_data()
    {
        QTest::addColumn<bool>("readAhead");
        QTest::newRow("read-ahead") << true;
        QTest::newRow("exact reads") << false;
    }
    void pointerNeverStays()
    {
        QFETCH(bool, readAhead);
        QProcess sim;
        const QString where =
            startSim(sim, image(u"plant.json"_s), {u"--move-pointer-every"_s, u"1"_s, u"--log"_s});
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        TagHub::instance().setResponseTimeout(50); // the waits between tries stay short
        useSim(r, where);
        SinkSpy sink;
        r.core->recordSink = &sink;
        QVERIFY(r.connect());
        QVERIFY(!r.download(Bound));
        QCOMPARE(r.view.failures, QStringList{FailureTexts[FailedBlockTotal]});
        QCOMPARE(r.core->steps,
                 (QList<int>{LinkSteps::DirectoryAddressSet, LinkSteps::DirectoryRead}));
        QCOMPARE(sink.configurations, 0);
        QByteArray log;
        const int served = int(TagHub::instance().transactions());
        QTRY_VERIFY_WITH_TIMEOUT(logLines(sim, &log) >= served, Bound);
        QCOMPARE(requestsStarting(log, WindowRead).size(), ReadAhead::PointerTries);
        QCOMPARE(requestsStarting(log, PointerRead).size(), ReadAhead::PointerTries);
        stop(sim);
    }

    // After a reconnect polling reads the configuration's windows again before it takes a
    // record (steps 30, 31). The same unit, its pointer moved by another client before every
    // 7th request: the check reads a moved window again and finds the unit it downloaded;
    // polling goes on and reads the unit's new records.
    void unitCheckAfterReconnect()
    {
        QProcess sim;
        const QString where = startSim(sim, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        StepCore& c = *r.core;
        c.PollIntervalMs = Idle;
        useSim(r, where);
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));

        UnitImage later = loadImage(image(u"plant.json"_s));
        later.trips << newTrip(1);
        later.tripsSinceReset += 1;
        stop(sim); // the gateway restarted: the connection is lost, another client is busy
        QCOMPARE(startSim(sim, writeImage(m_dir, later, u"later.json"_s),
                          {u"--tcp"_s, where, u"--move-pointer-every"_s, u"7"_s}),
                 where);
        QList<int> seen;
        for (int round = 0; round < 3 && c.Store.TripCount == int(later.trips.size()) - 1;
             ++round) {
            c.clearSteps();
            c.MonitoringTimer.stop();
            pollNow(c);
            QVERIFY(runUntil([&c] { return !c.Poller.commandOut; }, Bound));
            seen += c.steps;
        }
        QVERIFY(seen.contains(LinkSteps::UnitWordsRead));
        QVERIFY(!c.Poller.otherUnit());
        QVERIFY(c.MonitoringTimer.isActive());
        QCOMPARE(c.Store.TripCount, int(later.trips.size()));
        compareRows(r.tripRows(), expectedTrips(later, 0), 4, "trips");
        stop(sim);
    }

    // Two and four lvu-read downloads at once of one lvu-sim, round after round, all writing
    // one archive. Every download either writes both tables exactly as the unit holds them or
    // fails (exit 3, its failure text, no file); the archive holds the one unit, with the
    // configuration a download alone registers.
    void concurrentDownloads_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("rounds");
        QTest::newRow("two at once") << 2 << 6;
        QTest::newRow("four at once") << 4 << 4;
    }
    void concurrentDownloads()
    {
        QFETCH(int, clients);
        QFETCH(int, rounds);
        if (!QFile::exists(lvuRead()))
            QSKIP("lvu-read is not built");
        QTemporaryDir dir;
        const UnitImage img = namesUnit(20);
        const QString imagePath = writeImage(dir, img, u"names.json"_s);
        QProcess sim;
        const QString where = startSim(sim, imagePath);
        QVERIFY(!where.isEmpty());

        // As a gateway to one unit: a pointer one connection sets is where another reads.
        {
            QTcpSocket a, b;
            const qsizetype colon = where.lastIndexOf(u':');
            a.connectToHost(where.left(colon), quint16(where.mid(colon + 1).toUInt()));
            b.connectToHost(where.left(colon), quint16(where.mid(colon + 1).toUInt()));
            QTRY_VERIFY(a.state() == QAbstractSocket::ConnectedState &&
                        b.state() == QAbstractSocket::ConnectedState);
            QCOMPARE(modbus(a, QByteArray::fromHex("10001000020401230000")),
                     QByteArray::fromHex("1000100002"));
            QCOMPARE(modbus(b, PointerRead), QByteArray::fromHex("030401230000"));
        }

        const QByteArray trips = fileText(expectedTrips(img, 0));
        const QByteArray faults = fileText(expectedFaults(img, 0));
        // The configuration a download alone registers.
        const QString alone = dir.filePath(u"alone.sqlite"_s);
        {
            QProcess p;
            p.start(lvuRead(),
                    {u"--port"_s, where, u"--archive"_s, alone, u"--quiet"_s, u"--trips"_s,
                     dir.filePath(u"t.csv"_s), u"--faults"_s, dir.filePath(u"f.csv"_s)});
            QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, Bound);
            QCOMPARE(p.exitCode(), 0);
            QCOMPARE(contents(dir.filePath(u"t.csv"_s)), trips);
            QCOMPARE(contents(dir.filePath(u"f.csv"_s)), faults);
        }
        const QList<ArchiveUnit> reference = archivedUnits(alone);
        QCOMPARE(reference.size(), 1);

        const QString shared = dir.filePath(u"shared.sqlite"_s);
        int completed = 0;
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::unique_ptr<QProcess>> runs;
            for (int k = 0; k < clients; ++k) {
                const QString t = dir.filePath(u"t%1.csv"_s.arg(k));
                const QString f = dir.filePath(u"f%1.csv"_s.arg(k));
                QFile::remove(t);
                QFile::remove(f);
                runs.push_back(std::make_unique<QProcess>());
                runs.back()->start(lvuRead(), {u"--port"_s, where, u"--archive"_s, shared,
                                               u"--quiet"_s, u"--trips"_s, t, u"--faults"_s, f});
            }
            QTRY_VERIFY_WITH_TIMEOUT(
                std::all_of(runs.begin(), runs.end(),
                            [](const auto& p) { return p->state() == QProcess::NotRunning; }),
                2 * Bound);
            for (int k = 0; k < clients; ++k) {
                QProcess& p = *runs[size_t(k)];
                const QString err = QString::fromUtf8(p.readAllStandardError());
                const QString t = dir.filePath(u"t%1.csv"_s.arg(k));
                const QString f = dir.filePath(u"f%1.csv"_s.arg(k));
                QCOMPARE(p.exitStatus(), QProcess::NormalExit);
                if (p.exitCode() == 0) {
                    ++completed;
                    QVERIFY2(contents(t) == trips,
                             qPrintable(u"round %1, download %2: trips"_s.arg(round).arg(k)));
                    QVERIFY2(contents(f) == faults,
                             qPrintable(u"round %1, download %2: faults"_s.arg(round).arg(k)));
                } else {
                    QVERIFY2(p.exitCode() == 3, qPrintable(err));
                    QVERIFY2(
                        std::any_of(FailureTexts.begin(), FailureTexts.end(),
                                    [&err](const QString& text) { return err.contains(text); }),
                        qPrintable(err));
                    QVERIFY(!QFile::exists(t) && !QFile::exists(f));
                }
            }
        }
        QVERIFY(completed > 0);
        const QList<ArchiveUnit> units = archivedUnits(shared);
        QCOMPARE(units.size(), 1);
        QCOMPARE(units.first().config, reference.first().config);
        stop(sim);
    }
};

QTEST_GUILESS_MAIN(TestSharedUnit)
#include "tst_sharedunit.moc"
