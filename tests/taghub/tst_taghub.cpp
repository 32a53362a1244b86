// The data-server layer against the built-in DEMO unit and hand-made TCP peers: the tag
// area, every command's request and results, one notice per command whatever happens.
#include "common/LinkRig.h"
#include "files/ConfigFile.h"
#include "sim/SimUnit.h"
#include "taghub/LinkTransport.h"
#include "taghub/TagHub.h"
#include "unit/UnitMap.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace
{

using rig::NoticeTaker;

// Builds the image the DEMO unit serves, and later tests depend on its numbers. Trips number 3 and
// faults number 2; these are the "trip count" and "fault count" variables. The since-reset
// counters are 1234 and 77. Trip i goes to block 1 + i % 2, giving blocks 1, 2, 1, and i = 2 gives
// signal 4, run true and time 09:22:12 on day 5.
UnitImage testImage()
{
    UnitImage img;
    ImageBlock b1;
    b1.number = 1;
    b1.type = 5;
    b1.name = QStringLiteral("Насос 1");
    b1.inputs = {QStringLiteral("Пуск"), QStringLiteral("Стоп")};
    b1.outputs = {QStringLiteral("Двигатель")};
    // The copy brings along type 5 and the same input and output names. Only the number and the
    // name of the second block differ.
    ImageBlock b2 = b1;
    b2.number = 2;
    b2.name = QStringLiteral("Pump 2");
    img.blocks = {b1, b2};
    for (int i = 0; i < 3; ++i) {
        ImageTrip t;
        t.block = 1 + i % 2;
        t.signal = 2 + i;
        t.run = i % 2 == 0;
        t.second = 10 + i;
        t.minute = 20 + i;
        t.hour = 7 + i;
        t.day = 3 + i;
        t.month = 4;
        t.year = 21;
        img.trips.append(t);
    }
    for (int i = 0; i < 2; ++i) {
        ImageFault f;
        f.block = 2;
        // The two faults get codes 0x5014 and 0x5015, at seconds 0 and 5. Both belong to block 2.
        f.code = 0x5014 + i;
        f.second = 5 * i;
        f.minute = 33;
        f.hour = 12;
        f.day = 9;
        f.month = 11;
        f.year = 22;
        img.faults.append(f);
    }
    // The "trips since reset" variable returns 1234 (commands, failureKeepsResults). "Faults since
    // reset" returns 77 (commandsWrittenWhileBusy).
    img.tripsSinceReset = 1234;
    img.faultsSinceReset = 77;
    return img;
}

// Writes tavin.xml text as CRLF-separated lines, with parity N, stop 2 and ftdi use 0 fixed. Port,
// address and baud go in as raw text, so rows can pass values such as "0", "248" or "fast"
// unchanged.
QByteArray configText(const QByteArray& port, const QByteArray& address = "1",
                      const QByteArray& baud = "19200")
{
    return "<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n<port name=\"" + port + "\" baud=\"" +
           baud + "\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= \"" + address +
           "\" </modbus>\r\n<ftdi_device use=\"0\" </ftdi_device>\r\n";
}

constexpr int Timeout = 200; // response timeout the tests run with
constexpr int Wait = 15000;  // upper bound of any wait for a notice

} // namespace

// Registered so that FaultPlan can be a QTest data column in unitFaults_data.
Q_DECLARE_METATYPE(FaultPlan)

class TestTagHub : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // JSON file written once in initTestCase from testImage. Every init hands it to the hub as the
    // demo image.
    QString m_imagePath;
    // Receives the hub's notices and records each status in order. It is recreated and bound again
    // before every test.
    NoticeTaker* m_rx = nullptr;
    // Commands issued in the current test, counted when written. Waits and the
    // one-notice-per-command checks compare notice counts against this number.
    int m_issued = 0;

    // The hub is a process-wide singleton, so its state carries from test to test unless init
    // resets it.
    TagHub& hub() { return TagHub::instance(); }
    uint32_t* words() { return tagWords(AcquireTagArea()); }

    // Overwrites tavin.xml. The hub reads it only when a connect command (code 2) runs, so writing
    // it alone changes nothing on the link.
    void setPort(const QByteArray& port, const QByteArray& address = "1",
                 const QByteArray& baud = "19200")
    {
        // This path must be the one given to setConfigPath in init.
        QFile f(m_dir.filePath("tavin.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(configText(port, address, baud));
    }

    // Writes the parameter tags in ascending order, then the code, and waits for the notice.
    uint32_t run(int code, int p4 = 0, int p5 = 0, int p6 = 0, int p7 = 1)
    {
        // The command is counted before the wait, so the wait's target already includes it.
        issue(code, p4, p5, p6, p7);
        // On timeout the caller gets 0xDEAD, a value no test expects as a status, so the
        // comparison fails instead of the test hanging.
        if (!QTest::qWaitFor([&] { return m_rx->count() >= m_issued; }, Wait))
            return 0xDEAD;
        // While each command gets exactly one notice, the last status recorded is this command's.
        return m_rx->statuses.last();
    }
    // Writes a command without waiting. The back-to-back and overflow tests use it to put several
    // commands in flight.
    void issue(int code, int p4 = 0, int p5 = 0, int p6 = 0, int p7 = 1)
    {
        rig::writeCommand(code, p4, p5, p6, p7);
        // WriteIntTag calls made directly bypass this counter, so those tests bump it by hand.
        ++m_issued;
    }
    // The comma operator writes the file first. Then the connect command re-reads it and returns
    // its status.
    uint32_t connectTo(const QByteArray& port) { return setPort(port), run(2); }
    // The first n result words of the tag area, as the rig reads them back.
    QList<uint> results(int n) { return rig::tagResults(n); }
    // A notice too many would show here: each command issued has had exactly one.
    void checkOneNoticeEach()
    {
        // Runs one more command. Any surplus notice from earlier commands has then had time to
        // land and would push the count past m_issued. Only a finished wait is required, because
        // the link may be closed by now.
        QVERIFY(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)) !=
                0xDEAD);
        // The receiver's count and the hub's own commandsDone must both equal the commands issued.
        // The hub counter also covers notices that had no receiver.
        QCOMPARE(m_rx->count(), m_issued);
        QCOMPARE(hub().commandsDone(), quint64(m_issued));
    }

private Q_SLOTS:
    // The image file is written once here. Each init only points the hub at it again.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_imagePath = m_dir.filePath("unit.json");
        QFile f(m_imagePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testImage().toJson());
    }

    // Gives every test the same start: a reset hub, the short response timeout, the test image, a
    // fresh receiver, no commands counted and a DEMO config on disk.
    void init()
    {
        hub().reset();
        hub().setConfigPath(m_dir.filePath("tavin.xml"));
        hub().setResponseTimeout(Timeout);
        hub().setDemoImage(m_imagePath);
        // Deletes the previous receiver before binding its replacement. On the first test m_rx is
        // null and the delete does nothing.
        delete m_rx;
        m_rx = new NoticeTaker;
        BindNotifyWindow(m_rx);
        m_issued = 0;
        // Only writes the config. No connect is issued, which is why beforeConnectPortNotOpen
        // finds the port closed.
        setPort("DEMO");
    }

    void cleanupTestCase()
    {
        hub().reset();
        delete m_rx;
    }

    // Checks the raw layout. A pointer to the word array sits at byte 15 of area->raw, and each
    // tag takes 5 words with its value at word 5 × tag. For example, tag 4 lands at word 20, the
    // status is word 17 and result k is word 21 + 5k.
    void tagAreaLayout()
    {
        TagArea* area = AcquireTagArea();
        // A second acquire returns the same object, so every caller shares one area.
        QCOMPARE(AcquireTagArea(), area);
        uint32_t* w = nullptr;
        // memcpy reads the pointer from an offset that is not pointer-aligned without an unaligned
        // load.
        std::memcpy(&w, area->raw + 15, sizeof w);
        QVERIFY(w != nullptr);
        // The loop starts at tag 2. Writing tag 1 issues a command (see noticeIsQueued), and
        // commandsDone must still be 0 further down.
        for (int tag = 2; tag < TagLayout::TagCount; ++tag) {
            WriteIntTag(tag, 1000 + tag);
            QCOMPARE(w[5 * tag], uint32_t(1000 + tag));
        }
        // A negative value is stored as its 32-bit two's complement, so -1 becomes 0xFFFFFFFF.
        WriteIntTag(4, -1);
        QCOMPARE(w[20], 0xFFFFFFFFu);
        // Outside the tags: nothing written, nothing issued.
        WriteIntTag(-1, 5);
        WriteIntTag(TagLayout::TagCount, 5);
        QCOMPARE(hub().commandsDone(), quint64(0));
        // Word 17 is where tagStatus reads the status.
        w[17] = 4242;
        QCOMPARE(tagStatus(area), 4242u);
        // Result 8 sits at word 21 + 5 × 8 = 61.
        w[21 + 5 * 8] = 99;
        QCOMPARE(tagResult(area, 8), 99u);
    }

    // The notice is posted, never delivered inside WriteIntTag, and it comes after the status.
    void noticeIsQueued()
    {
        // Tag 1 is the command code, and 99 is no command, so it ends as BadReply. The counter is
        // bumped by hand because WriteIntTag bypasses issue().
        WriteIntTag(1, 99);
        ++m_issued;
        // No notice is visible right after the write, which shows the notice is posted rather than
        // delivered synchronously.
        QCOMPARE(m_rx->count(), 0);
        QTRY_COMPARE(m_rx->count(), 1);
        QCOMPARE(m_rx->statuses.at(0), LinkStatus::BadReply);
    }

    // init wrote the config but never connected, so every command fails as PortNotOpen and no port
    // name is reported.
    void beforeConnectPortNotOpen()
    {
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::PortNotOpen);
        QCOMPARE(run(UnitMap::SetAddress, UnitMap::SetAddressParam, 2048), LinkStatus::PortNotOpen);
        QCOMPARE(hub().openPort(), QString());
        checkOneNoticeEach();
    }

    // One row per command: the request on the wire and the result words against the unit.
    void commands_data()
    {
        // A pointer of -1 skips the SetAddress step, so the command runs with the window wherever
        // it stands.
        QTest::addColumn<int>("pointer"); // address set first, -1 none
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("p4");
        QTest::addColumn<int>("p5");
        QTest::addColumn<int>("p6");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<uint>("status");
        QTest::addColumn<QList<uint>>("words");

        // Expected words come from a separate SimUnit built from the same image, so they match
        // what the hub's demo unit serves.
        const UnitImage img = testImage();
        SimUnit unit(img);
        const QByteArray& mem = unit.memory();
        // The n words the rig expects at byte pointer p of that unit's memory.
        auto window = [&](int p, int n) { return rig::windowWords(mem, p, n); };
        const int ok = int(LinkStatus::Ok);

        // SetAddress writes 2 registers at 0x0010 (function 0x10, 4 bytes), low word first. 2048
        // goes out as 0800 0000, and 0x12345 in the next row as 2345 0001.
        QTest::newRow("set address 2048")
            << -1 << 5 << UnitMap::SetAddressParam << 2048 << 0
            << QByteArray::fromHex("10001000020408000000") << uint(ok) << QList<uint>{};
        QTest::newRow("set address above 64K, low word first")
            << -1 << 5 << UnitMap::SetAddressParam << 0x12345 << 0
            << QByteArray::fromHex("10001000020423450001") << uint(ok) << QList<uint>{};
        // A words read is one function 04 request at register 0x0010, with the word count as its
        // quantity.
        QTest::newRow("read 2 words at 2048")
            << 2048 << 3 << UnitMap::readWordsParam(2) << 0 << 0
            << QByteArray::fromHex("0400100002") << uint(ok) << window(2048, 2);
        QTest::newRow("read 5 words at an odd address")
            << 2049 << 3 << UnitMap::readWordsParam(5) << 0 << 0
            << QByteArray::fromHex("0400100005") << uint(ok) << window(2049, 5);
        // The pointer starts 3 bytes before the end of memory, so 9 words run past it. The unit
        // still answers Ok.
        QTest::newRow("read 9 words, past the end of memory")
            << int(mem.size() - 3) << 3 << UnitMap::readWordsParam(9) << 0 << 0
            << QByteArray::fromHex("0400100009") << uint(ok) << window(int(mem.size() - 3), 9);
        // Variables are single holding-register reads with function 03. Trip count is at 0x76,
        // fault count at 0x78 and trips since reset at 0x72, with values 3, 2 and 1234 from
        // testImage.
        QTest::newRow("variable: trip count")
            << -1 << 4 << UnitMap::readVariableParam(UnitMap::TripCount) << 0 << 0
            << QByteArray::fromHex("0300760001") << uint(ok) << QList<uint>{3};
        QTest::newRow("variable: fault count")
            << -1 << 4 << UnitMap::readVariableParam(UnitMap::FaultCount) << 0 << 0
            << QByteArray::fromHex("0300780001") << uint(ok) << QList<uint>{2};
        QTest::newRow("variable: trips since reset")
            << -1 << 4 << UnitMap::readVariableParam(UnitMap::TripsSinceReset) << 0 << 0
            << QByteArray::fromHex("0300720001") << uint(ok) << QList<uint>{1234};
        // A record read takes p4 = log (1 trips, 0 faults), p5 = index and p6 = size in bytes.
        // Trips start at register 0x1000 with 6 registers each, so index 2 is 0x1000 + 12 =
        // 0x100C.
        QTest::newRow("trip record 2")
            << -1 << 6 << 1 << 2 << 12 << QByteArray::fromHex("04100c0006") << uint(ok)
            << rig::recordWords(UnitImage::tripBytes(img.trips.at(2)));
        // Fault records start at 0x4000 with 9 registers (18 bytes) each, so index 1 is 0x4009.
        QTest::newRow("fault record 1")
            << -1 << 6 << 0 << 1 << 18 << QByteArray::fromHex("0440090009") << uint(ok)
            << rig::recordWords(UnitImage::faultBytes(img.faults.at(1)));
        // Index 10 is past the 3 trips but inside the log. Register 0x1000 + 60 = 0x103C reads as
        // zeros with status Ok.
        QTest::newRow("trip record past the count reads zeros")
            << -1 << 6 << 1 << 10 << 12 << QByteArray::fromHex("04103c0006") << uint(ok)
            << QList<uint>(6, 0);
        // Index 1600 maps to 0x1000 + 9600 = 0x3580. The unit rejects that register with exception
        // 2.
        QTest::newRow("trip record beyond the capacity: exception 2")
            << -1 << 6 << 1 << 1600 << 12 << QByteArray::fromHex("0435800006")
            << uint(LinkStatus::ExceptionBase + 2) << QList<uint>{};
        // Variable 300 is register 0x012C, which the unit does not serve.
        QTest::newRow("unserved variable: exception 2")
            << -1 << 4 << UnitMap::readVariableParam(300) << 0 << 0
            << QByteArray::fromHex("03012c0001") << uint(LinkStatus::ExceptionBase + 2)
            << QList<uint>{};
    }
    void commands()
    {
        QFETCH(int, pointer);
        QFETCH(int, code);
        QFETCH(int, p4);
        QFETCH(int, p5);
        QFETCH(int, p6);
        QFETCH(QByteArray, request);
        QFETCH(uint, status);
        QFETCH(QList<uint>, words);

        hub().setReadAhead(false); // one request a command, of its exact size (tst_readahead)
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        // openPort reports the name of the open port, and an empty string when none is open.
        QCOMPARE(hub().openPort(), QStringLiteral("DEMO"));
        if (pointer >= 0)
            QCOMPARE(run(UnitMap::SetAddress, UnitMap::SetAddressParam, pointer), LinkStatus::Ok);
        // Counted after the pointer was set, so the +1 below counts only this command's request.
        const int requests = hub().demoUnit()->requestCount();
        QCOMPARE(run(code, p4, p5, p6), status);
        // Compared as hex so a mismatch prints readable bytes.
        QCOMPARE(hub().lastRequest().toHex(), request.toHex());
        QCOMPARE(hub().demoUnit()->requestCount(), requests + 1);
        // Rows that fail list no words, so nothing beyond the status is checked for them.
        QCOMPARE(results(int(words.size())), words);
        checkOneNoticeEach();
    }

    // 0x12345 is split across two holding registers: 0x10 gets the low word 0x2345 and 0x11 the
    // high word 0x0001.
    void setAddressMovesThePointer()
    {
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::SetAddress, UnitMap::SetAddressParam, 0x12345), LinkStatus::Ok);
        QCOMPARE(hub().demoUnit()->holdingRegister(0x10), uint16_t(0x2345));
        QCOMPARE(hub().demoUnit()->holdingRegister(0x11), uint16_t(0x0001));
    }

    // Guarded parameters and unknown codes: status 3, a notice, nothing sent to the unit.
    void refusedCommands_data()
    {
        // These rows sit just outside what the command rows accept. Reads allow up to 9 words,
        // record sizes 12 and 18, and logs 0 and 1. Codes 0, 1, 7 and -1 are not commands (2 to 6
        // are used above).
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("p4");
        QTest::addColumn<int>("p5");
        QTest::addColumn<int>("p6");
        QTest::newRow("read 0 words") << 3 << 0x10 << 0 << 0;
        QTest::newRow("read 10 words") << 3 << UnitMap::readWordsParam(10) << 0 << 0;
        QTest::newRow("record size 14") << 6 << 1 << 0 << 14;
        QTest::newRow("record size 0") << 6 << 0 << 0 << 0;
        QTest::newRow("record of log 2") << 6 << 2 << 0 << 12;
        // At 9 registers a record, index 0x7FFFFFFF lies far outside any register address.
        QTest::newRow("record index beyond the address space") << 6 << 0 << 0x7FFFFFFF << 18;
        QTest::newRow("code 0") << 0 << 0 << 0 << 0;
        QTest::newRow("code 1") << 1 << 0 << 0 << 0;
        QTest::newRow("code 7") << 7 << 0 << 0 << 0;
        QTest::newRow("code -1") << -1 << 0 << 0 << 0;
    }
    void refusedCommands()
    {
        QFETCH(int, code);
        QFETCH(int, p4);
        QFETCH(int, p5);
        QFETCH(int, p6);
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        const int requests = hub().demoUnit()->requestCount();
        // The demo unit's request count stays the same, which shows the refusal happens before
        // anything is sent.
        QCOMPARE(run(code, p4, p5, p6), LinkStatus::BadReply);
        QCOMPARE(hub().demoUnit()->requestCount(), requests);
        checkOneNoticeEach();
    }

    // Faults of the unit: each command still ends with one notice and the right status, and
    // the link goes on working afterwards.
    void unitFaults_data()
    {
        // The plan column scripts the demo unit's misbehaviour. Sends is the request count the
        // unit saw, showing whether a failure was retried.
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("sends");
        QTest::addColumn<bool>("stillOpen");
        // Dropping every request gives one send plus one retry, then NoAnswer.
        FaultPlan p;
        p.dropEvery = 1;
        QTest::newRow("no answer: sent twice, status 1")
            << p << uint(LinkStatus::NoAnswer) << 2 << true;
        // Each row starts from an empty plan, so fields from the previous row do not carry over.
        p = {};
        p.dropNth = 1;
        QTest::newRow("first send lost, the second answered")
            << p << uint(LinkStatus::Ok) << 2 << true;
        p = {};
        p.exceptionEvery = 1;
        p.exceptionCode = 4;
        QTest::newRow("exception 4") << p << uint(LinkStatus::ExceptionBase + 4) << 1 << true;
        p = {};
        p.corruptEvery = 1;
        // A corrupt reply is not retried: one send and BadReply.
        QTest::newRow("malformed reply") << p << uint(LinkStatus::BadReply) << 1 << true;
        p = {};
        p.vanishNth = 1;
        QTest::newRow("port vanishes") << p << uint(LinkStatus::PortNotOpen) << 1 << false;
        p = {};
        // 400 ms is past the 200 ms timeout, so both sends time out. 50 ms in the last row is well
        // inside it.
        p.delayMs = Timeout * 2;
        QTest::newRow("answers too late") << p << uint(LinkStatus::NoAnswer) << 2 << true;
        p = {};
        p.delayMs = Timeout / 4;
        QTest::newRow("answers a little late") << p << uint(LinkStatus::Ok) << 1 << true;
    }
    void unitFaults()
    {
        QFETCH(FaultPlan, plan);
        QFETCH(uint, status);
        QFETCH(int, sends);
        QFETCH(bool, stillOpen);
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        SimUnit* unit = hub().demoUnit();
        // Requests already made by the connect, which the plan's request numbers must be offset
        // by.
        const int before = unit->requestCount();
        // Request numbers of the plan count from the unit's first request.
        if (plan.dropNth)
            plan.dropNth += before;
        if (plan.vanishNth)
            plan.vanishNth += before;
        // The plan applies to the next request the unit receives.
        unit->setFaultPlan(plan);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 status);
        // Sends shows whether the hub retried: 2 after a lost or late answer, 1 otherwise.
        QCOMPARE(unit->requestCount(), before + sends);
        // 3 is the trip count of testImage.
        if (status == LinkStatus::Ok)
            QCOMPARE(tagResult(AcquireTagArea(), 0), 3u);
        // The plan is cleared so the follow-up command sees a healthy unit.
        unit->setFaultPlan({});
        // On a link that stayed open, the follow-up reads the fault count, which is 2.
        if (stillOpen) {
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::FaultCount)),
                     LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), 2u);
        } else {
            // Closed; the next command opens the port again by itself.
            QCOMPARE(hub().openPort(), QString());
            // The follow-up runs on the closed link and still gets Ok, with openPort naming DEMO
            // again.
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::FaultCount)),
                     LinkStatus::Ok);
            QCOMPARE(tagResult(AcquireTagArea(), 0), 2u);
            QCOMPARE(hub().openPort(), QStringLiteral("DEMO"));
        }
        // Runs whichever branch was taken, so both the open and the reopened link get the
        // one-notice check.
        checkOneNoticeEach();
    }

    // A failed command leaves the result words of the last good one alone.
    void failureKeepsResults()
    {
        // The variable read leaves 1234 in result word 0.
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripsSinceReset)),
                 LinkStatus::Ok);
        FaultPlan p;
        p.corruptEvery = 1;
        hub().demoUnit()->setFaultPlan(p);
        // Trip record 0 with size 12. The corrupt reply fails it, and the words from the variable
        // read must survive.
        QCOMPARE(run(6, 1, 0, 12), LinkStatus::BadReply);
        QCOMPARE(results(2), (QList<uint>{1234, 0}));
    }

    // Commands written back to back (the program never does, a hostile sequence might): each
    // runs in turn with the parameters it was written with, each with its own notice.
    void commandsWrittenWhileBusy()
    {
        // Each request is delayed 50 ms, so the later writes arrive while the first command is
        // still running.
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        FaultPlan slow;
        slow.delayMs = Timeout / 4;
        hub().demoUnit()->setFaultPlan(slow);
        issue(UnitMap::SetAddress, UnitMap::SetAddressParam, 2049);
        issue(UnitMap::ReadWords, UnitMap::readWordsParam(3));
        // The connect mid-sequence re-reads the DEMO config, so the commands after it still find
        // the link open.
        issue(2); // a connect from a dialog
        issue(UnitMap::ReadVariable,
              UnitMap::readVariableParam(UnitMap::FaultsSinceReset)); // written last
        QTRY_COMPARE_WITH_TIMEOUT(m_rx->count(), m_issued, Wait);
        QCOMPARE(m_rx->statuses, (QList<uint32_t>(m_issued, LinkStatus::Ok)));
        // The last command was the faults-since-reset read at register 0x74, which returns 77.
        QCOMPARE(hub().lastRequest().toHex(), QByteArray("0300740001"));
        QCOMPARE(tagResult(AcquireTagArea(), 0), 77u);
        // The pointer written first is where the unit's window stands.
        QCOMPARE(hub().demoUnit()->holdingRegister(0x10), uint16_t(2049));
        checkOneNoticeEach();
    }

    // More commands than can wait: the surplus fails at once with its own notice.
    void queueOverflow()
    {
        // The 50 ms delay holds each request, so the 40 writes pile up faster than they are
        // served.
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        FaultPlan slow;
        slow.delayMs = Timeout / 4;
        hub().demoUnit()->setFaultPlan(slow);
        // Notices from the connect are skipped by taking only statuses after this index.
        const int before = m_rx->count();
        for (int i = 0; i < 40; ++i)
            issue(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount));
        QTRY_COMPARE_WITH_TIMEOUT(m_rx->count(), m_issued, Wait);
        // The one under way and the sixteen waiting are served, the rest refused at once.
        const QList<uint32_t> statuses = m_rx->statuses.mid(before);
        // 1 running + 16 waiting = 17 served, and 40 − 17 = 23 refused. The refusals are posted at
        // once, so they come before any served notice.
        QCOMPARE(statuses.mid(0, 23), (QList<uint32_t>(23, LinkStatus::BadReply)));
        QCOMPARE(statuses.mid(23), (QList<uint32_t>(17, LinkStatus::Ok)));
        checkOneNoticeEach();
    }

    void connectFailures_data()
    {
        // The "nothing listens" row gets its config built at run time below.
        QTest::addColumn<QByteArray>("config"); // empty: no file
        QTest::newRow("no tavin.xml") << QByteArray();
        QTest::newRow("serial port that does not exist") << configText("/nonexistent/ttyLVU0");
        QTest::newRow("slave address 0") << configText("127.0.0.1:1", "0");
        QTest::newRow("slave address 248") << configText("127.0.0.1:1", "248");
        QTest::newRow("speed not a number") << configText("/dev/null", "1", "fast");
        QTest::newRow("non-numeric use") << QByteArray("<port name=\"DEMO\" </port>\r\n"
                                                       "<ftdi_device use=\"x\" </ftdi_device>\r\n");
        QTest::newRow("nothing listens on the TCP port") << QByteArray();
    }
    void connectFailures()
    {
        QFETCH(QByteArray, config);
        const QString path = m_dir.filePath("tavin.xml");
        QFile::remove(path);
        // Binds a free local port and closes it right away. The config then names a port where
        // nothing listens.
        if (QByteArray(QTest::currentDataTag()).startsWith("nothing listens")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const QByteArray port = QByteArray::number(probe.serverPort());
            probe.close();
            config = configText("127.0.0.1:" + port);
        }
        // The file was removed above, so an empty config leaves no tavin.xml at all.
        if (!config.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(config);
        }
        // A failed connect leaves no open port, and a read after it also gets PortNotOpen.
        QCOMPARE(run(2), LinkStatus::PortNotOpen);
        QCOMPARE(hub().openPort(), QString());
        QCOMPARE(run(UnitMap::ReadWords, UnitMap::readWordsParam(2)), LinkStatus::PortNotOpen);
        checkOneNoticeEach();
    }

    // A connect closes what was open and re-reads tavin.xml.
    void reconnectSwitchesTransport()
    {
        // A failed connect also drops the DEMO link that was open, and a later DEMO connect
        // restores it.
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        QCOMPARE(connectTo("/nonexistent/ttyLVU1"), LinkStatus::PortNotOpen);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::PortNotOpen);
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::Ok);
    }

    // An address that routes nowhere: the connect fails within the timeout, or (where a
    // network proxy accepts every connection) the command finds no answer, or something that
    // is no Modbus frame. No hang.
    void hostThatDoesNotAnswer()
    {
        // The connect itself must end within the timeout, whatever the route does.
        const uint32_t connect = connectTo("10.255.255.1:502");
        if (connect == LinkStatus::Ok) {
            const uint32_t read =
                run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount));
            // A proxy may accept the connection and then return silence, a hang-up or bytes that
            // are not a reply. Each ends in one of these statuses.
            QVERIFY2(read == LinkStatus::NoAnswer || read == LinkStatus::PortNotOpen ||
                         read == LinkStatus::BadReply,
                     qPrintable(QString::number(read)));
        } else {
            QCOMPARE(connect, LinkStatus::PortNotOpen);
        }
        checkOneNoticeEach();
    }

    // Hand-made TCP peers: one that never answers, one that answers nonsense, one that hangs
    // up in the middle of a command (and again after every new connection), one whose frame
    // header has a length no frame can have.
    void tcpPeers_data()
    {
        // Frames counts requests the peer saw. Only the silent peer gets a retry, so 2; bad
        // replies, exceptions and hang-ups are not resent.
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("frames"); // request frames the peer received
        QTest::newRow("silent") << "silent" << uint(LinkStatus::NoAnswer) << 2;
        QTest::newRow("wrong function code") << "wrongfc" << uint(LinkStatus::BadReply) << 1;
        QTest::newRow("wrong byte count") << "shortcount" << uint(LinkStatus::BadReply) << 1;
        QTest::newRow("exception 3") << "exception" << uint(LinkStatus::ExceptionBase + 3) << 1;
        QTest::newRow("hangs up") << "hangup" << uint(LinkStatus::PortNotOpen) << 1;
        QTest::newRow("length field 0") << "zerolength" << uint(LinkStatus::BadReply) << 1;
        QTest::newRow("correct") << "correct" << uint(LinkStatus::Ok) << 1;
    }
    void tcpPeers()
    {
        QFETCH(QString, behaviour);
        QFETCH(uint, status);
        QFETCH(int, frames);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int received = 0;
        QTcpSocket* peer = nullptr;
        // Each new connection replaces peer. The read handler is bound to that socket, so a
        // reconnect after a hang-up is served the same way.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [&, peer] {
                // 12 bytes is the 7-byte header (transaction, protocol, length, unit) plus a
                // 5-byte read PDU. The loop handles several requests arriving in one read.
                while (peer->bytesAvailable() >= 12) {
                    const QByteArray adu = peer->read(12); // reads of one register: 12 bytes
                    ++received;
                    const QByteArray head = adu.left(4); // transaction and protocol id
                    auto answer = [&](const QByteArray& pdu) {
                        QByteArray out = head;
                        // Length is 0 then pdu size + 1, because the unit byte counts. The unit id
                        // is copied from byte 6 of the request.
                        out.append(char(0)).append(char(pdu.size() + 1)).append(adu.at(6));
                        peer->write(out + pdu);
                    };
                    // Only one branch answers correctly: 03 02 002A, which is 42. wrongfc answers
                    // with function 04, shortcount claims 4 bytes and sends 3, and the silent peer
                    // matches no branch and writes nothing.
                    if (behaviour == "wrongfc")
                        answer(QByteArray::fromHex("04020003"));
                    else if (behaviour == "shortcount")
                        answer(QByteArray::fromHex("0304000300"));
                    else if (behaviour == "exception")
                        answer(QByteArray::fromHex("8303"));
                    else if (behaviour == "correct")
                        answer(QByteArray::fromHex("0302002a"));
                    else if (behaviour == "hangup")
                        peer->disconnectFromHost();
                    else if (behaviour == "zerolength")
                        peer->write(head + QByteArray::fromHex("0000") + adu.mid(6, 1));
                }
            });
        });
        // The port text "host:port" makes linkTarget choose TCP.
        const QByteArray port = "127.0.0.1:" + QByteArray::number(server.serverPort());
        QCOMPARE(connectTo(port), LinkStatus::Ok);
        QCOMPARE(hub().openPort(), QString::fromLatin1(port));
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 status);
        QCOMPARE(received, frames);
        if (status == LinkStatus::Ok)
            QCOMPARE(tagResult(AcquireTagArea(), 0), 42u);
        // The hang-up closes the link only once the hub sees the disconnect, so the check polls
        // for it.
        if (behaviour == "hangup") {
            QTRY_COMPARE(hub().openPort(), QString());
            QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                     LinkStatus::PortNotOpen);
        }
        // The next connect starts afresh and works with a sound peer.
        behaviour = "correct";
        // behaviour is captured by reference, so the same server now answers correctly on the new
        // connection.
        QCOMPARE(connectTo(port), LinkStatus::Ok);
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::Ok);
        QCOMPARE(tagResult(AcquireTagArea(), 0), 42u);
        // m_issued counts every run here, so no command lacks a notice or has two.
        QCOMPARE(m_rx->count(), m_issued);
    }

    // Without a bound object the commands still run; a destroyed one is simply not notified.
    void noticeTargets()
    {
        // With no receiver bound, the connect written to tag 1 still runs, and commandsDone counts
        // it.
        BindNotifyWindow(nullptr);
        WriteIntTag(1, 2);
        QTRY_COMPARE(hub().commandsDone(), quint64(1));
        auto* gone = new NoticeTaker;
        BindNotifyWindow(gone);
        // The receiver is deleted before its notice is delivered. The command still completes, and
        // no notice reaches it.
        WriteIntTag(1, 99);
        delete gone;
        QTRY_COMPARE(hub().commandsDone(), quint64(2));
        BindNotifyWindow(m_rx);
        // The earlier connect opened DEMO, so this read is Ok. It is the only notice m_rx sees.
        QCOMPARE(run(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount)),
                 LinkStatus::Ok);
        QCOMPARE(m_rx->count(), 1);
    }

    // The demo unit is built from the image file, so it has the 3 trips of testImage.
    void demoUnitFollowsTheImage()
    {
        QCOMPARE(connectTo("DEMO"), LinkStatus::Ok);
        SimUnit* unit = hub().demoUnit();
        QVERIFY(unit);
        QCOMPARE(unit->image().trips.size(), 3);
        QVERIFY(!hub().demoLive());
        // A path to a missing file leaves no demo unit at once, and a connect then fails.
        hub().setDemoImage(m_dir.filePath("missing.json"));
        QCOMPARE(hub().demoUnit(), nullptr);
        QCOMPARE(run(2), LinkStatus::PortNotOpen);
        // An empty path selects the built-in plant, which has blocks of its own.
        hub().setDemoImage(QString()); // the built-in plant
        QCOMPARE(run(2), LinkStatus::Ok);
        QVERIFY(hub().demoUnit()->image().blocks.size() > 0);
    }

    // Each row pairs a request PDU with a reply PDU. A read of 2 words needs function 04, an even
    // byte count equal to 4 and exactly 4 bytes after it. An exception must be 0x80 | the
    // request's function followed by a code, and a write echo must repeat the address and
    // quantity.
    void parseResponse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<uint>("status");
        QTest::addColumn<int>("count");
        const QByteArray read2 = QByteArray::fromHex("0400100002");
        const QByteArray write = QByteArray::fromHex("10001000020408000000");
        QTest::newRow("two words")
            << read2 << QByteArray::fromHex("040412345678") << uint(LinkStatus::Ok) << 2;
        QTest::newRow("empty") << read2 << QByteArray() << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("function code only")
            << read2 << QByteArray::fromHex("04") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("byte count odd")
            << read2 << QByteArray::fromHex("0403123456") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("fewer words than asked")
            << read2 << QByteArray::fromHex("04021234") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("count says 4, 2 follow")
            << read2 << QByteArray::fromHex("04041234") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("trailing byte")
            << read2 << QByteArray::fromHex("04041234567800") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("other function")
            << read2 << QByteArray::fromHex("030412345678") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("exception 2")
            << read2 << QByteArray::fromHex("8402") << uint(LinkStatus::ExceptionBase + 2) << 0;
        QTest::newRow("exception without code")
            << read2 << QByteArray::fromHex("84") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("exception of another function")
            << read2 << QByteArray::fromHex("8302") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("write echo")
            << write << QByteArray::fromHex("1000100002") << uint(LinkStatus::Ok) << 0;
        QTest::newRow("write echo of another quantity")
            << write << QByteArray::fromHex("1000100003") << uint(LinkStatus::BadReply) << 0;
        QTest::newRow("write echo cut")
            << write << QByteArray::fromHex("10001000") << uint(LinkStatus::BadReply) << 0;
    }
    void parseResponse()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, response);
        QFETCH(uint, status);
        QFETCH(int, count);
        // Results are zeroed and the count starts at -1, so a parse that never sets it fails the
        // count check.
        uint16_t w[TagLayout::MaxResults]{};
        int n = -1;
        QCOMPARE(LinkPdu::parseResponse(request, response, w, TagLayout::MaxResults, &n), status);
        QCOMPARE(n, count);
        // Only the good read fills words, and it checks they come out as 0x1234 then 0x5678.
        if (count == 2) {
            QCOMPARE(w[0], uint16_t(0x1234));
            QCOMPARE(w[1], uint16_t(0x5678));
        }
    }

    // The port text decides the kind. DEMO gives Demo, host:port with a nonzero port gives Tcp
    // (including bracketed IPv6), and anything else gives Serial. Parity letters are accepted in
    // either case and empty means none; addresses 1 to 247 pass except for DEMO, which accepts 0.
    void linkTargets_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("parity");
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("parityOut");
        QTest::addColumn<int>("stopOut");
        const int N = QSerialPort::NoParity, E = QSerialPort::EvenParity,
                  O = QSerialPort::OddParity;
        const int S1 = QSerialPort::OneStop, S2 = QSerialPort::TwoStop;
        QTest::newRow("DEMO") << QByteArray("DEMO") << QByteArray("0") << QByteArray("N")
                              << QByteArray("2") << true << int(LinkTarget::Demo) << "DEMO" << N
                              << S2;
        QTest::newRow("COM3 even")
            << QByteArray("COM3") << QByteArray("1") << QByteArray("e") << QByteArray("1") << true
            << int(LinkTarget::Serial) << "COM3" << E << S1;
        QTest::newRow("ttyUSB0 odd")
            << QByteArray("ttyUSB0") << QByteArray("247") << QByteArray("o") << QByteArray("2")
            << true << int(LinkTarget::Serial) << "ttyUSB0" << O << S2;
        QTest::newRow("pty path, parity empty")
            << QByteArray("/tmp/x/a") << QByteArray("5") << QByteArray("") << QByteArray("2")
            << true << int(LinkTarget::Serial) << "/tmp/x/a" << N << S2;
        QTest::newRow("TCP") << QByteArray("127.0.0.1:1502") << QByteArray("1") << QByteArray("N")
                             << QByteArray("2") << true << int(LinkTarget::Tcp) << "127.0.0.1:1502"
                             << N << S2;
        QTest::newRow("TCP v6") << QByteArray("[::1]:502") << QByteArray("1") << QByteArray("N")
                                << QByteArray("2") << true << int(LinkTarget::Tcp) << "[::1]:502"
                                << N << S2;
        // A zero port does not make a TCP target, so the text is taken as a serial port name.
        QTest::newRow("port 0 is no TCP port")
            << QByteArray("host:0") << QByteArray("1") << QByteArray("N") << QByteArray("2") << true
            << int(LinkTarget::Serial) << "host:0" << N << S2;
        QTest::newRow("address 0") << QByteArray("COM1") << QByteArray("0") << QByteArray("N")
                                   << QByteArray("2") << false << 0 << "" << N << S2;
        QTest::newRow("address 248") << QByteArray("COM1") << QByteArray("248") << QByteArray("N")
                                     << QByteArray("2") << false << 0 << "" << N << S2;
        QTest::newRow("address text") << QByteArray("COM1") << QByteArray("one") << QByteArray("N")
                                      << QByteArray("2") << false << 0 << "" << N << S2;
        QTest::newRow("empty port") << QByteArray("") << QByteArray("1") << QByteArray("N")
                                    << QByteArray("2") << false << 0 << "" << N << S2;
    }
    void linkTargets()
    {
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, parity);
        QFETCH(QByteArray, stop);
        QFETCH(bool, ok);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, parityOut);
        QFETCH(int, stopOut);
        LinkSettings s{port, "9600", parity, stop, address, 1}; // FTDI on, none listed
        LinkTarget t;
        // Returns whether the settings form a usable target, and fills t only when they do.
        QCOMPARE(linkTarget(s, {}, &t), ok);
        if (!ok)
            return;
        QCOMPARE(int(t.kind), kind);
        QCOMPARE(t.displayName(), name);
        // Baud, parity, stop bits and address are checked only for serial targets.
        if (t.kind == LinkTarget::Serial) {
            QCOMPARE(t.baud, 9600);
            QCOMPARE(int(t.parity), parityOut);
            QCOMPARE(int(t.stopBits), stopOut);
            QCOMPARE(t.address, address.toInt());
        }
    }
};

// A core application without GUI runs the tests, so sockets, serial ports and the hub's queued
// notices get an event loop.
QTEST_GUILESS_MAIN(TestTagHub)
#include "tst_taghub.moc"
