// Table files: the line format written (Windows-1251, CR LF, blank rows), what a read makes
// of every kind of line end and line, the run/stop mark of loaded rows, failures that leave
// files and tables alone, input no table file would hold, and inputs that are not regular
// files (FIFOs, devices).
#include "SpecialFiles.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "log/Reccord.h"
#include "log/UnitText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace
{
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList rowsOf(const LogTable& t)
{
    QStringList out;
    for (int r = 1; r < t.RowCount(); ++r)
        out << QStringList{t.cell(0, r), t.cell(1, r), t.cell(2, r), t.cell(3, r)}.join('|');
    return out;
}

// The grid as it showed before a load: 34 rows under the header, column 3 "old<row>".
void fillOldGrid(LogTable& t)
{
    t.setRowCount(35);
    for (int r = 1; r < 35; ++r) {
        for (int c = 0; c < 3; ++c)
            t.setCell(c, r, QStringLiteral("o"));
        t.setCell(3, r, QStringLiteral("old%1").arg(r));
    }
}
} // namespace

class TestTableFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // What is saved loads back with the same date, time and text, ";" and "." included.
    void saveThenLoad()
    {
        LogTable t;
        t.setRows({
            {"05.01.2014", "09:05:00", "ПУСК.Насос; вход 1.2", "ПУСК"},
            {"06.01.2014", "10:00:00", "text;with;semicolons", "x"},
            {"07.01.2014", "11:00:00", "НЕИСПР. ВОД.Ёё «Ђ» №5 …", ""},
            {" ", " ", " ", " "},
            {"", "", "", ""},
        });
        const QString file = path("roundtrip.csv");
        QString error;
        QVERIFY2(WriteTableFile(t, file, &error), qPrintable(error));
        LogTable back;
        QVERIFY(ReadTableFile(back, file, &error));
        QCOMPARE(back.RowCount(), t.RowCount());
        for (int r = 1; r < t.RowCount(); ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(back.cell(c, r), t.cell(c, r));
        // Column 3: the text of column 2 before its first ".", else nothing (a new grid).
        QCOMPARE(back.cell(3, 1), QStringLiteral("ПУСК"));
        QCOMPARE(back.cell(3, 2), QString());
        QCOMPARE(back.cell(3, 3), QStringLiteral("НЕИСПР"));
    }

    // 5 records in a grid padded to 34 rows: 34 lines, the last 29 " ; ; ", CR LF, cp1251.
    void paddedGridWritesEveryRow()
    {
        LogTable t;
        t.setRowCount(6);
        for (int r = 1; r <= 5; ++r)
            t.setRow(r, {QStringLiteral("0%1.01.2014").arg(r), QStringLiteral("09:05:00"),
                         QStringLiteral("СТОП.Вход"), QStringLiteral("STOP")});
        Reccord::FinishGrid(t, 6);
        QCOMPARE(t.RowCount(), 35);
        const QString file = path("padded.csv");
        QVERIFY(WriteTableFile(t, file));
        const QByteArray bytes = readAll(file);
        QVERIFY(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        QCOMPARE(lines.size(), 34);
        QCOMPARE(lines[0], QByteArray("01.01.2014;09:05:00;\xd1\xd2\xce\xcf.\xc2\xf5\xee\xe4\r"));
        for (int i = 5; i < 34; ++i)
            QCOMPARE(lines[i], QByteArray(i < 33 ? " ; ; \r" : " ; ; "));
    }

    void readLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("CR LF") << QByteArray("a;b;c.d\r\ne;f;g\r\n")
                               << QStringList{"a|b|c.d|c", "e|f|g|old2"};
        QTest::newRow("LF") << QByteArray("a;b;c.d\ne;f;g\n")
                            << QStringList{"a|b|c.d|c", "e|f|g|old2"};
        QTest::newRow("CR") << QByteArray("a;b;c.d\re;f;g\r")
                            << QStringList{"a|b|c.d|c", "e|f|g|old2"};
        QTest::newRow("mixed ends") << QByteArray("a;b;c\r\nd;e;f\ng;h;i\r")
                                    << QStringList{"a|b|c|old1", "d|e|f|old2", "g|h|i|old3"};
        QTest::newRow("last line without an end")
            << QByteArray("a;b;c\r\nd;e;f") << QStringList{"a|b|c|old1", "d|e|f|old2"};
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("empty lines")
            << QByteArray("\r\n\n\r") << QStringList{"|||old1", "|||old2", "|||old3"};
        QTest::newRow(";;") << QByteArray(";;") << QStringList{"|||old1"};
        QTest::newRow("saved blank row") << QByteArray(" ; ; \r\n") << QStringList{" | | |old1"};
        QTest::newRow("NUL ends the text") << QByteArray("a;b;c\r\nd;e\0;f\r\ng;h;i\r\n", 22)
                                           << QStringList{"a|b|c|old1", "d||e|old2"};
        QTest::newRow("NUL first") << QByteArray("\0a;b;c\r\n", 8) << QStringList();
        QTest::newRow("no semicolon: all of it in column 2")
            << QByteArray("abc.def") << QStringList{"||abc.def|abc"};
        QTest::newRow("one semicolon") << QByteArray("a;bc") << QStringList{"a||bc|old1"};
        QTest::newRow("further semicolons kept")
            << QByteArray("a;b;c;d.e;f") << QStringList{"a|b|c;d.e;f|c;d"};
        QTest::newRow("points of date and time do not mark")
            << QByteArray("05.01.2014;09:05:00;STOP.x")
            << QStringList{"05.01.2014|09:05:00|STOP.x|STOP"};
        QTest::newRow("column 2 starting with a point")
            << QByteArray("a;b;.x") << QStringList{"a|b|.x|"};
        QTest::newRow("Windows-1251")
            << QByteArray("\xcf\xd3\xd1\xca.\xc8\xec\xff;;x.y") << QStringList{"ПУСК.Имя||x.y|x"};
        // Files from other editors: UTF-8 with or without its mark, UTF-16 with its mark.
        const QString text = QStringLiteral("01.05.2014;12:14:15;ПУСК.Имя №1\r\n;;СТОП\r\n");
        const QStringList decoded{"01.05.2014|12:14:15|ПУСК.Имя №1|ПУСК", "||СТОП|old2"};
        auto encoded = [&text](QStringConverter::Encoding e) {
            QStringEncoder encoder(e, QStringConverter::Flag::WriteBom);
            return QByteArray(encoder(text));
        };
        QTest::newRow("UTF-8 with its mark") << encoded(QStringConverter::Utf8) << decoded;
        QTest::newRow("UTF-8 without a mark") << text.toUtf8() << decoded;
        QTest::newRow("UTF-16 LE") << encoded(QStringConverter::Utf16LE) << decoded;
        QTest::newRow("UTF-16 BE") << encoded(QStringConverter::Utf16BE) << decoded;
        QTest::newRow("Windows-1251 of the same text") << toUnit(text) << decoded;
        QTest::newRow("invalid UTF-8 is Windows-1251")
            << QByteArray("\xd0\x9f\xd0;;x") << QStringList{"РџР||x|old1"};
    }
    void readLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        const QString file = path("read.csv");
        QVERIFY(writeBytes(file, content));
        LogTable t;
        fillOldGrid(t);
        QString error;
        QVERIFY2(ReadTableFile(t, file, &error), qPrintable(error));
        QCOMPARE(rowsOf(t), rows);
    }

    // Exactly one row per line, whatever the grid showed; rows past the old grid carry no mark.
    void lineCountSetsRows_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("100 lines") << 100;
        QTest::newRow("3 lines") << 3;
        QTest::newRow("34 lines") << 34;
    }
    void lineCountSetsRows()
    {
        QFETCH(int, lines);
        QByteArray content;
        for (int i = 0; i < lines; ++i)
            content += "01.01.2014;00:00:00;line " + QByteArray::number(i) + "\r\n";
        const QString file = path("lines.csv");
        QVERIFY(writeBytes(file, content));
        LogTable t;
        fillOldGrid(t);
        QVERIFY(ReadTableFile(t, file));
        QCOMPARE(t.RowCount(), lines + 1);
        QCOMPARE(t.cell(2, lines), QStringLiteral("line %1").arg(lines - 1));
        for (int r = 1; r <= lines; ++r)
            QCOMPARE(t.cell(3, r), r < 35 ? QStringLiteral("old%1").arg(r) : QString());
    }

    void headerOnlyWritesNothing()
    {
        LogTable t;
        const QString existing = path("kept.csv");
        QVERIFY(writeBytes(existing, "old contents\r\n"));
        QVERIFY(WriteTableFile(t, existing));
        QCOMPARE(readAll(existing), QByteArray("old contents\r\n"));
        const QString missing = path("never.csv");
        QVERIFY(WriteTableFile(t, missing));
        QVERIFY(!QFile::exists(missing));
    }

    // A write that cannot complete returns false, names the file, and keeps the old one.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder missing") << "missing";
        QTest::newRow("target is a folder") << "folder";
#ifdef Q_OS_UNIX
        QTest::newRow("unwritable folder") << "readonly";
#endif
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, kind);
        LogTable t;
        t.setRows({{"a", "b", "c", ""}});
        QString target;
        if (kind == "missing") {
            target = path("no/such/folder/t.csv");
        } else if (kind == "folder") {
            target = path("a-folder");
            QVERIFY(QDir().mkpath(target));
        } else {
            const QString sub = path("readonly");
            QVERIFY(QDir().mkpath(sub));
            target = sub + "/t.csv";
            QVERIFY(writeBytes(target, "old\r\n"));
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
            QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
        }
        QString error;
        bool written = false;
#ifdef Q_OS_UNIX
        // Permissions do not stop the superuser: write as an ordinary user for this case.
        const bool dropped = kind == "readonly" && geteuid() == 0 && seteuid(65534) == 0;
        written = WriteTableFile(t, target, &error);
        if (dropped)
            QVERIFY(seteuid(0) == 0);
#else
        written = WriteTableFile(t, target, &error);
#endif
        QVERIFY(!written);
        QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
        if (kind == "readonly") {
            QFile::setPermissions(path("readonly"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(readAll(target), QByteArray("old\r\n"));
            QCOMPARE(QDir(path("readonly")).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
        if (kind == "folder")
            QVERIFY(QFileInfo(target).isDir());
    }

    void failedReadKeepsTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "missing.csv";
        QTest::newRow("a folder") << "folder-to-read";
        QTest::newRow("more than ten million lines") << "too-many-lines.csv";
    }
    void failedReadKeepsTable()
    {
        QFETCH(QString, name);
        QVERIFY(QDir().mkpath(path("folder-to-read")));
        if (name == "too-many-lines.csv")
            QVERIFY(writeBytes(path(name), QByteArray(10'000'001, '\n')));
        LogTable t;
        fillOldGrid(t);
        const QStringList before = rowsOf(t);
        QString error;
        QVERIFY(!ReadTableFile(t, path(name), &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path(name))), qPrintable(error));
        QCOMPARE(rowsOf(t), before);
    }

    // Only a regular file is read. A FIFO that nobody writes, a link to one, a device: each is
    // refused at once with the message of a file that cannot be read (its path and why), the
    // table stays as it was, and the FIFO is never waited on.
    void onlyRegularFilesRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("link to a fifo") << "fifo-link";
        QTest::newRow("device") << "device";
    }
    void onlyRegularFilesRead()
    {
        QFETCH(QString, kind);
        const QString name = path("special-" + kind + ".csv");
        QString fifo = name;
        if (kind == "device") {
            QVERIFY(special::makeDevice(name, special::Device::Null));
        } else if (kind == "fifo") {
            QVERIFY(special::makeFifo(name));
        } else {
            fifo = path("special-fifo-of-the-link");
            QVERIFY(special::makeFifo(fifo));
            QVERIFY(QFile::link(fifo, name));
        }
        LogTable t;
        fillOldGrid(t);
        const QStringList before = rowsOf(t);
        QString error;
        bool read = true;
        {
            std::optional<special::FifoRelease> release;
            if (kind != "device")
                release.emplace(fifo);
            read = ReadTableFile(t, name, &error);
            QVERIFY2(!release || !release->released(), "the read waited on the FIFO");
        }
        QVERIFY(!read);
        QVERIFY2(error.contains(QDir::toNativeSeparators(name)), qPrintable(error));
        QVERIFY2(error.contains("not a regular file"), qPrintable(error));
        QCOMPARE(rowsOf(t), before);
    }

    // Every byte but the separators goes through a load and a save unchanged, except the
    // control characters, which are saved as blanks.
    void everyByteSurvives()
    {
        QByteArray text("x.");
        for (int b = 1; b < 256; ++b)
            if (b != ';' && b != '\r' && b != '\n')
                text += char(b);
        const QByteArray content = "d;t;" + text + "\r\n";
        const QString in = path("bytes.csv"), out = path("bytes-out.csv");
        QVERIFY(writeBytes(in, content));
        LogTable t;
        QVERIFY(ReadTableFile(t, in));
        QCOMPARE(t.cell(2, 1).size(), text.size()); // one character per byte
        QVERIFY(WriteTableFile(t, out));
        QByteArray saved = content;
        for (qsizetype i = 0; i + 2 < saved.size(); ++i)
            if (uchar(saved[i]) < 0x20)
                saved[i] = ' ';
        QCOMPARE(readAll(out), saved);
    }

    // Random bytes and one very long line load without harm and give well-formed cells.
    void noiseLoads_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("random bytes") << 0;
        QTest::newRow("100 MB single line") << 1;
    }
    void noiseLoads()
    {
        QFETCH(int, kind);
        QByteArray content;
        if (kind == 0) {
            QRandomGenerator gen(20140418);
            content.resize(1 << 20);
            for (char& c : content)
                c = char(gen.bounded(256));
            content.replace('\0', '\x98'); // a NUL would end the text early
        } else {
            content = QByteArray(100 << 20, '\xcf');
            content[100] = ';';
        }
        const QString file = path("noise.csv");
        QVERIFY(writeBytes(file, content));
        LogTable t;
        QVERIFY(ReadTableFile(t, file));
        for (int r = 1; r < t.RowCount(); ++r) {
            for (int c = 0; c < 4; ++c)
                QVERIFY(!t.cell(c, r).contains('\r') && !t.cell(c, r).contains('\n'));
            QVERIFY(!t.cell(0, r).contains(';') && !t.cell(1, r).contains(';'));
        }
        if (kind == 1) {
            QCOMPARE(t.RowCount(), 2);
            QCOMPARE(t.cell(2, 1).size(), (100 << 20) - 101);
        }
    }
};

QTEST_GUILESS_MAIN(TestTableFile)
#include "tst_tablefile.moc"
