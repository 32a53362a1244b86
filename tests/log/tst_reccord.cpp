// Record decoding and table filling: records to rows in both languages, the shape of a
// finished grid, the time filter on refills, the trip filler and its hand-over to the end of
// the download, and hostile counts and positions.
#include "link/Download.h"
#include "link/LvuCore.h"
#include "unit/RecordText.h"
#include "unit/UnitText.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace
{
using Bytes = QByteArray;

// Six time bytes: Second, Minute, Hour, Day, Month, Year.
Bytes stamp(int second, int minute, int hour, int day, int month, int year)
{
    // The bytes follow the decoder's order, second first and year last. Each field is one byte, so
    // values up to 255 pass through unchanged for the tests of wide fields.
    const char b[6] = {char(second), char(minute), char(hour), char(day), char(month), char(year)};
    return Bytes(b, 6);
}

// Builds a trip record. Byte 0 is the block number, byte 2 the signal position, byte 3 the flags,
// and bytes 6..11 the time stamp. The other bytes hold 0xEE, so a decoder that read them would
// change the expected text.
TripRecord trip(int block, int signal, int flags, const Bytes& time = stamp(0, 5, 9, 5, 1, 14))
{
    TripRecord r;
    r.bytes[0] = uint8_t(block);
    r.bytes[1] = 0xEE; // not interpreted
    r.bytes[2] = uint8_t(signal);
    r.bytes[3] = uint8_t(flags);
    r.bytes[4] = r.bytes[5] = 0xEE;
    for (int i = 0; i < 6; ++i)
        r.bytes[size_t(6 + i)] = uint8_t(time.at(i));
    return r;
}

// Builds a fault record. Byte 0 is the block number, bytes 2 and 3 the 16-bit code with the low
// byte first, and bytes 12..17 the time stamp. For example, code 0x5002 is stored as 0x02 then
// 0x50.
FaultRecord fault(int block, int code, const Bytes& time = stamp(0, 5, 9, 5, 1, 14))
{
    FaultRecord r;
    r.bytes.fill(0xEE); // bytes 1 and 4..11 are not interpreted
    r.bytes[0] = uint8_t(block);
    r.bytes[2] = uint8_t(code & 0xFF);
    r.bytes[3] = uint8_t(code >> 8);
    for (int i = 0; i < 6; ++i)
        r.bytes[size_t(12 + i)] = uint8_t(time.at(i));
    return r;
}

// The names the test unit reports (Cyrillic, so they travel as Windows-1251 bytes).
QString inputName(const QString& block, int i)
{
    // Each head entry gets InputNames input names and OutputNames output names built from its own
    // name, so an expected cell shows exactly which slot the decoder picked.
    return block + QStringLiteral(" вх") + QString::number(i);
}
QString outputName(const QString& block, int i)
{
    return block + QStringLiteral(" вых") + QString::number(i);
}

// Writes a head entry at the given slot and points BlockIndex from the block number to that slot.
// It then fills ContinuationCount(type) entries after it with consecutive numbers,
// ContinuationType and no names, so a record of such a number must take its names from the head.
void addBlock(LogStore& s, int position, int number, int type, const QString& name)
{
    BlockRecord& b = s.Blocks[size_t(position)];
    b.Number = uint8_t(number);
    b.Type = uint8_t(type);
    b.Name = toUnit(name);
    for (int i = 0; i < InputNames; ++i)
        b.Inputs[size_t(i)] = toUnit(inputName(name, i));
    for (int i = 0; i < OutputNames; ++i)
        b.Outputs[size_t(i)] = toUnit(outputName(name, i));
    s.BlockIndex[size_t(number)] = uint8_t(position);
    // k starts at 1 because the slot at position itself holds the head. For type 22 at slot 2 this
    // writes slots 3 and 4 for numbers 21 and 22.
    for (int k = 1; k <= ContinuationCount(type); ++k) {
        BlockRecord& c = s.Blocks[size_t(position + k)];
        c = BlockRecord{};
        c.Number = uint8_t(number + k);
        c.Type = ContinuationType;
        s.BlockIndex[size_t(number + k)] = uint8_t(position + k);
    }
}

// Block 10 type 18 (10, 11); block 20 type 22 (20..22); block 30 type 23 (30..39); block 17
// of a type without continuation entries. Block 50 and everything above 111 are unknown.
const QString Pump = QStringLiteral("Насос");
const QString Valve = QStringLiteral("Задвижка");
const QString Fan = QStringLiteral("Вентилятор");
const QString Lamp = QStringLiteral("Лампа");

void addTestBlocks(LogStore& s)
{
    // The slots keep continuation entries from overlapping: Pump takes slots 0..1, Valve 2..4 and
    // Fan 5..14, and Lamp sits at 15, right after Fan's last entry.
    addBlock(s, 0, 10, 18, Pump);
    addBlock(s, 2, 20, 22, Valve);
    addBlock(s, 5, 30, 23, Fan);
    addBlock(s, 15, 17, 5, Lamp);
}

QStringList rowOf(const LogTable& t, int row)
{
    return {t.cell(0, row), t.cell(1, row), t.cell(2, row), t.cell(3, row)};
}

// A blank cell holds a single space, not an empty string. Any row from the given one to the end
// that holds other text makes this false.
bool rowsBlankFrom(const LogTable& t, int from)
{
    for (int r = from; r < t.RowCount(); ++r)
        if (rowOf(t, r) != QStringList(4, QStringLiteral(" ")))
            return false;
    return true;
}
} // namespace

// Each test slot runs against its own LvuCore; store() reaches the record arrays and the row and
// fill counters that the decoders share with the tables.
class TestReccord : public QObject
{
    Q_OBJECT
    std::unique_ptr<LvuCore> core;
    LogStore& store() { return core->Store; }

private Q_SLOTS:
    // Each test function and each data row starts from a fresh core that holds only the test
    // blocks, so counts, rows and fill positions begin from the core's own initial values.
    void init()
    {
        core = std::make_unique<LvuCore>();
        addTestBlocks(core->Store);
    }
    void cleanup() { core.reset(); }

    void decodeTrip_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("flags");
        QTest::addColumn<Bytes>("time");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("cells");

        const Bytes t0 = stamp(0, 5, 9, 5, 1, 14);
        // Every row made here expects a written record. Column 3 follows bit 0 of flags, and the
        // date and clock default to 05.01.2014 09:05:00, the default stamp.
        auto row = [](const char* name, int block, int signal, int flags, int lang,
                      const QString& text, const Bytes& time = stamp(0, 5, 9, 5, 1, 14),
                      const QString& date = QStringLiteral("05.01.2014"),
                      const QString& clock = QStringLiteral("09:05:00")) {
            QTest::newRow(name) << block << signal << flags << time << lang << true
                                << QStringList{date, clock, text,
                                               (flags & 1) ? QStringLiteral("RUN")
                                                           : QStringLiteral("STOP")};
        };
        row("stop, date and time, ru", 10, 2, 0, 0, "СТОП." + inputName(Pump, 0));
        row("stop, en", 10, 2, 0, 1, "STOP." + inputName(Pump, 0));
        // Fields are padded to two digits but never cut, and the year byte is added to 2000: day
        // 100, month 200 and year 255 give 100.200.2255.
        row("values of 100 and more", 10, 2, 0, 0, "СТОП." + inputName(Pump, 0),
            stamp(100, 255, 123, 100, 200, 255), "100.200.2255", "123:255:100");
        row("single digits and zeros", 10, 2, 0, 0, "СТОП." + inputName(Pump, 0),
            stamp(9, 0, 0, 0, 9, 0), "00.09.2000", "00:00:09");
        // Only bit 0 of the flags decides, so 3 reads as a run and 2 as a stop.
        row("flags 3 is a run, ru", 10, 2, 3, 0, "ПУСК." + inputName(Pump, 0));
        row("flags 3 is a run, en", 10, 2, 3, 1, "RUN." + inputName(Pump, 0));
        row("flags 2 is a stop", 10, 2, 2, 1, "STOP." + inputName(Pump, 0));
        // Language 0 selects Russian; any other value, here 7, selects English.
        row("any other language flag is English", 10, 2, 1, 7, "RUN." + inputName(Pump, 0));

        // Type 18: head and one continuation entry.
        row("type 18 depth 0 signal 5", 10, 5, 1, 1, "RUN." + inputName(Pump, 3));
        // The expectations follow input = 2*depth + signal - 2 for signals 2..5 and output =
        // 2*depth + signal - 6 from signal 6 on, where depth is the block number minus the head's
        // number. For example, block 11 with signal 6 gives 2*1 + 0 = output 2.
        row("type 18 depth 0 signal 6", 10, 6, 1, 1, "RUN." + outputName(Pump, 0));
        row("type 18 depth 1 signal 3", 11, 3, 1, 1, "RUN." + inputName(Pump, 3));
        row("type 18 depth 1 signal 6", 11, 6, 1, 1, "RUN." + outputName(Pump, 2));
        // Type 22: depths 0..2.
        for (int d = 0; d <= 2; ++d) {
            row(qPrintable(QStringLiteral("type 22 depth %1 signal 2").arg(d)), 20 + d, 2, 0, 1,
                "STOP." + (2 * d < InputNames ? inputName(Valve, 2 * d) : QString()));
            row(qPrintable(QStringLiteral("type 22 depth %1 signal 7").arg(d)), 20 + d, 7, 0, 1,
                "STOP." + outputName(Valve, 2 * d + 1));
        }
        // Depth 2 with signal 21 gives 2*2 + 15 = output 19. Signal 22 gives output 20, past the
        // names, and signal 4 gives input 6, past the inputs.
        row("type 22 depth 2 signal 21: last output", 22, 21, 0, 1,
            "STOP." + outputName(Valve, 19));
        row("type 22 depth 2 signal 22: past the outputs", 22, 22, 0, 1, "STOP.");
        row("type 22 depth 2 signal 4: past the inputs", 22, 4, 0, 1, "STOP.");
        // Type 23: depths 0..9.
        for (int d = 0; d <= 9; ++d) {
            row(qPrintable(QStringLiteral("type 23 depth %1 signal 6").arg(d)), 30 + d, 6, 1, 0,
                "ПУСК." + outputName(Fan, 2 * d));
            row(qPrintable(QStringLiteral("type 23 depth %1 signal 2").arg(d)), 30 + d, 2, 1, 0,
                "ПУСК." + (2 * d < InputNames ? inputName(Fan, 2 * d) : QString()));
        }
        // Block 33 is depth 3 of Fan: 2*3 + 0 = output 6.
        row("third continuation, signal 6 names output 6", 33, 6, 1, 1,
            "RUN." + outputName(Fan, 6));
        row("depth 9 signal 7: last output", 39, 7, 1, 1, "RUN." + outputName(Fan, 19));
        row("depth 9 signal 8: past the outputs", 39, 8, 1, 1, "RUN.");
        // Out-of-range positions, and the signed 8-bit index that wraps around.
        row("signal 0 at depth 0", 30, 0, 1, 1, "RUN.");
        row("signal 1 at depth 0", 30, 1, 1, 1, "RUN.");
        // The signal byte is read as a signed 8-bit value. 255 is -1, so at depth 0 it gives 0 - 1
        // - 6 = -7 and no name.
        row("signal 255 at depth 0 (-7)", 30, 255, 1, 1, "RUN.");
        // 254 is -2: 2*4 - 2 - 6 = output 0. 250 is -6: 18 - 6 - 6 = output 6. 240 is -16: 18 - 16
        // - 6 = -4, which gives no name.
        row("signal 254 at depth 4 wraps to 0", 34, 254, 1, 1, "RUN." + outputName(Fan, 0));
        row("signal 250 at depth 9 wraps to 6", 39, 250, 1, 1, "RUN." + outputName(Fan, 6));
        row("signal 240 at depth 9 wraps to -4", 39, 240, 1, 1, "RUN.");
        // Block 17 has no continuations, so it is its own head at depth 0.
        row("block without continuations", 17, 6, 0, 0, "СТОП." + outputName(Lamp, 0));

        // Block 50 has no entry, and 112, 200 and 255 lie above the numbers filled in here; none
        // of them may produce a row.
        for (int block : {50, 112, 200, 255})
            QTest::addRow("unknown block %d: no row", block)
                << block << 6 << 1 << t0 << 0 << false << QStringList();
    }
    void decodeTrip()
    {
        QFETCH(int, block);
        QFETCH(int, signal);
        QFETCH(int, flags);
        QFETCH(Bytes, time);
        QFETCH(int, language);
        QFETCH(bool, written);
        QFETCH(QStringList, cells);

        // LanguageFlag is an int8_t, so 7 stays 7 and still picks English.
        core->LanguageFlag = int8_t(language);
        LogTable& t = core->TripTable;
        // The spy is made before the decode, so only this call's repaint request is counted.
        QSignalSpy repaints(&t, &LogTable::repaintRequested);
        core->Tables.DecodeTrip(trip(block, signal, flags, time));
        QCOMPARE(repaints.count(), 1); // also when the record is skipped
        if (!written) {
            // A skipped record leaves only the header row and keeps TripRow at 1, the row it would
            // have written.
            QCOMPARE(t.RowCount(), 1);
            QCOMPARE(store().TripRow, 1);
            return;
        }
        // A written record goes to row 1 under the header and moves TripRow on to the next free
        // row, 2.
        QCOMPARE(t.RowCount(), 2);
        QCOMPARE(rowOf(t, 1), cells);
        QCOMPARE(store().TripRow, 2);
    }

    void decodeFault_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");

        // Each case runs once per language, with language 0 for the Russian text and 1 for
        // English.
        auto row = [](const char* name, int block, int code, const QString& ru, const QString& en) {
            QTest::addRow("%s, ru", name) << block << code << 0 << ru;
            QTest::addRow("%s, en", name) << block << code << 1 << en;
        };
        // Input faults follow input = 2*depth + (code - 0x5000). Block 11 is depth 1 of Pump, so
        // 0x5002 names input 2 + 2 = 4. 0x5003 at depth 2 gives 7, past the inputs.
        row("0x5002 at depth 1", 11, 0x5002, "НЕИСПР. ВОД." + inputName(Pump, 4),
            "FOS FAULT." + inputName(Pump, 4));
        row("0x5000 at depth 0", 30, 0x5000, "НЕИСПР. ВОД." + inputName(Fan, 0),
            "FOS FAULT." + inputName(Fan, 0));
        row("0x5003 at depth 2: past the inputs", 22, 0x5003, "НЕИСПР. ВОД.", "FOS FAULT.");
        row("0x5020", 20, 0x5020, "НЕИСПР. ПАМЯТИ." + Valve, "MEMORY FAULT." + Valve);
        row("0x5021", 20, 0x5021, "НЕВЕРНАЯ К.СУММА." + Valve, "CRC ERROR." + Valve);
        row("0x5022 shares the row of 0xFF00", 20, 0x5022, "БЛОК НЕ НАЙДЕН." + Valve,
            "BLOCK NOT FOUND." + Valve);
        row("0xFF00", 20, 0xFF00, "БЛОК НЕ НАЙДЕН." + Valve, "BLOCK NOT FOUND." + Valve);
        // Most texts end in a dot and the head's name; the Russian lost-connection text ends in "С
        // " followed by the name.
        row("0xFF01", 10, 0xFF01, "УТЕРЯНА СВЯЗЬ С " + Pump, "CONNECTION LOST." + Pump);
        // The wrong-type and excess-block texts carry the block number itself instead of a name,
        // so they also work for an unknown block such as 200.
        row("0xFF02 block 17", 17, 0xFF02, "НЕВЕРНЫЙ ТИП.АДРЕС 17", "ILLEGAL TYPE.ADDRESS 17");
        row("0xFF03 block 21", 21, 0xFF03, "ЛИШНИЙ БЛОК.АДРЕС 21", "EXCESS BLOCK.ADDRESS 21");
        row("0xFF03 unknown block 200", 200, 0xFF03, "ЛИШНИЙ БЛОК.АДРЕС 200",
            "EXCESS BLOCK.ADDRESS 200");
        row("0x501A", 17, 0x501A, "ПИТАНИЕ ДИСКР.ВХОДОВ." + Lamp, "INPUTS VOLTAGE." + Lamp);
        row("0x5017", 17, 0x5017, "ЗАЩИТА ВХОДА." + Lamp, "INP PROTECTION." + Lamp);
        row("0x1234", 17, 0x1234, "НЕИЗ. ОШИБКА." + Lamp, "UNKNOWN ERROR." + Lamp);
        // Block 36 is depth 6 of Fan and still reports Fan's name.
        row("0x1234 on a continuation entry", 36, 0x1234, "НЕИЗ. ОШИБКА." + Fan,
            "UNKNOWN ERROR." + Fan);
        // For an unknown block, or for 150 above the filled slots, the text keeps its prefix and
        // adds no name.
        row("unknown block 50", 50, 0x1234, "НЕИЗ. ОШИБКА.", "UNKNOWN ERROR.");
        row("unknown block 50, input fault", 50, 0x5001, "НЕИСПР. ВОД.", "FOS FAULT.");
        row("block 150 above the slots", 150, 0xFF01, "УТЕРЯНА СВЯЗЬ С ", "CONNECTION LOST.");
    }
    void decodeFault()
    {
        QFETCH(int, block);
        QFETCH(int, code);
        QFETCH(int, language);
        QFETCH(QString, text);

        core->LanguageFlag = int8_t(language);
        LogTable& t = core->FaultTable;
        // The grid already has rows 1 and 2, so decoding into row 1 must not change the row count.
        t.setRowCount(3);
        t.setCell(3, 1, QStringLiteral("kept")); // column 3 is never written for faults
        // The stamp 59, 59, 23, 31, 12, 99 formats as 31.12.2099 23:59:59.
        core->Tables.DecodeFault(fault(block, code, stamp(59, 59, 23, 31, 12, 99)));
        QCOMPARE(t.RowCount(), 3);
        QCOMPARE(rowOf(t, 1), (QStringList{QStringLiteral("31.12.2099"), QStringLiteral("23:59:59"),
                                           text, QStringLiteral("kept")}));
        // FaultRow 2 shows that the record landed in row 1, the row FaultRow held after init, and
        // that the counter moved on by one.
        QCOMPARE(store().FaultRow, 2);
    }

    void faultTextIndex_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("row");
        // Code ranges map to text rows: 0x5000..0x5003 give 1, 0x5014..0x5019 give 11, 0x501A
        // gives 10, and 0x5020 and 0x5021 give 2 and 3. 0x5022 and 0xFF00 share 5, and
        // 0xFF01..0xFF03 give 6..8. Every other code gives 9, including the codes just outside
        // each range.
        const QList<std::pair<int, int>> cases{
            {0x0000, 9},  {0x4FFF, 9},  {0x5000, 1},  {0x5003, 1}, {0x5004, 9}, {0x5013, 9},
            {0x5014, 11}, {0x5019, 11}, {0x501A, 10}, {0x501B, 9}, {0x501F, 9}, {0x5020, 2},
            {0x5021, 3},  {0x5022, 5},  {0x5023, 9},  {0xFEFF, 9}, {0xFF00, 5}, {0xFF01, 6},
            {0xFF02, 7},  {0xFF03, 8},  {0xFF04, 9},  {0xFFFF, 9}, {0x1234, 9}};
        for (auto [code, row] : cases)
            QTest::addRow("0x%04X", code) << code << row;
    }
    void faultTextIndex()
    {
        QFETCH(int, code);
        QFETCH(int, row);
        QCOMPARE(RecordText::faultTextIndex(uint16_t(code)), row);
    }

    void finishGrid_data()
    {
        QTest::addColumn<int>("dataRows");
        QTest::addColumn<int>("oldRows");
        QTest::addColumn<int>("rows");
        // The grid keeps 35 rows while the next free row is below 35; after that it has the next
        // row plus two. So 33 data rows give next row 34 and 35 rows, 34 give next row 35 and 37
        // rows, and 100 give 103.
        QTest::newRow("no data") << 0 << 1 << 35;
        QTest::newRow("no data, longer grid cut") << 0 << 200 << 35;
        QTest::newRow("33 data rows") << 33 << 34 << 35;
        QTest::newRow("34 data rows") << 34 << 35 << 37;
        QTest::newRow("34 data rows, longer grid cut") << 34 << 100 << 37;
        QTest::newRow("100 data rows") << 100 << 101 << 103;
    }
    void finishGrid()
    {
        QFETCH(int, dataRows);
        QFETCH(int, oldRows);
        QFETCH(int, rows);
        LogTable t;
        t.setRowCount(oldRows);
        // Every cell below the header holds x, so the test can see which rows FinishGrid keeps and
        // which it blanks.
        for (int r = 1; r < oldRows; ++r)
            for (int c = 0; c < LogTable::Columns; ++c)
                t.setCell(c, r, QStringLiteral("x"));
        QSignalSpy current(&t, &LogTable::currentRowChanged);
        // The second argument is the next free row, one past the last data row.
        Reccord::FinishGrid(t, dataRows + 1);
        QCOMPARE(t.RowCount(), rows);
        for (int r = 1; r <= dataRows; ++r)
            QCOMPARE(rowOf(t, r), QStringList(4, QStringLiteral("x")));
        QVERIFY(rowsBlankFrom(t, dataRows + 1));
        // The current row moves to the first blank row, and currentRowChanged fires exactly once,
        // carrying that row.
        QCOMPARE(t.currentRow(), dataRows + 1);
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), dataRows + 1);
    }

    // A trip of an unknown block between two good ones: no row, and no gap.
    void refillTripsSkipsUnknownBlocks()
    {
        // Block 50 has no entry, so record 1 is skipped.
        store().Trips[0] = trip(10, 2, 1);
        store().Trips[1] = trip(50, 2, 1);
        store().Trips[2] = trip(20, 2, 0);
        store().TripCount = 3;
        core->Tables.RefillTrips();
        LogTable& t = core->TripTable;
        // The Valve record lands in row 2, right after the Pump row, with no blank row for the
        // skipped record.
        QCOMPARE(t.cell(2, 1), "ПУСК." + inputName(Pump, 0));
        QCOMPARE(t.cell(2, 2), "СТОП." + inputName(Valve, 0));
        QVERIFY(rowsBlankFrom(t, 3));
        QCOMPARE(t.RowCount(), 35);
        // TripRow is the next row to write, counting the header, while TripFillPos counts the
        // records examined. Both are 3 here, for different reasons.
        QCOMPARE(store().TripRow, 3);
        QCOMPARE(store().TripFillPos, 3);
        QCOMPARE(t.currentRow(), 3);
    }

    // A refill rebuilds the rows in the current language and drops rows it no longer needs.
    void refillRebuildsFromRecords()
    {
        for (int i = 0; i < 40; ++i)
            store().Faults[size_t(i)] = fault(17, 0x1234);
        store().FaultCount = 40;
        core->Tables.RefillFaults();
        // 40 records fill rows 1..40, so the grid has 40 + 1 + 2 = 43 rows.
        QCOMPARE(core->FaultTable.RowCount(), 43);
        store().FaultCount = 2;
        core->LanguageFlag = 1;
        // With only 2 records and English selected, the refill rewrites both rows in English and
        // cuts the grid back to its minimum of 35 rows.
        core->Tables.RefillFaults();
        LogTable& t = core->FaultTable;
        QCOMPARE(t.RowCount(), 35);
        QCOMPARE(t.cell(2, 1), "UNKNOWN ERROR." + Lamp);
        QCOMPARE(t.cell(2, 2), "UNKNOWN ERROR." + Lamp);
        QVERIFY(rowsBlankFrom(t, 3));
        QCOMPARE(store().FaultFillPos, 2);
    }

    // Runs for both kinds because each refill applies the filter on its own.
    void filterPassesNothing_data()
    {
        QTest::addColumn<bool>("trips");
        QTest::newRow("trips") << true;
        QTest::newRow("faults") << false;
    }
    void filterPassesNothing()
    {
        QFETCH(bool, trips);
        for (int i = 0; i < 40; ++i) {
            store().Trips[size_t(i)] = trip(10, 2, 1);
            store().Faults[size_t(i)] = fault(10, 0xFF01);
        }
        store().TripCount = store().FaultCount = 40;
        // The same 40 records fill both kinds, but only the chosen kind is refilled.
        trips ? core->Tables.RefillTrips() : core->Tables.RefillFaults();
        LogTable& t = trips ? core->TripTable : core->FaultTable;
        QCOMPARE(t.RowCount(), 43);

        core->Filter.all = false; // lower end after the upper end
        core->Filter.fromDate = QDate(2020, 1, 1);
        core->Filter.toDate = QDate(2019, 1, 1);
        QSignalSpy repaints(&t, &LogTable::repaintRequested);
        // Every record is refused, so all rows below the header are blanked and the grid shrinks
        // from 43 to 35 rows.
        trips ? core->Tables.RefillTrips() : core->Tables.RefillFaults();
        QCOMPARE(t.RowCount(), 35);
        QVERIFY(rowsBlankFrom(t, 1));
        QCOMPARE(t.cell(0, 0), QStringLiteral("Дата")); // the header row stays
        // With no rows written, the current row is the first data row.
        QCOMPARE(t.currentRow(), 1);
        QVERIFY(repaints.count() >= 1);
    }

    // Rows loaded from a file have no records behind them: a refill with count 0 keeps them.
    void refillWithZeroCountKeepsRows_data()
    {
        QTest::addColumn<bool>("trips");
        QTest::addColumn<int>("count");
        QTest::newRow("trips") << true << 0;
        QTest::newRow("faults") << false << 0;
        QTest::newRow("trips, negative count") << true << -3;
        QTest::newRow("faults, negative count") << false << -3;
    }
    void refillWithZeroCountKeepsRows()
    {
        QFETCH(bool, trips);
        QFETCH(int, count);
        LogTable& t = trips ? core->TripTable : core->FaultTable;
        // setRows places the given row under the header, giving two rows in all.
        t.setRows({{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString()}});
        // A count of zero or below leaves the rows untouched instead of clearing them.
        store().TripCount = store().FaultCount = count;
        trips ? core->Tables.RefillTrips() : core->Tables.RefillFaults();
        QCOMPARE(t.RowCount(), 2);
        QCOMPARE(t.cell(2, 1), QStringLiteral("c"));
    }

    // One record examined per tick, shown or not; the tick after the last finishes the grid.
    void fillerOneRecordPerTick()
    {
        // The lower end stays at the filter's initial 18.04.2014 10:00 and the upper end moves to
        // 2030, so only the 2010 record falls outside.
        store().Trips[0] = trip(10, 2, 1, stamp(0, 0, 12, 1, 6, 14));
        store().Trips[1] = trip(10, 3, 1, stamp(0, 0, 12, 1, 6, 10)); // before the range
        store().Trips[2] = trip(10, 4, 0, stamp(0, 0, 12, 2, 6, 14));
        store().TripCount = 3;
        core->Filter.all = false;
        core->Filter.toDate = QDate(2030, 1, 1);
        core->Link.LinkStep = 21; // the download still reads faults
        // ClearTables empties the grid and sets TripRow back to 1 before the filler starts.
        core->Tables.ClearTables();
        Reccord& f = core->Tables;
        f.WriteTimer.start();

        // Each tick examines one record. Record 0 goes to row 1 (Row 2), record 1 is refused (Row
        // stays 2), and record 2 goes to row 2 (Row 3). The timer keeps running after the last
        // record.
        const QList<std::pair<int, int>> afterTick{{1, 2}, {2, 2}, {3, 3}}; // FillPos, Row
        for (auto [fillPos, row] : afterTick) {
            f.WriteTimerTimer();
            QCOMPARE(store().TripFillPos, fillPos);
            QCOMPARE(store().TripRow, row);
            QVERIFY(f.WriteTimer.isActive());
        }
        // Signal 4 at depth 0 names input 2.
        QCOMPARE(core->TripTable.cell(2, 2), "СТОП." + inputName(Pump, 2));
        // The fourth tick finds no record left, finishes the grid and stops the timer.
        f.WriteTimerTimer();
        QVERIFY(!f.WriteTimer.isActive());
        QCOMPARE(core->TripTable.RowCount(), 35);
        QVERIFY(rowsBlankFrom(core->TripTable, 3));
    }

    // A RefillTrips while the filler runs decodes the rest; the next tick only finishes.
    void refillWhileFillerRuns()
    {
        for (int i = 0; i < 5; ++i)
            store().Trips[size_t(i)] = trip(30, 6 + i, 1);
        store().TripCount = 5;
        core->Link.LinkStep = 21;
        core->Tables.ClearTables();
        Reccord& f = core->Tables;
        f.WriteTimer.start();
        // Two ticks write records 0 and 1 into rows 1 and 2.
        f.WriteTimerTimer();
        f.WriteTimerTimer();
        QCOMPARE(store().TripRow, 3);
        core->LanguageFlag = 1; // the language switch refills
        // The refill rebuilds all five rows in English and moves TripFillPos to the count, but it
        // leaves the timer running.
        f.RefillTrips();
        QCOMPARE(store().TripFillPos, 5);
        QCOMPARE(store().TripRow, 6);
        QVERIFY(f.WriteTimer.isActive());
        const QStringList before = rowOf(core->TripTable, 5);
        QCOMPARE(before.at(2), "RUN." + outputName(Fan, 4));
        // Row 1 is rewritten in English rather than kept from the first tick's Russian.
        QCOMPARE(core->TripTable.cell(2, 1), "RUN." + outputName(Fan, 0));

        // With TripFillPos already at the count, this tick decodes nothing. Row 5 keeps what the
        // refill wrote, and the tick only finishes the grid.
        f.WriteTimerTimer();
        QVERIFY(!f.WriteTimer.isActive());
        QCOMPARE(store().TripFillPos, 5);
        QCOMPARE(store().TripRow, 6);
        QCOMPARE(core->TripTable.RowCount(), 35);
        QCOMPARE(rowOf(core->TripTable, 5), before);
        QVERIFY(rowsBlankFrom(core->TripTable, 6));
    }

    // When the filler ends it completes the download only when the download waits for it:
    // everything read (LinkStep 0) and all faults filled; never twice for one download.
    void fillerEndsDownload_data()
    {
        QTest::addColumn<int>("stepWhenFilling"); // LinkStep while the filler runs
        QTest::addColumn<int>("stepAtRefill");    // -1: no refill during the fill
        QTest::addColumn<int>("stepAtEnd");       // LinkStep when the filler ends
        QTest::addColumn<int>("faultCount");
        QTest::addColumn<int>("faultFillPos");
        QTest::addColumn<int>("calls");
        // A hand-over happens only when LinkStep is 0 at the end and FaultFillPos has reached
        // FaultCount. A count of 600 with the fill position at 520 also counts as filled.
        QTest::newRow("download waits") << 21 << -1 << 0 << 3 << 3 << 1;
        QTest::newRow("download still reads") << 21 << -1 << 20 << 0 << 0 << 0;
        QTest::newRow("faults not filled yet") << 21 << -1 << 0 << 3 << 0 << 0;
        QTest::newRow("polling took over") << 21 << -1 << 24 << 3 << 3 << 0;
        // A refill made while LinkStep is not 0 leaves no hand-over, even though the download
        // waits at the end. A refill while the download already waits hands over once, not twice.
        QTest::newRow("refill before the download waited") << 21 << 20 << 0 << 3 << 3 << 0;
        QTest::newRow("refill while the download waited") << 0 << 0 << 0 << 3 << 3 << 1;
        QTest::newRow("fault count above the capacity") << 21 << -1 << 0 << 600 << 520 << 1;
    }
    void fillerEndsDownload()
    {
        QFETCH(int, stepWhenFilling);
        QFETCH(int, stepAtRefill);
        QFETCH(int, stepAtEnd);
        QFETCH(int, faultCount);
        QFETCH(int, faultFillPos);
        QFETCH(int, calls);

        for (int i = 0; i < 3; ++i)
            store().Trips[size_t(i)] = trip(10, 2, 1);
        store().TripCount = 3;
        core->Tables.ClearTables();
        core->Link.LinkStep = stepWhenFilling;
        Reccord& f = core->Tables;
        // The spy counts the hand-overs to the download.
        QSignalSpy finished(&core->Loader, &Download::fillerFinishedDownload);
        f.WriteTimer.start();
        // One tick by hand writes record 0 before the test changes the download state.
        f.WriteTimerTimer();
        if (stepAtRefill >= 0) {
            core->Link.LinkStep = stepAtRefill;
            f.RefillTrips();
        }
        store().FaultCount = faultCount;
        store().FaultFillPos = faultFillPos;
        core->Link.LinkStep = stepAtEnd;
        // QTRY_VERIFY spins the event loop, so the real WriteTimer ticks through the remaining
        // records and the finishing tick.
        QTRY_VERIFY(!f.WriteTimer.isActive()); // the real timer runs the filler to its end
        QCOMPARE(finished.count(), calls);
        QCOMPARE(store().TripFillPos, 3);
        // Row 3 holds the third record, whichever path filled it.
        QCOMPARE(core->TripTable.cell(2, 3), "ПУСК." + inputName(Pump, 0));
    }

    void clearTables()
    {
        for (int i = 0; i < 50; ++i) {
            store().Trips[size_t(i)] = trip(10, 2, 1);
            store().Faults[size_t(i)] = fault(10, 0xFF01);
        }
        store().TripCount = store().FaultCount = 50;
        // 50 records fill both grids past their minimum size.
        core->Tables.RefillTrips();
        core->Tables.RefillFaults();
        QSignalSpy tripRepaints(&core->TripTable, &LogTable::repaintRequested);
        QSignalSpy faultRepaints(&core->FaultTable, &LogTable::repaintRequested);
        // ClearTables blanks both grids down to 35 rows, keeps their header rows, sets both row
        // counters to 1 and asks each grid to repaint.
        core->Tables.ClearTables();
        for (LogTable* t : {&core->TripTable, &core->FaultTable}) {
            QCOMPARE(t->RowCount(), 35);
            QVERIFY(rowsBlankFrom(*t, 1));
            QCOMPARE(t->currentRow(), 1);
            QCOMPARE(t->cell(0, 0), QStringLiteral("Дата"));
        }
        QCOMPARE(core->TripTable.cell(2, 0), QStringLiteral("Событие"));
        QCOMPARE(core->FaultTable.cell(2, 0), QStringLiteral("Неисправность"));
        QCOMPARE(store().TripRow, 1);
        QCOMPARE(store().FaultRow, 1);
        QVERIFY(tripRepaints.count() >= 1);
        QVERIFY(faultRepaints.count() >= 1);
    }

    // Counts and positions from a hostile unit never index past the arrays.
    void hostileCountsAndPositions()
    {
        // Every slot is filled, so any index within capacity decodes to a written row.
        for (int i = 0; i < TripCapacity; ++i)
            store().Trips[size_t(i)] = trip(17, 6, 1);
        for (int i = 0; i < FaultCapacity; ++i)
            store().Faults[size_t(i)] = fault(17, 0x1234);
        // Counts far above the arrays are held to the capacities: each grid gets capacity rows
        // plus the header and two blank rows.
        store().TripCount = 100000;
        store().FaultCount = 100000;
        core->Tables.RefillTrips();
        core->Tables.RefillFaults();
        QCOMPARE(core->TripTable.RowCount(), TripCapacity + 3);
        QCOMPARE(core->FaultTable.RowCount(), FaultCapacity + 3);
        // The fill of a count above the capacity ends at the capacity.
        store().TripFillPos = TripCapacity - 1;
        core->Tables.WriteTimer.start();
        core->Tables.WriteTimerTimer();
        core->Tables.WriteTimerTimer();
        QVERIFY(!core->Tables.WriteTimer.isActive());
        QVERIFY(store().TripFillPos >= store().TripCount);
        // A negative fill position starts at record 0; a row far past the grid is the next row.
        const int rows = core->TripTable.RowCount();
        // A negative fill position is read as 0, so one tick decodes record 0 and leaves
        // TripFillPos at 1.
        store().TripFillPos = -7;
        // A row far past the grid is written just past the current end, which grows the grid by
        // one row.
        store().TripRow = 1 << 30;
        core->Tables.WriteTimer.start();
        core->Tables.WriteTimerTimer();
        QCOMPARE(store().TripFillPos, 1);
        QCOMPARE(core->TripTable.RowCount(), rows + 1);
        QCOMPARE(store().TripRow, rows + 1);
        // A negative FaultRow is read as row 1, so the decode writes row 1 and FaultRow becomes 2.
        store().FaultRow = -5;
        core->Tables.DecodeFault(fault(17, 0x1234));
        QCOMPARE(store().FaultRow, 2);
        // Stopping the timer leaves no tick pending when cleanup resets the core.
        core->Tables.WriteTimer.stop();
    }
};

QTEST_GUILESS_MAIN(TestReccord)
#include "tst_reccord.moc"
