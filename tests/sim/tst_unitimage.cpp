// Unit images: the sample images load, survive a JSON round trip, and a malformed image is
// refused with the file, line, column and the path of the faulty value.
#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs each slot ending in _data first to fill a table of rows, then runs the slot of the
// same name once per row, reading the row's columns with QFETCH.
class TestUnitImage : public QObject
{
    Q_OBJECT
private slots:
    void samplesLoad_data();
    void samplesLoad();
    void plantIsRealistic();
    void fullIsAtCapacity();
    void malformed_data();
    void malformed();
    void missingFile();
    void recordBytes_data();
    void recordBytes();
};

// Loads an image that the caller cannot do without. On failure, qFatal aborts the whole run with
// the loader's message, so callers always get a value and never an empty optional.
static UnitImage loadImage(const QString& path)
{
    QString error;
    const auto image = UnitImage::load(path, &error);
    if (!image)
        qFatal("%s", qPrintable(error));
    return *image;
}

void TestUnitImage::samplesLoad_data()
{
    QTest::addColumn<QString>("path");
    // Rows come from the resource directory listing, so every JSON image placed there is checked,
    // not only the three named below. The checks make a missing sample fail here rather than
    // quietly shrink the set.
    const QStringList files = QDir(QStringLiteral(":/sim/images")).entryList({"*.json"});
    QVERIFY(files.contains(QStringLiteral("plant.json")));
    QVERIFY(files.contains(QStringLiteral("empty.json")));
    QVERIFY(files.contains(QStringLiteral("full.json")));
    for (const QString& f : files)
        QTest::newRow(qPrintable(f)) << QStringLiteral(":/sim/images/") + f;
}

// Every shipped image loads, and writing it out and reading it again changes nothing.
void TestUnitImage::samplesLoad()
{
    QFETCH(QString, path);
    QString error;
    const auto image = UnitImage::load(path, &error);
    QVERIFY2(image, qPrintable(error));
    const QByteArray json = image->toJson();
    const auto again = UnitImage::fromJson(json, QStringLiteral("again.json"), &error);
    QVERIFY2(again, qPrintable(error));
    // The round trip compares serialized text, not structures. The second toJson must match the
    // first byte for byte, so equal images must always serialize to the same bytes.
    QCOMPARE(again->toJson(), json);
}

void TestUnitImage::plantIsRealistic()
{
    const UnitImage plant = loadImage(QStringLiteral(":/sim/images/plant.json"));
    // The plant image must look like a working unit: at least ten blocks, and the block types 18,
    // 22 and 23 among them.
    QVERIFY(plant.blocks.size() >= 10);
    QSet<int> types;
    for (const ImageBlock& b : plant.blocks)
        types.insert(b.type);
    QVERIFY(types.contains(18) && types.contains(22) && types.contains(23));
    QVERIFY(plant.entryCount() <= BlockCapacity);
    // Block 1 is the second block in the list. The Cyrillic texts check that names read from the
    // JSON come back as the same QString.
    QCOMPARE(plant.blocks.at(1).name, QStringLiteral("Шкаф ЗРУ-10 яч.5"));
    QCOMPARE(plant.blocks.at(1).inputs.at(0), QStringLiteral("Пуск МТЗ"));
    QVERIFY(plant.trips.size() >= 24);
    // The counter since reset may exceed the number of stored trips, but must not be smaller.
    QVERIFY(plant.tripsSinceReset >= uint32_t(plant.trips.size()));
    // Faults of every group of the decoding table, and a code outside it.
    QSet<int> codes;
    QSet<int> months;
    for (const ImageFault& f : plant.faults)
        codes.insert(f.code);
    for (const ImageTrip& t : plant.trips)
        months.insert(t.month);
    // On failure, the message prints the missing code in hex, so it can be matched against this
    // list.
    for (int c : {0x5000, 0x5003, 0x5014, 0x501A, 0x5020, 0x5021, 0x5022, 0xFF00, 0xFF03, 0x1234})
        QVERIFY2(codes.contains(c), qPrintable(QString::number(c, 16)));
    QVERIFY(months.size() >= 4);
}

void TestUnitImage::fullIsAtCapacity()
{
    const UnitImage full = loadImage(QStringLiteral(":/sim/images/full.json"));
    // Each table of full.json must hold exactly its capacity, so this image exercises the upper
    // limit of every table the loader accepts.
    QCOMPARE(full.entryCount(), BlockCapacity);
    QCOMPARE(full.trips.size(), TripCapacity);
    QCOMPARE(full.faults.size(), FaultCapacity);
    for (const ImageBlock& b : full.blocks) {
        QCOMPARE(b.inputs.size(), InputNames);
        QCOMPARE(b.outputs.size(), OutputNames);
        // Lengths are counted in bytes as nameBytes and toUnit return them, not in QString
        // characters.
        QCOMPARE(b.nameBytes().size(), 99);
        QCOMPARE(toUnit(b.outputs.last()).size(), 99);
    }
}

void TestUnitImage::malformed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    const QByteArray block = R"({"number": 1, "type": 5})";
    QTest::newRow("syntax: missing value")
        << QByteArray("{\n  \"blocks\": [\n    {\"number\": }\n  ]\n}")
        << "t.json:3:17: object is missing after a comma";
    QTest::newRow("syntax: unterminated list")
        << QByteArray("{\"trips\": [\n") << "t.json:2:1: unterminated array";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "t.json:1:1: expected an object";
    // Column 12 is the position of the value of the unknown key: the brace is column 1, the quoted
    // key is columns 2 to 9, the colon is column 10, a space follows, and the bracket is column
    // 12.
    QTest::newRow("unknown top key")
        << QByteArray("{\"blokcs\": []}") << "t.json:1:12: blokcs: unknown key \"blokcs\"";
    QTest::newRow("block type range")
        << QByteArray("{\"blocks\": [\n  " + block + ",\n  {\"number\": 2, \"type\": 300}\n]}")
        << "t.json:3:25: blocks[1].type: expected a number 0..255";
    // When a key is missing, the position is that of the object lacking it, column 13, not of the
    // array.
    QTest::newRow("block number missing") << QByteArray("{\"blocks\": [{\"type\": 5}]}")
                                          << "t.json:1:13: blocks[0]: missing \"number\"";
    // A fraction and a value too large for any integer get the same range message as 300 does.
    QTest::newRow("fractional number")
        << QByteArray("{\"blocks\": [{\"number\": 1.5, \"type\": 5}]}")
        << "t.json:1:24: blocks[0].number: expected a number 0..255";
    QTest::newRow("number beyond any integer")
        << QByteArray("{\"blocks\": [{\"number\": 1e44, \"type\": 5}]}")
        << "t.json:1:24: blocks[0].number: expected a number 0..255";
    QTest::newRow("name is a number")
        << QByteArray("{\"blocks\": [{\"number\": 1, \"type\": 5, \"name\": 7}]}")
        << "t.json:1:46: blocks[0].name: expected a text";
    // There are 256 letters Я. In UTF-8 they take 512 bytes, yet the message says 256, so the
    // limit is counted after the name is converted to one byte per letter.
    QTest::newRow("name of 256 bytes")
        << QByteArray("{\"blocks\": [{\"number\": 1, \"type\": 5, \"name\": \"" +
                      QByteArray("Я").repeated(256) + "\"}]}")
        << "t.json:1:46: blocks[0].name: text of 256 bytes, at most 255 fit behind a length byte";
    QTest::newRow("input name not a text")
        << QByteArray("{\"blocks\": [{\"number\": 1, \"type\": 5, \"inputs\": [\"a\", null]}]}")
        << "t.json:1:54: blocks[0].inputs[1]: expected a text";
    // 255 names with a comma plus one more make 256 names, one past the limit.
    QTest::newRow("256 output names")
        << QByteArray("{\"blocks\": [{\"number\": 1, \"type\": 5, \"outputs\": [" +
                      QByteArray("\"x\",").repeated(255) + "\"x\"]}]}")
        << "t.json:1:49: blocks[0].outputs: 256 names, at most 255 fit in a descriptor";
    QTest::newRow("raw name not hex")
        << QByteArray("{\"blocks\": [{\"number\": 1, \"type\": 5, \"rawName\": \"C1 G2\"}]}")
        << "t.json:1:49: blocks[0].rawName: expected hex bytes such as \"C1 EB 20\"";
    QTest::newRow("trip run missing")
        << QByteArray("{\"trips\": [{\"block\": 1, \"signal\": 2, \"date\": \"05.01.2014\", "
                      "\"time\": \"09:05:00\"}]}")
        << "t.json:1:12: trips[0]: missing \"run\"";
    QTest::newRow("trip run not a flag")
        << QByteArray("{\"trips\": [{\"block\": 1, \"signal\": 2, \"run\": \"yes\", \"date\": "
                      "\"05.01.2014\", \"time\": \"09:05:00\"}]}")
        << "t.json:1:45: trips[0].run: expected true or false";
    // A wrong date form and a year below 2000 give the same message.
    QTest::newRow("trip date form")
        << QByteArray("{\"trips\": [{\"block\": 1, \"signal\": 2, \"run\": true, \"date\": "
                      "\"2014-01-05\", \"time\": \"09:05:00\"}]}")
        << "t.json:1:59: trips[0].date: expected a date DD.MM.YYYY (day and month 0..255, "
           "year 2000..2255)";
    QTest::newRow("trip year before 2000")
        << QByteArray("{\"trips\": [{\"block\": 1, \"signal\": 2, \"run\": true, \"date\": "
                      "\"05.01.1999\", \"time\": \"09:05:00\"}]}")
        << "t.json:1:59: trips[0].date: expected a date DD.MM.YYYY (day and month 0..255, "
           "year 2000..2255)";
    QTest::newRow("trip time hour 256")
        << QByteArray("{\"trips\": [{\"block\": 1, \"signal\": 2, \"run\": true, \"date\": "
                      "\"05.01.2014\", \"time\": \"256:00:00\"}]}")
        << "t.json:1:81: trips[0].time: expected a time hh:mm:ss (each 0..255)";
    // A code may be a number or a hex text; 0x1FFFF is one hex digit past 0xFFFF.
    QTest::newRow("fault code too large")
        << QByteArray("{\"faults\": [{\"block\": 1, \"code\": \"0x1FFFF\", \"date\": "
                      "\"05.01.2014\", \"time\": \"09:05:00\"}]}")
        << "t.json:1:34: faults[0].code: expected a fault code 0..0xFFFF (a number or a text "
           "such as \"0x5002\")";
    QTest::newRow("fault code word")
        << QByteArray("{\"faults\": [{\"block\": 1, \"code\": \"fault\", \"date\": "
                      "\"05.01.2014\", \"time\": \"09:05:00\"}]}")
        << "t.json:1:34: faults[0].code: expected a fault code 0..0xFFFF (a number or a text "
           "such as \"0x5002\")";
    // The 1601st entry is an empty object, yet the error is the count one at the array's bracket.
    // The size limit wins over that entry's missing keys.
    QTest::newRow("1601 trips")
        << QByteArray("{\"trips\": [" +
                      QByteArray("{\"block\": 1, \"signal\": 2, \"run\": true, \"date\": "
                                 "\"05.01.2014\", \"time\": \"09:05:00\"},")
                          .repeated(1600) +
                      "{}]}")
        << "t.json:1:11: trips: 1601 entries, at most 1600";
    QTest::newRow("block total 256") << QByteArray("{\"blockTotal\": 256}")
                                     << "t.json:1:16: blockTotal: expected a number 0..255";
    QTest::newRow("trip count 65536") << QByteArray("{\"tripCount\": 65536}")
                                      << "t.json:1:15: tripCount: expected a number 0..65535";
    // 255 blocks of 40 inputs and 40 outputs: 83 640 bytes of descriptors behind the table.
    QByteArray big = "{\"blocks\": [";
    // Forty empty names: 39 followed by a comma, plus a last one.
    const QByteArray names = "[" + QByteArray("\"\",").repeated(39) + "\"\"]";
    for (int i = 0; i < 255; ++i)
        big += (i ? "," : "") + QByteArray("{\"number\": 1, \"type\": 1, \"inputs\": ") + names +
               ", \"outputs\": " + names + "}";
    big += "]}";
    // The message counts 86842 bytes, the 83 640 of descriptors plus 3202 more below them. That is
    // past 65536.
    QTest::newRow("descriptors past 64 KiB")
        << big
        << "t.json:1:12: blocks: descriptors need 86842 bytes below address 65536; the "
           "unit has no room";
}

void TestUnitImage::malformed()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QString got;
    // Passing the name t.json gives every message its file prefix. The whole string is compared,
    // so any change of wording breaks these rows.
    QVERIFY(!UnitImage::fromJson(json, QStringLiteral("t.json"), &got));
    QCOMPARE(got, error);
}

void TestUnitImage::missingFile()
{
    // A fresh temporary directory guarantees that no file of that name exists.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nothere.json"));
    QString error;
    QVERIFY(!UnitImage::load(path, &error));
    // Only the start of the message is fixed; whatever follows "cannot be read" is left open.
    QVERIFY2(error.startsWith(path + QStringLiteral(": cannot be read")), qPrintable(error));
}

void TestUnitImage::recordBytes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("tripHex");
    QTest::addColumn<QByteArray>("faultHex");
    // In the expected bytes, the tail 07 05 09 05 01 0e is second 7, minute 5, hour 9, day 5,
    // month 1, and 0x0e, which is 14 for 2014, the year less 2000.
    const QByteArray date = ", \"date\": \"05.01.2014\", \"time\": \"09:05:07\"}";
    // Trip: block, -, signal, flags, -, -, second, minute, hour, day, month, year.
    // Fault: block, -, code low, code high, 8 x -, second ... year.
    QTest::newRow("run, code 0x5002")
        << "{\"trips\": [{\"block\": 7, \"signal\": 6, \"run\": true" + date +
               "], \"faults\": [{\"block\": 9, \"code\": \"0x5002\"" + date + "]}"
        << QByteArray("0700060100000705090501 0e")
        << QByteArray("09000250 0000000000000000 0705090501 0e");
    // Code 65283 is 0xFF03 and is stored low byte first as 03 ff. The raw flags 254 appear as the
    // fe byte, with run false.
    QTest::newRow("stop, raw flags, decimal code")
        << "{\"trips\": [{\"block\": 255, \"signal\": 0, \"run\": false, \"flags\": 254" + date +
               "], \"faults\": [{\"block\": 0, \"code\": 65283" + date + "]}"
        << QByteArray("ff0000fe00000705090501 0e")
        << QByteArray("000003ff 0000000000000000 0705090501 0e");
}

void TestUnitImage::recordBytes()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, tripHex);
    QFETCH(QByteArray, faultHex);
    QString error;
    const auto image = UnitImage::fromJson(json, QStringLiteral("r.json"), &error);
    QVERIFY2(image, qPrintable(error));
    const QByteArray trip = UnitImage::tripBytes(image->trips.at(0));
    const QByteArray fault = UnitImage::faultBytes(image->faults.at(0));
    // Spaces in the expected hex only group the fields and are stripped. Both sides are compared
    // as hex, so a failure prints readable bytes.
    QCOMPARE(trip.toHex(), QByteArray::fromHex(tripHex.replace(' ', "")).toHex());
    QCOMPARE(fault.toHex(), QByteArray::fromHex(faultHex.replace(' ', "")).toHex());
    // And back: the bytes say the same record.
    QCOMPARE(UnitImage::tripBytes(UnitImage::tripFromBytes(trip)), trip);
    QCOMPARE(UnitImage::faultBytes(UnitImage::faultFromBytes(fault)), fault);
}

// Builds a main that runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestUnitImage)
#include "tst_unitimage.moc"
