// tavin.xml: the exact four written lines and the line-oriented reader.
#include "files/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace
{
// The exact bytes the writer gives for LinkSettings::defaults(): four lines, each ending in CR LF,
// with two blanks before stop and three after modbus. Whole-file comparisons use it, so any change
// in the writer's spacing or line ends fails them, and it is also the input of the "defaults as
// written" read.
const QByteArray DefaultFile =
    "<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n"
    "<port name=\"COM1\" baud=\"19200\" parity=\"N\"  stop=\"2\" </port>\r\n"
    "<modbus   adres= \"1\" </modbus>\r\n"
    "<ftdi_device use=\"1\" </ftdi_device>\r\n";

// Settings that differ from everything a file sets, to see what a read leaves alone.
LinkSettings marked()
{
    // Every text field starts with "old-" and UseFtdi is 7, a value that no file in these tests
    // yields. A field a read left alone can then be told apart from one it set or emptied.
    return {"old-port", "old-baud", "old-par", "old-stop", "old-adr", 7};
}
} // namespace

// All tests share one temporary folder that lives for the whole run. Tests that reuse a file name,
// such as reads() with read.xml, write it afresh before each read.
class TestConfigFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Writes the bytes unchanged under name in the folder, truncating any earlier file of that
    // name, and returns the full path. A failed open ends the whole run with qFatal, since every
    // later check would read the wrong content.
    QString writeRaw(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }
    // An unopenable file gives the marker "<unreadable>" instead of empty bytes, so a missing file
    // never equals an expected content.
    static QByteArray readRaw(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void writesDefaultsByteForByte()
    {
        const QString path = m_dir.filePath("defaults.xml");
        // WriteConfigFile gives 0 when the file is written; writeFailsWhereNoFileCanBeMade shows 1
        // when it cannot be created.
        QCOMPARE(WriteConfigFile(LinkSettings::defaults(), path), 0);
        QCOMPARE(readRaw(path), DefaultFile);
    }

    void writesFtdiFlag_data()
    {
        QTest::addColumn<int>("use");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("1 ticked") << 1 << QByteArray("<ftdi_device use=\"1\" </ftdi_device>");
        QTest::newRow("0") << 0 << QByteArray("<ftdi_device use=\"0\" </ftdi_device>");
        // Only 1 is written as 1; any other value, 2 here, is written as 0.
        QTest::newRow("2 written as 0") << 2 << QByteArray("<ftdi_device use=\"0\" </ftdi_device>");
    }
    void writesFtdiFlag()
    {
        QFETCH(int, use);
        QFETCH(QByteArray, line);
        LinkSettings s = LinkSettings::defaults();
        s.UseFtdi = uint8_t(use);
        const QString path = m_dir.filePath("ftdi.xml");
        QCOMPARE(WriteConfigFile(s, path), 0);
        const QList<QByteArray> lines = readRaw(path).split('\n');
        // Split on LF, four CR LF lines give five pieces, the last one empty; piece 3 is the FTDI
        // line with its CR still attached.
        QCOMPARE(lines.size(), 5); // four lines and what follows the last LF
        QCOMPARE(lines.at(3), line + '\r');
    }

    // Whatever the file held, a rewrite leaves exactly the four lines.
    void rewriteLeavesFourLines()
    {
        // The old content holds unknown elements, a second port line, free text and the default
        // lines twice; after the write none of it is left.
        const QString path = writeRaw("extra.xml", "<device x=\"1\" </device>\n<port name=\"X\" "
                                                   "</port>\n<other a=\"b\" </other>\nfree text\n" +
                                                       DefaultFile + DefaultFile);
        QCOMPARE(WriteConfigFile(LinkSettings::defaults(), path), 0);
        QCOMPARE(readRaw(path), DefaultFile);
    }

    void writeFailsWhereNoFileCanBeMade()
    {
        const QString path = m_dir.filePath("no-such-folder/tavin.xml");
        QCOMPARE(WriteConfigFile(LinkSettings::defaults(), path), 1);
        // A failed write leaves no file behind.
        QVERIFY(!QFile::exists(path));
    }

    // Device paths of every length the system takes (/dev/serial/by-id/ names often pass 63
    // characters) are written and read back whole.
    void longPortNamesKeptWhole_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("64") << 64;
        QTest::newRow("200") << 200;
        // PortNameCapacity is 4095, the longest name the reader keeps whole.
        QTest::newRow("the capacity, 4095") << int(LinkSettings::PortNameCapacity);
    }
    void longPortNamesKeptWhole()
    {
        QFETCH(int, length);
        LinkSettings s = LinkSettings::defaults();
        // The prefix has 18 characters, so the name is exactly length long: for 64, 18 + 46.
        s.PortName = "/dev/serial/by-id/" + QByteArray(length - 18, 'x');
        const QString path = m_dir.filePath("long-port.xml");
        QCOMPARE(WriteConfigFile(s, path), 0);
        LinkSettings back;
        QCOMPARE(ReadConfigFile(back, path), 0);
        QCOMPARE(back.PortName, s.PortName);
    }

    void writeCutsOverlongFields()
    {
        LinkSettings s = LinkSettings::defaults();
        // 20 characters over capacity: the written and re-read name keeps the first 4095.
        s.PortName = QByteArray(LinkSettings::PortNameCapacity + 20, 'p');
        // Twelve letters; the writer keeps nine, "abcdefghi".
        s.Parity = "abcdefghijkl";
        const QString path = m_dir.filePath("long-write.xml");
        QCOMPARE(WriteConfigFile(s, path), 0);
        LinkSettings back;
        QCOMPARE(ReadConfigFile(back, path), 0);
        QCOMPARE(back.PortName, QByteArray(LinkSettings::PortNameCapacity, 'p'));
        QCOMPARE(back.Parity, QByteArray("abcdefghi"));
    }

    // File text -> the fields after a read (starting from marked()).
    void reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The five text fields of LinkSettings in this order; use is the UseFtdi expected after
        // the read.
        QTest::addColumn<QByteArrayList>("fields"); // port, baud, parity, stop, address
        QTest::addColumn<int>("use");

        QTest::newRow("defaults as written")
            << DefaultFile << QByteArrayList{"COM1", "19200", "N", "2", "1"} << 1;
        // Attributes are found in any order and a "/>" close is accepted. With no ftdi_device line
        // UseFtdi becomes 0, while the address, having no modbus line, keeps its old value.
        QTest::newRow("reordered attributes, self-closed")
            << QByteArray("<port stop=\"1\" name=\"COM3\" parity=\"o\" baud=\"9600\"/>\r\n")
            << QByteArrayList{"COM3", "9600", "o", "1", "old-adr"} << 0;
        QTest::newRow("single quotes")
            << QByteArray("<port name='COM2' baud='4800' parity='e' stop='1' </port>\n")
            << QByteArrayList{"COM2", "4800", "e", "1", "old-adr"} << 0;
        // Once a port line is matched, all four port fields are set, and an absent attribute gives
        // an empty value instead of the old one.
        QTest::newRow("missing parity is empty")
            << QByteArray("<port name=\"COM4\" baud=\"2400\"  stop=\"2\" </port>\r\n")
            << QByteArrayList{"COM4", "2400", "", "2", "old-adr"} << 0;
        // A value ends at the first quote of either kind, so "CO'M9" gives "CO".
        QTest::newRow("apostrophe ends a value")
            << QByteArray("<port name=\"CO'M9\" baud=\"1\" parity=\"N\" stop=\"1\" </port>\r\n")
            << QByteArrayList{"CO", "1", "N", "1", "old-adr"} << 0;
        // Reading goes line by line: the port line sets name and parity, and empties baud and
        // stop, which it lacks. The continuation line has no tag, so it is ignored.
        QTest::newRow("element split over lines: first line only")
            << QByteArray(
                   "<port name=\"COM5\" parity=\"e\"\r\n   baud=\"9600\" stop=\"1\" </port>\r\n")
            << QByteArrayList{"COM5", "", "e", "", "old-adr"} << 0;
        // A stored 2 is read as 2, not folded to 0 as the writer does.
        QTest::newRow("use 2, LF only")
            << QByteArray(
                   "<modbus   adres= \"17\" </modbus>\n<ftdi_device use=\"2\" </ftdi_device>\n")
            << QByteArrayList{"old-port", "old-baud", "old-par", "old-stop", "17"} << 2;
        // 258 is 256 + 2, so its low 8 bits give 2. A lone CR also ends a line.
        QTest::newRow("use 258 keeps its low 8 bits, CR only")
            << QByteArray("<ftdi_device use=\"258\" </ftdi_device>\r")
            << QByteArrayList{"old-port", "old-baud", "old-par", "old-stop", "old-adr"} << 2;
        // Leading tabs and blanks before the tag are skipped; a file without an ftdi_device line
        // still sets UseFtdi to 0.
        QTest::newRow("no ftdi line gives 0, tabs before the tag")
            << QByteArray("\t  <modbus adres=\"247\" </modbus>")
            << QByteArrayList{"old-port", "old-baud", "old-par", "old-stop", "247"} << 0;
        // The second port line replaces all four port fields: COM7 and three empty ones. Address 1
        // and FTDI 1 stay as the default lines set them.
        QTest::newRow("later line overwrites, missing attribute empties")
            << QByteArray(DefaultFile + "<port name=\"COM7\" </port>\r\n")
            << QByteArrayList{"COM7", "", "", "", "1"} << 1;
        // Element names are compared exactly, so PORT, portx, device and the declaration leave
        // every field as it was.
        QTest::newRow("names compared with case, device and unknown ignored")
            << QByteArray("<PORT name=\"A\" </PORT>\r\n<device name=\"B\" </device>\r\n"
                          "<portx name=\"C\" </portx>\r\n<?xml name=\"D\"?>\r\n")
            << QByteArrayList{"old-port", "old-baud", "old-par", "old-stop", "old-adr"} << 0;
        // Read values are cut: the name to PortNameCapacity, the 40-digit baud to 29, and the
        // parity (12 letters), the stop (10 digits) and the address (11 digits) each to 9.
        QTest::newRow("over-long values cut")
            << QByteArray("<port name=\"" + QByteArray(LinkSettings::PortNameCapacity + 7, 'n') +
                          "\" baud=\"" + QByteArray(40, '9') +
                          "\" parity=\"abcdefghijkl\"  stop=\"1234567890\" </port>\r\n"
                          "<modbus   adres= \"12345678901\" </modbus>\r\n")
            << QByteArrayList{QByteArray(LinkSettings::PortNameCapacity, 'n'), QByteArray(29, '9'),
                              "abcdefghi", "123456789", "123456789"}
            << 0;
        // An empty file is a successful read that changes only UseFtdi, to 0.
        QTest::newRow("empty file")
            << QByteArray()
            << QByteArrayList{"old-port", "old-baud", "old-par", "old-stop", "old-adr"} << 0;
    }
    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, fields);
        QFETCH(int, use);
        const QString path = writeRaw("read.xml", text);
        LinkSettings s = marked();
        QString error;
        // Every row is a successful read (0), with the error text left empty.
        QCOMPARE(ReadConfigFile(s, path, &error), 0);
        QVERIFY(error.isEmpty());
        QCOMPARE((QByteArrayList{s.PortName, s.Baud, s.Parity, s.StopBits, s.ModbusAddress}),
                 fields);
        QCOMPARE(int(s.UseFtdi), use);
    }

    void missingFileLeavesSettings()
    {
        LinkSettings s = marked();
        // A missing file returns 1 and changes nothing, UseFtdi included; an empty file, by
        // contrast, sets UseFtdi to 0.
        QCOMPARE(ReadConfigFile(s, m_dir.filePath("absent.xml")), 1);
        QCOMPARE(s.PortName, QByteArray("old-port"));
        QCOMPARE(int(s.UseFtdi), 7);
    }

    // A "use" that is not an integer stops reading: the lines before it count, the ones after
    // it do not, UseFtdi is 0, and the message names the value and the file.
    void nonNumericUseStopsReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("letters") << QByteArray("yes");
        QTest::newRow("empty") << QByteArray("");
        // The message must carry "%1" quoted and unchanged, not replaced by other text.
        QTest::newRow("placeholder-like") << QByteArray("%1");
    }
    void nonNumericUseStopsReading()
    {
        QFETCH(QByteArray, value);
        const QString path =
            writeRaw("bad-use.xml", "<port name=\"COM8\" baud=\"1200\" parity=\"o\" "
                                    "stop=\"1\" </port>\r\n<ftdi_device use=\"" +
                                        value +
                                        "\" </ftdi_device>\r\n<modbus adres=\"9\" "
                                        "</modbus>\r\n");
        LinkSettings s = marked();
        QString error;
        // The result is 2: COM8 from the line before the bad value stays, address 9 on the line
        // after it is never read, and UseFtdi is 0.
        QCOMPARE(ReadConfigFile(s, path, &error), 2);
        QCOMPARE(s.PortName, QByteArray("COM8"));
        QCOMPARE(s.ModbusAddress, QByteArray("old-adr"));
        QCOMPARE(int(s.UseFtdi), 0);
        // The bad value appears in single quotes, even when it is empty.
        QVERIFY2(error.contains(u'\'' + QString::fromLatin1(value) + u'\''), qPrintable(error));
        QVERIFY2(error.contains("bad-use.xml"), qPrintable(error));
    }

    void unreadableFileChangesNothing()
    {
        // A folder stands for a file that exists but cannot be opened (permissions do not stop
        // root).
        const QString path = m_dir.filePath("a-folder.xml");
        // A folder created under the .xml name.
        QVERIFY(QDir().mkpath(path));
        LinkSettings s = marked();
        QString error;
        // An existing but unreadable path returns 2, like a bad value, with nothing changed:
        // UseFtdi keeps its marked 7.
        QCOMPARE(ReadConfigFile(s, path, &error), 2);
        QCOMPARE(s.PortName, QByteArray("old-port"));
        QCOMPARE(int(s.UseFtdi), 7);
        QVERIFY2(error.contains("a-folder.xml"), qPrintable(error));
    }

    // Only a regular file of at most 64 KiB is read. A FIFO without a writer, an endless
    // device or a larger file is a file that cannot be read: it neither blocks nor fills the
    // memory, and the settings stay as they were.
    void onlySmallRegularFilesRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        // A FIFO nobody writes must give 2 at once instead of blocking the read.
        QTest::newRow("fifo") << "fifo" << 2;
        QTest::newRow("link to /dev/zero") << "zero" << 2;
        QTest::newRow("64 KiB and one byte") << "big" << 2;
        // Exactly 65536 bytes is still read, and its default lines set COM1.
        QTest::newRow("64 KiB") << "limit" << 0;
    }
    void onlySmallRegularFilesRead()
    {
        QFETCH(QString, kind);
        QFETCH(int, result);
        const QString path = m_dir.filePath("kind-" + kind + ".xml");
        // The padding line is an element the reader ignores, so the file still reads as the
        // defaults.
        QByteArray text = DefaultFile + "<device name=\"pad\" </device>\r\n";
        // Blanks bring the text to exactly 64 * 1024 bytes; the "big" row adds one more.
        text += QByteArray(64 * 1024 - text.size(), ' ');
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else
            writeRaw(QFileInfo(path).fileName(), kind == "big" ? text + ' ' : text);
        LinkSettings s = marked();
        QString error;
        QCOMPARE(ReadConfigFile(s, path, &error), result);
        if (result == 0) {
            QCOMPARE(s.PortName, QByteArray("COM1"));
            return;
        }
        QCOMPARE(s.PortName, QByteArray("old-port"));
        // The message names the path in the system's native separators.
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    }

    void elementName_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        // ElementName gives the tag name that follows the first '<' not starting an end tag.
        QTest::newRow("port") << QByteArray("<port name=\"COM1\" </port>") << QByteArray("port");
        QTest::newRow("declaration") << QByteArray("<?xml version=\"1.0\"?>") << QByteArray("?xml");
        QTest::newRow("leading blanks and tabs")
            << QByteArray(" \t <modbus adres") << QByteArray("modbus");
        QTest::newRow("end tag skipped")
            << QByteArray("</port> <ftdi_device use") << QByteArray("ftdi_device");
        // A name needs a blank after it: a tag without attributes gives an empty name.
        QTest::newRow("tag without attributes") << QByteArray("<port>") << QByteArray();
        QTest::newRow("only an end tag") << QByteArray("</port>") << QByteArray();
        // With "<a b" the name is refused, but "<a bc" gives "a": at least two characters must
        // follow the blank.
        QTest::newRow("blank too near the end") << QByteArray("<a b") << QByteArray();
        QTest::newRow("blank just in reach") << QByteArray("<a bc") << QByteArray("a");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("no tag") << QByteArray("port name") << QByteArray();
    }
    void elementName()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, name);
        QCOMPARE(ElementName(line), name);
    }

    void attributeValue_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<QByteArray>("value");
        // Blanks between '=' and the quote are skipped.
        QTest::newRow("blanks around =") << QByteArray("<modbus   adres= \"1\" </modbus>")
                                         << QByteArray("adres") << QByteArray("1");
        // Either quote kind ends the value, whichever opened it.
        QTest::newRow("mixed quotes")
            << QByteArray("<port name=\"COM1' x") << QByteArray("name") << QByteArray("COM1");
        QTest::newRow("absent") << QByteArray("<port name=\"COM1\" x") << QByteArray("baud")
                                << QByteArray();
        // An unquoted value counts as absent: the result is empty.
        QTest::newRow("no opening quote")
            << QByteArray("<port name=COM1 x") << QByteArray("name") << QByteArray();
        // With no closing quote the value runs to the last character but one: "COM12" gives
        // "COM1".
        QTest::newRow("no closing quote: up to the last but one")
            << QByteArray("<p name=\"COM12") << QByteArray("name") << QByteArray("COM1");
        QTest::newRow("quote as last character")
            << QByteArray("<p name=\"") << QByteArray("name") << QByteArray();
        // The attribute name is found at its first occurrence; here "stop=" comes before
        // "nonstop".
        QTest::newRow("first occurrence anywhere")
            << QByteArray("<port stop=\"1\" name=\"nonstop\"") << QByteArray("stop")
            << QByteArray("1");
        QTest::newRow("empty value")
            << QByteArray("<p name=\"\" x") << QByteArray("name") << QByteArray();
    }
    void attributeValue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, attribute);
        QFETCH(QByteArray, value);
        QCOMPARE(AttributeValue(line, attribute), value);
    }

    void attributeInt_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        // AttributeInt reads a signed decimal from the value that AttributeValue finds.
        QTest::newRow("1") << QByteArray("<f use=\"1\" x") << true << 1;
        QTest::newRow("negative") << QByteArray("<f use=\"-3\" x") << true << -3;
        // Empty, absent, hex text and values past the int range all give false, with v left at 0.
        QTest::newRow("empty") << QByteArray("<f use=\"\" x") << false << 0;
        QTest::newRow("absent") << QByteArray("<f x") << false << 0;
        QTest::newRow("hex text") << QByteArray("<f use=\"0x1\" x") << false << 0;
        QTest::newRow("overflow") << QByteArray("<f use=\"99999999999\" x") << false << 0;
    }
    void attributeInt()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int v = 0;
        QCOMPARE(AttributeInt(line, "use", &v), ok);
        QCOMPARE(v, value);
    }

    void defaultPathIsBesideTheProgramWhenWritable()
    {
        // The test's own folder is writable: the file lives beside the program.
        QCOMPARE(defaultConfigPath(), QCoreApplication::applicationDirPath() + "/tavin.xml");
    }
};

// The reader and writer need no GUI, so no widget application is made.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
