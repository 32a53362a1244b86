// The simulated unit: the memory built from an image reads back (through Modbus PDUs, the
// way the download walks it) as the same image; every register kind answers as the link
// expects, with the Modbus exceptions; the fault plan; growing logs; the live unit.
#include "sim/ImageReadBack.h"
#include "sim/SimUnit.h"
#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitMap.h"
#include "unit/UnitText.h"

#include <QtTest>

// Each slot builds its own SimUnit and drives it only through handle(), the fault plan and the add
// methods, so no state is shared between tests.
class TestSimUnit : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void hostileBlockTotal();
    void oddAddresses();
    void registers_data();
    void registers();
    void faultPlan_data();
    void faultPlan();
    void droppedWriteIsNotApplied();
    void corruptReplies_data();
    void corruptReplies();
    void maxWindow_data();
    void maxWindow();
    void addRecords();
    void addAtCapacity_data();
    void addAtCapacity();
    void liveTripsNameRealSignals();
    void liveStartsAfterLogsRead();
};

namespace
{

// A load error stops the whole run through qFatal and prints the message from UnitImage::load.
UnitImage loadImage(const QString& path)
{
    QString error;
    const auto image = UnitImage::load(path, &error);
    if (!image)
        qFatal("%s", qPrintable(error));
    return *image;
}

// Spaces are removed before the hex is decoded, so "03 0076 0001" gives the five bytes 03 00 76 00
// 01.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A small unit: two blocks, three trips, two faults.
const char* const SmallImage = R"({
  "tripsSinceReset": 300, "faultsSinceReset": 7,
  "blocks": [
    {"number": 3, "type": 5, "name": "АБ", "inputs": ["Вх"], "outputs": []},
    {"number": 4, "type": 22, "name": "Шкаф", "inputs": [], "outputs": ["Сигнал"]}
  ],
  "trips": [
    {"block": 3, "signal": 2, "run": true, "date": "05.01.2014", "time": "09:05:07"},
    {"block": 4, "signal": 6, "run": false, "date": "06.02.2014", "time": "10:11:12"},
    {"block": 5, "signal": 4, "run": true, "date": "07.03.2014", "time": "13:14:15"}
  ],
  "faults": [
    {"block": 3, "code": "0x5002", "date": "08.04.2014", "time": "16:17:18"},
    {"block": 4, "code": "0xFF01", "date": "09.05.2014", "time": "19:20:21"}
  ]
})";

// The register expectations below come from this image: 300 trips since reset (0x012c), 7 faults
// since reset, 3 trips and 2 faults held. The name "small.json" is the one given to fromJson with
// the text.
UnitImage smallImage()
{
    QString error;
    const auto image = UnitImage::fromJson(SmallImage, QStringLiteral("small.json"), &error);
    if (!image)
        qFatal("%s", qPrintable(error));
    return *image;
}

// A Read Holding Registers PDU (function 3) for one register, with a big-endian address; for
// example, v = 0x76 gives 03 00 76 00 01.
QByteArray readVariable(int v)
{
    QByteArray p;
    p.append(char(3)).append(char(v >> 8)).append(char(v & 0xFF)).append(char(0)).append(char(1));
    return p;
}

// Read Input Registers: `quantity` registers from `start`.
QByteArray readInput(int start, int quantity)
{
    // Function 4 with a big-endian start and quantity; for example, (0x1000, 6) gives 04 10 00 00
    // 06.
    QByteArray p;
    p.append(char(4)).append(char(start >> 8)).append(char(start & 0xFF));
    p.append(char(quantity >> 8)).append(char(quantity & 0xFF));
    return p;
}

} // namespace

// The images come from the Qt resource tree, so the test does not depend on the working directory.
void TestSimUnit::roundTrip_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : {"plant", "empty", "full", "hostile-longtexts", "hostile-lists",
                             "hostile-blocknumbers", "hostile-entries", "hostile-counts"})
        QTest::newRow(name) << QStringLiteral(":/sim/images/%1.json").arg(QLatin1String(name));
}

// What the unit serves is what the image says: blocks, names, signal names, records, counts.
void TestSimUnit::roundTrip()
{
    QFETCH(QString, path);
    const UnitImage image = loadImage(path);
    SimUnit unit(image);
    QString error;
    // readImageBack gets its data only by sending PDUs to the unit, so each field compared below
    // has passed through the register map.
    const auto back = readImageBack(unit, &error);
    QVERIFY2(back, qPrintable(error));

    QCOMPARE(back->blocks.size(), image.blocks.size());
    for (int i = 0; i < image.blocks.size(); ++i) {
        const ImageBlock& a = image.blocks.at(i);
        const ImageBlock& b = back->blocks.at(i);
        QCOMPARE(b.number, a.number);
        QCOMPARE(b.type, a.type);
        QCOMPARE(b.nameBytes(), a.nameBytes());
        QCOMPARE(b.inputs, a.inputs);
        QCOMPARE(b.outputs, a.outputs);
    }
    QCOMPARE(back->reportedTripCount(), image.reportedTripCount());
    QCOMPARE(back->reportedFaultCount(), image.reportedFaultCount());
    QCOMPARE(back->tripsSinceReset, image.tripsSinceReset);
    QCOMPARE(back->faultsSinceReset, image.faultsSinceReset);
    // Records: the held ones as in the image, past them zeros, up to the capacity.
    for (int i = 0; i < back->trips.size(); ++i)
        QCOMPARE(UnitImage::tripBytes(back->trips.at(i)),
                 i < image.trips.size() ? UnitImage::tripBytes(image.trips.at(i))
                                        : QByteArray(12, '\0'));
    for (int i = 0; i < back->faults.size(); ++i)
        QCOMPARE(UnitImage::faultBytes(back->faults.at(i)),
                 i < image.faults.size() ? UnitImage::faultBytes(image.faults.at(i))
                                         : QByteArray(18, '\0'));
}

// A block total above the descriptors held: the directory reports it, and the extra slots
// lead to empty blocks numbered 0 rather than into other data.
void TestSimUnit::hostileBlockTotal()
{
    // Two totals, 200 and 201, each above the descriptors the image holds.
    for (int total : {200, 201}) {
        const UnitImage image =
            loadImage(QStringLiteral(":/sim/images/hostile-blocktotal%1.json").arg(total));
        SimUnit unit(image);
        QString error;
        const auto back = readImageBack(unit, &error);
        QVERIFY2(back, qPrintable(error));
        // The block count read back is the reported total, not the number of descriptors held.
        QCOMPARE(back->blocks.size(), total);
        for (int i = 0; i < image.blocks.size(); ++i)
            QCOMPARE(back->blocks.at(i).nameBytes(), image.blocks.at(i).nameBytes());
        // Every slot past the held descriptors must decode to an all-empty block.
        for (int i = int(image.blocks.size()); i < total; ++i) {
            const ImageBlock& b = back->blocks.at(i);
            QVERIFY(b.number == 0 && b.type == 0 && b.name.isEmpty() && b.inputs.isEmpty() &&
                    b.outputs.isEmpty());
        }
    }
}

// The download must cope with odd addresses: the memory has them at every level.
void TestSimUnit::oddAddresses()
{
    for (const char* name : {"plant", "full"}) {
        SimUnit unit(loadImage(QStringLiteral(":/sim/images/%1.json").arg(QLatin1String(name))));
        const QByteArray& m = unit.memory();
        // Memory words are little-endian: the byte at a is the low byte and the byte at a + 1 the
        // high byte. u32 puts the low word first.
        auto u16 = [&](qint64 a) { return uint8_t(m[a]) | uint8_t(m[a + 1]) << 8; };
        auto u32 = [&](qint64 a) { return uint32_t(u16(a)) | uint32_t(u16(a + 2)) << 16; };
        // The table address is read from the directory, then each table entry points to a
        // descriptor whose name address is a 32-bit value 2 bytes in.
        const int table = u16(UnitImage::DirectoryAddress);
        QVERIFY(table % 2 == 1);
        QSet<int> descParity, textParity;
        bool highText = false;
        // Each block takes one 4-byte entry plus one per continuation. For example, a type with 2
        // continuations moves slot on by 12.
        int slot = table;
        for (const ImageBlock& b : unit.image().blocks) {
            const uint32_t d = u16(slot);
            descParity.insert(int(d % 2));
            const uint32_t nameAt = u32(d + 2);
            textParity.insert(int(nameAt % 2));
            highText = highText || nameAt > 0xFFFF;
            slot += 4 * (1 + ContinuationCount(b.type));
        }
        // Both even and odd addresses must occur among the descriptors and among the texts, so
        // each parity is exercised.
        QCOMPARE(descParity.size(), 2);
        QCOMPARE(textParity.size(), 2);
        if (QByteArray(name) == "full")
            QVERIFY(highText); // texts above 64 KiB: the high word of an address counts
    }
}

void TestSimUnit::registers_data()
{
    QTest::addColumn<QByteArray>("before"); // a request sent first (empty: none)
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray none;
    // Variables.
    QTest::newRow("trips since reset") << none << hex("03 0072 0001") << hex("03 02 012c");
    QTest::newRow("faults since reset") << none << hex("03 0074 0001") << hex("03 02 0007");
    QTest::newRow("trip count") << none << hex("03 0076 0001") << hex("03 02 0003");
    QTest::newRow("fault count") << none << hex("03 0078 0001") << hex("03 02 0002");
    // 0x73 lies between two served variables, so it gets exception 2.
    QTest::newRow("variable 115: no such register") << none << hex("03 0073 0001") << hex("83 02");
    // 0x72 through 0x78 covers unserved registers such as 0x73, so the whole read is refused.
    QTest::newRow("the variables' span crosses unserved registers")
        << none << hex("03 0072 0007") << hex("83 02");
    // A read may ask for 1 to 125 registers; 0, 126 or a truncated PDU gets exception 3.
    QTest::newRow("holding quantity 0") << none << hex("03 0076 0000") << hex("83 03");
    QTest::newRow("holding quantity 126") << none << hex("03 0076 007e") << hex("83 03");
    QTest::newRow("holding request too short") << none << hex("03 0076 00") << hex("83 03");
    // The memory pointer and the window.
    QTest::newRow("pointer written and read back")
        << hex("10 0010 0002 04 0801 0002") << hex("03 0010 0002") << hex("03 04 0801 0002");
    QTest::newRow("write answers with start and quantity")
        << none << hex("10 0010 0002 04 0800 0000") << hex("10 0010 0002");
    QTest::newRow("high word alone")
        << hex("10 0011 0001 02 0003") << hex("03 0010 0002") << hex("03 04 0000 0003");
    // Input registers from 0x10 read memory at the pointer. At 0x0800 the three words are 0807
    // 0000 0002.
    QTest::newRow("directory through the window")
        << hex("10 0010 0002 04 0800 0000") << hex("04 0010 0003") << hex("04 06 0807 0000 0002");
    // At 0x0801 the words are shifted by one byte. The memory bytes 07 08 00 00 02 00 give 0008
    // and 0200 when each word takes its low byte from the lower address.
    QTest::newRow("window at an odd address")
        << hex("10 0010 0002 04 0801 0000") << hex("04 0010 0002") << hex("04 04 0008 0200");
    // Low word 0000 and high word 00ff put the pointer at 0x00ff0000, past the memory, where reads
    // give zeros.
    QTest::newRow("window past the end of memory reads 0")
        << hex("10 0010 0002 04 0000 00ff") << hex("04 0010 0002") << hex("04 04 0000 0000");
    // The window runs from 0x10 to 0x8c. Reading 125 registers from 0x11 would end at 0x8d, so the
    // read is refused.
    QTest::newRow("window of 125 registers ends at 0x8c")
        << none << hex("04 0011 007d") << hex("84 02");
    // A write at 0x11 for two registers reaches 0x12, past the pointer's two registers.
    QTest::newRow("write past the pointer")
        << none << hex("10 0011 0002 04 0000 0000") << hex("90 02");
    QTest::newRow("write a variable") << none << hex("10 0076 0001 02 0000") << hex("90 02");
    // Two registers need a byte count of 4; 3 is refused with exception 3.
    QTest::newRow("write byte count wrong")
        << none << hex("10 0010 0002 03 0000 00") << hex("90 03");
    // 124 registers is over the limit for a write-multiple request (123 in Modbus), so the write
    // gets exception 3.
    QTest::newRow("write quantity 124") << none << hex("10 0010 007c f8") << hex("90 03");
    // Records.
    QTest::newRow("trip record 0")
        << none << hex("04 1000 0006") << hex("04 0c 0300 0201 0000 0705 0905 010e");
    // 0x100c is record 2, which reads block 5, signal 4, and 13:14:15 on 07.03.2014.
    QTest::newRow("trip record 2")
        << none << hex("04 100c 0006") << hex("04 0c 0500 0401 0000 0f0e 0d07 030e");
    // 0x1012 is record 3, past the 3 held trips, so it reads zeros.
    QTest::newRow("trip record past the count: zeros")
        << none << hex("04 1012 0006") << hex("04 0c 000000000000000000000000");
    // 0x1000 + 6 * 1599 = 0x357a, the last trip slot.
    QTest::newRow("last trip record 1599")
        << none << hex("04 357a 0006") << hex("04 0c 000000000000000000000000");
    QTest::newRow("trip record 1600") << none << hex("04 3580 0006") << hex("84 02");
    // Six registers from 0x357d would end at 0x3582, past the end of the trips at 0x357f.
    QTest::newRow("read across the end of the trips")
        << none << hex("04 357d 0006") << hex("84 02");
    // Fault record i starts at 0x4000 + 9 * i. The code 0x5002 is sent as 02 50, and the time
    // reads 16:17:18 on 08.04.2014.
    QTest::newRow("fault record 0 (code 0x5002 low byte first)")
        << none << hex("04 4000 0009") << hex("04 12 0300 0250 0000 0000 0000 0000 1211 1008 040e");
    // 0x4000 + 9 * 519 = 0x523f; the next slot, 0x5248, is out of range.
    QTest::newRow("last fault record 519")
        << none << hex("04 523f 0009") << hex("04 12 000000000000000000000000000000000000");
    QTest::newRow("fault record 520") << none << hex("04 5248 0009") << hex("84 02");
    QTest::newRow("input register 0") << none << hex("04 0000 0001") << hex("84 02");
    QTest::newRow("input quantity 0") << none << hex("04 1000 0000") << hex("84 03");
    // Functions.
    QTest::newRow("read coils: no such function") << none << hex("01 0000 0001") << hex("81 01");
    QTest::newRow("write single register: no such function")
        << none << hex("06 0010 0800") << hex("86 01");
}

void TestSimUnit::registers()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimUnit unit(smallImage());
    // The setup request must itself get a normal reply, or the state the case expects is not
    // there.
    if (!before.isEmpty())
        QCOMPARE(unit.handle(before).kind, SimReply::Normal);
    const SimReply r = unit.handle(request);
    QCOMPARE(r.kind, SimReply::Normal);
    QCOMPARE(r.pdu.toHex(' '), reply.toHex(' '));
}

void TestSimUnit::faultPlan_data()
{
    // An Nth rule hits only that request, counted from 1; an Every rule with k hits requests k,
    // 2k, and so on.
    QTest::addColumn<FaultPlan>("plan");
    QTest::addColumn<QString>(
        "kinds"); // per request: N normal, D none, E exception, C corrupt, V vanish
    FaultPlan p;
    p.dropNth = 2;
    QTest::newRow("drop the 2nd") << p << "NDNNNN";
    p = {};
    p.dropEvery = 3;
    QTest::newRow("drop every 3rd") << p << "NNDNND";
    p = {};
    p.exceptionNth = 1;
    QTest::newRow("exception to the 1st") << p << "ENNNNN";
    p = {};
    p.exceptionEvery = 2;
    QTest::newRow("exception to every 2nd") << p << "NENENE";
    p = {};
    p.corruptNth = 4;
    QTest::newRow("corrupt the 4th") << p << "NNNCNN";
    p = {};
    p.corruptEvery = 5;
    QTest::newRow("corrupt every 5th") << p << "NNNNCN";
    p = {};
    p.vanishNth = 3;
    QTest::newRow("vanish at the 3rd") << p << "NNVNNN";
    p = {};
    p.dropNth = 2;
    p.exceptionNth = 2;
    p.corruptNth = 2;
    // When all three rules pick request 2, only the drop applies.
    QTest::newRow("a drop wins over the others") << p << "NDNNNN";
}

void TestSimUnit::faultPlan()
{
    QFETCH(FaultPlan, plan);
    QFETCH(QString, kinds);
    SimUnit unit(smallImage());
    // The delay and the exception code are set in every row, so they are checked on every reply.
    plan.delayMs = 25;
    plan.exceptionCode = 6;
    unit.setFaultPlan(plan);
    QCOMPARE(unit.faultPlan().delayMs, 25);
    for (int i = 0; i < kinds.size(); ++i) {
        const SimReply r = unit.handle(readVariable(UnitMap::TripCount));
        // Dropped and vanished requests are counted too.
        QCOMPARE(unit.requestCount(), i + 1);
        QCOMPARE(r.delayMs, 25);
        switch (kinds.at(i).toLatin1()) {
        case 'N':
            QCOMPARE(r.kind, SimReply::Normal);
            QCOMPARE(r.pdu, hex("03 02 0003"));
            break;
        case 'D':
            QCOMPARE(r.kind, SimReply::NoReply);
            break;
        case 'E':
            QCOMPARE(r.kind, SimReply::Normal);
            // An injected exception is a normal reply whose PDU carries the exception, here code
            // 6.
            QCOMPARE(r.pdu, hex("83 06"));
            break;
        case 'C':
            QCOMPARE(r.kind, SimReply::Corrupt);
            QVERIFY(r.pdu != hex("03 02 0003"));
            break;
        case 'V':
            QCOMPARE(r.kind, SimReply::Vanish);
            break;
        }
    }
}

// A lost request does nothing: the pointer keeps its value.
void TestSimUnit::droppedWriteIsNotApplied()
{
    SimUnit unit(smallImage());
    FaultPlan plan;
    plan.dropNth = 2;
    unit.setFaultPlan(plan);
    unit.handle(hex("10 0010 0002 04 0800 0000"));
    // The second write, which would set the pointer to 0x1234, is the dropped one.
    QCOMPARE(unit.handle(hex("10 0010 0002 04 1234 0000")).kind, SimReply::NoReply);
    QCOMPARE(unit.memoryPointer(), 0x0800u);
}

void TestSimUnit::corruptReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("start"); // how the reply starts
    QTest::addColumn<int>("size");
    // A malformed reply frames well but does not answer the request.
    QTest::newRow("one variable: two registers")
        << hex("03 0076 0001") << hex("03 04 0003 0000") << 6;
    // 125 were asked for, but f8 is 248 bytes, or 124 registers. The function code and byte count
    // add 2, giving 250.
    QTest::newRow("125 registers: 124") << hex("04 1000 007d") << hex("04 f8 0300 0201") << 250;
    QTest::newRow("write: wrong quantity")
        << hex("10 0010 0002 04 0800 0000") << hex("10 0010 0003") << 5;
    // The reply is cut to the function byte alone.
    QTest::newRow("exception without its code") << hex("03 0000 0001") << hex("83") << 1;
}

void TestSimUnit::corruptReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, start);
    QFETCH(int, size);
    SimUnit unit(smallImage());
    FaultPlan plan;
    // corruptEvery = 1 makes every request the corrupted one.
    plan.corruptEvery = 1;
    unit.setFaultPlan(plan);
    const SimReply r = unit.handle(request);
    QCOMPARE(r.kind, SimReply::Corrupt);
    QCOMPARE(r.pdu.left(start.size()).toHex(' '), start.toHex(' '));
    QCOMPARE(r.pdu.size(), size);
}

// A unit that refuses larger reads: more than maxWindow registers of the window or of the
// logs get exception 2, one whole record is always served, and nothing else changes.
void TestSimUnit::maxWindow_data()
{
    // 0x1006 and 0x4009 are the starts of trip record 1 and fault record 1. A whole record, 6 or 9
    // registers, is served even with a limit of 5.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("served");
    QTest::newRow("window, 5 registers") << hex("04 0010 0005") << true;
    QTest::newRow("window, 6 registers") << hex("04 0010 0006") << false;
    QTest::newRow("window, 125 registers") << hex("04 0010 007d") << false;
    QTest::newRow("one trip") << hex("04 1006 0006") << true;
    QTest::newRow("two trips") << hex("04 1006 000c") << false;
    QTest::newRow("one fault") << hex("04 4009 0009") << true;
    QTest::newRow("one fault and more") << hex("04 4009 000a") << false;
    QTest::newRow("a variable") << readVariable(UnitMap::TripCount) << true;
    QTest::newRow("the pointer") << hex("10 0010 0002 04 0800 0000") << true;
}

void TestSimUnit::maxWindow()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, served);
    SimUnit unit(smallImage());
    FaultPlan plan;
    plan.maxWindow = 5;
    unit.setFaultPlan(plan);
    const SimReply r = unit.handle(request);
    // A refusal is still a normal reply, carrying exception 2 for function 4.
    QCOMPARE(r.kind, SimReply::Normal);
    if (served)
        QCOMPARE(uint8_t(r.pdu.at(0)), uint8_t(request.at(0)));
    else
        QCOMPARE(r.pdu.toHex(' '), hex("84 02").toHex(' '));
}

void TestSimUnit::addRecords()
{
    SimUnit unit(smallImage());
    ImageTrip t;
    t.block = 4;
    t.signal = 7;
    t.run = true;
    t.day = 31;
    ImageFault f;
    f.block = 3;
    f.code = 0xFF03;
    unit.addTrip(t);
    unit.addFault(f);
    // Each add raises the held count by one: 3 to 4 trips and 2 to 3 faults.
    QCOMPARE(unit.tripCount(), 4);
    QCOMPARE(unit.faultCount(), 3);
    QCOMPARE(unit.handle(readVariable(UnitMap::TripCount)).pdu, hex("03 02 0004"));
    QCOMPARE(unit.handle(readVariable(UnitMap::FaultCount)).pdu, hex("03 02 0003"));
    // The since-reset counts rise too: 300 to 301 (0x012d) and 7 to 8.
    QCOMPARE(unit.handle(readVariable(UnitMap::TripsSinceReset)).pdu, hex("03 02 012d"));
    QCOMPARE(unit.handle(readVariable(UnitMap::FaultsSinceReset)).pdu, hex("03 02 0008"));
    // 0x1012 is trip record 3 and 0x4012 fault record 2, the slots just added. mid(2) drops the
    // function code and byte count.
    QCOMPARE(unit.handle(hex("04 1012 0006")).pdu.mid(2), UnitImage::tripBytes(t));
    QCOMPARE(unit.handle(hex("04 4012 0009")).pdu.mid(2), UnitImage::faultBytes(f));
    QCOMPARE(unit.image().trips.size(), 4);
    QCOMPARE(unit.image().faults.size(), 3);
}

// A full log keeps its count at the capacity and still counts events since reset (up to
// 65535, never wrapping to 0). Shifting (the default), the oldest record drops out, the others
// move down one index and the new one is the last, in the registers and in the image alike;
// stopping, the new record is not kept.
void TestSimUnit::addAtCapacity_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("added");
    QTest::newRow("shift, one") << false << 1;
    QTest::newRow("shift, three") << false << 3;
    QTest::newRow("stop, one") << true << 1;
    QTest::newRow("stop, three") << true << 3;
}

void TestSimUnit::addAtCapacity()
{
    QFETCH(bool, stop);
    QFETCH(int, added);
    UnitImage image = loadImage(QStringLiteral(":/sim/images/full.json"));
    // 65534 means one added fault reaches 65535, and three check that the count stays there.
    image.faultsSinceReset = 65534;
    SimUnit unit(image);
    QCOMPARE(unit.fullLog(), SimUnit::FullLog::Shift);
    if (stop)
        unit.setFullLog(SimUnit::FullLog::Stop);
    auto trip = [&unit](int i) {
        return unit
            .handle(
                readInput(UnitMap::TripBase + UnitMap::TripRegisters * i, UnitMap::TripRegisters))
            .pdu.mid(2);
    };
    auto fault = [&unit](int i) {
        return unit
            .handle(readInput(UnitMap::FaultBase + UnitMap::FaultRegisters * i,
                              UnitMap::FaultRegisters))
            .pdu.mid(2);
    };
    QList<QByteArray> trips, faults;
    // Every record is read before any is added, and the lists are then updated as the expected
    // model.
    for (int i = 0; i < TripCapacity; ++i)
        trips << trip(i);
    for (int i = 0; i < FaultCapacity; ++i)
        faults << fault(i);
    for (int n = 0; n < added; ++n) {
        ImageTrip t;
        t.block = 1;
        t.signal = 2;
        t.second = n;
        t.year = 20;
        ImageFault f;
        f.block = 1;
        f.code = 0xFF01;
        f.second = n;
        f.year = 20;
        unit.addTrip(t);
        unit.addFault(f);
        // Shifting drops the oldest record and appends the new one. Stopping leaves the expected
        // lists unchanged.
        if (!stop) {
            trips.removeFirst();
            trips << UnitImage::tripBytes(t);
            faults.removeFirst();
            faults << UnitImage::faultBytes(f);
        }
    }
    QCOMPARE(unit.tripCount(), TripCapacity);
    QCOMPARE(unit.faultCount(), FaultCapacity);
    for (int i = 0; i < TripCapacity; ++i)
        QCOMPARE(trip(i), trips[i]);
    for (int i = 0; i < FaultCapacity; ++i)
        QCOMPARE(fault(i), faults[i]);
    QCOMPARE(unit.image().trips.size(), TripCapacity);
    QCOMPARE(UnitImage::tripBytes(unit.image().trips.first()), trips.first());
    QCOMPARE(UnitImage::tripBytes(unit.image().trips.last()), trips.last());
    QCOMPARE(UnitImage::faultBytes(unit.image().faults.last()), faults.last());
    // The trip count since reset is also checked at 65535.
    QCOMPARE(unit.holdingRegister(UnitMap::TripsSinceReset),
             uint16_t(65535)); // saturates, never wraps to 0
    QCOMPARE(unit.holdingRegister(UnitMap::FaultsSinceReset), uint16_t(65535));
    QCOMPARE(unit.image().faultsSinceReset, 65535u);
}

// Live records name a signal the download keeps (within 6 inputs / 20 outputs of the head
// entry, continuation depth counted) and carry the current time.
void TestSimUnit::liveTripsNameRealSignals()
{
    const UnitImage plant = loadImage(QStringLiteral(":/sim/images/plant.json"));
    SimUnit unit(plant);
    QSet<int> depths;
    for (int i = 0; i < 300; ++i)
        QVERIFY(unit.addLiveTrip());
    for (int i = 0; i < 50; ++i)
        QVERIFY(unit.addLiveFault());
    const QList<ImageTrip>& trips = unit.image().trips;
    QCOMPARE(trips.size(), plant.trips.size() + 300);
    for (int i = int(plant.trips.size()); i < trips.size(); ++i) {
        const ImageTrip& t = trips.at(i);
        const ImageBlock* head = nullptr;
        int depth = 0;
        // A block with c continuations covers the numbers number through number + c. For example,
        // block 10 with 2 continuations covers 10, 11 and 12, and the trip's depth is its offset
        // from the head.
        for (const ImageBlock& b : plant.blocks)
            if (t.block >= b.number && t.block <= b.number + ContinuationCount(b.type)) {
                head = &b;
                depth = t.block - b.number;
            }
        QVERIFY(head);
        depths.insert(depth);
        // Signals 2 to 5 name inputs and 6 and up name outputs; each continuation level adds 2 to
        // the index. For example, depth 1 with signal 3 gives input index 3.
        if (t.signal < 6) {
            QVERIFY(t.signal >= 2);
            QVERIFY(2 * depth + t.signal - 2 < std::min<int>(int(head->inputs.size()), InputNames));
        } else {
            QVERIFY(2 * depth + t.signal - 6 <
                    std::min<int>(int(head->outputs.size()), OutputNames));
        }
        // The year is kept as two digits from 2000, taken from the current date.
        QCOMPARE(t.year, QDate::currentDate().year() - 2000);
    }
    QVERIFY(depths.size() > 1); // continuation entries are used too
    for (int i = int(plant.faults.size()); i < unit.image().faults.size(); ++i) {
        const ImageFault& f = unit.image().faults.at(i);
        // For codes up to 0x5003, the low byte names an input of the fault's block, so it must be
        // below the block's input count.
        if (f.code <= 0x5003) {
            const auto it = std::find_if(plant.blocks.begin(), plant.blocks.end(),
                                         [&](const ImageBlock& b) { return b.number == f.block; });
            QVERIFY(it != plant.blocks.end());
            QVERIFY((f.code & 0xFF) < it->inputs.size());
        }
    }
    // A unit without named signals adds nothing.
    SimUnit empty(loadImage(QStringLiteral(":/sim/images/empty.json")));
    QVERIFY(!empty.addLiveTrip());
    QVERIFY(!empty.addLiveFault());
    QCOMPARE(empty.tripCount(), 0);
}

// Live: nothing is added until a download has read the fault count, then trips arrive.
void TestSimUnit::liveStartsAfterLogsRead()
{
    SimUnit unit(smallImage());
    unit.setLive(true, 5);
    QVERIFY(unit.isLive());
    QVERIFY(!unit.logsRead());
    // Reading only the trip count does not count as a download having read the logs.
    unit.handle(readVariable(UnitMap::TripCount));
    QVERIFY(!unit.logsRead());
    QCOMPARE(unit.tripCount(), 3);
    unit.handle(readVariable(UnitMap::FaultCount));
    QVERIFY(unit.logsRead());
    // QTRY_VERIFY runs the event loop while it waits, and live trips are added during that wait:
    // the 3 held plus at least 2 more.
    QTRY_VERIFY(unit.tripCount() >= 5);
    unit.setLive(false);
    QVERIFY(!unit.isLive());
}

QTEST_GUILESS_MAIN(TestSimUnit)
#include "tst_simunit.moc"
