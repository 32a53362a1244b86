// Table files: the line format written (Windows-1251, CR LF, blank rows), what a read makes
// of every kind of line end and line, the run/stop mark of loaded rows, failures that leave
// files and tables alone, input no table file would hold, and outputs and inputs that are
// not regular files (FIFOs, devices, folders).
#include "common/NonRegularFiles.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "log/Reccord.h"
#include "unit/UnitText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace
{
// Returns the bytes, or the marker "<missing>" when the file cannot be opened, so a missing file
// never compares equal to an expected empty content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// True only if the file opened and every byte went in; opening WriteOnly replaces what the file
// held, so a path can be reused between data rows.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Skips row 0, the header, and joins the four cells of each data row with "|", giving strings such
// as "a|b|c.d|c" that the data tables list directly.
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
    // Header plus 34 rows. Column 3 gets "old<row>" so a check can tell a mark taken from a loaded
    // line from one the load left in place: after reading "e;f;g", row 2 still shows "old2".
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
    // Every file lives in the one temporary folder, which is removed with the object.
    QString path(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    // Without a valid folder every path below would point nowhere useful.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // What is saved loads back with the same date, time and text, ";" and "." included.
    void saveThenLoad()
    {
        LogTable t;
        // Column 2 holds ";" and "." on purpose: a line splits only at its first two semicolons.
        // The blank and the empty rows must come back as rows too.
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
        // A fresh table, so column 3 can only come from the file's own text.
        QVERIFY(ReadTableFile(back, file, &error));
        // Equal counts show that blank and empty rows are written as lines and read back as rows.
        QCOMPARE(back.RowCount(), t.RowCount());
        // Only columns 0 to 2 are compared here, because column 3 is not written; it is derived on
        // load.
        for (int r = 1; r < t.RowCount(); ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(back.cell(c, r), t.cell(c, r));
        // Column 3: the text of column 2 before its first ".", else nothing (a new grid).
        QCOMPARE(back.cell(3, 1), QStringLiteral("ПУСК"));
        // "text;with;semicolons" has no ".", and a new grid has no old mark to keep, so the mark
        // is empty.
        QCOMPARE(back.cell(3, 2), QString());
        // The mark stops at the first "." even though the text holds more points after it.
        QCOMPARE(back.cell(3, 3), QStringLiteral("НЕИСПР"));
    }

    // 5 records in a grid padded to 34 rows: 34 lines, the last 29 " ; ; ", CR LF, cp1251.
    void paddedGridWritesEveryRow()
    {
        LogTable t;
        // Header plus five records; the padding comes from FinishGrid below.
        t.setRowCount(6);
        for (int r = 1; r <= 5; ++r)
            t.setRow(r, {QStringLiteral("0%1.01.2014").arg(r), QStringLiteral("09:05:00"),
                         QStringLiteral("СТОП.Вход"), QStringLiteral("STOP")});
        // The grid grows to 35 rows: the 5 records plus 29 blank rows.
        Reccord::FinishGrid(t, 6);
        QCOMPARE(t.RowCount(), 35);
        const QString file = path("padded.csv");
        QVERIFY(WriteTableFile(t, file));
        const QByteArray bytes = readAll(file);
        QVERIFY(bytes.endsWith("\r\n"));
        // chopped(2) drops the final CR LF; splitting at LF leaves a trailing CR on every line but
        // the last, which is why the expectations below differ at index 33.
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        QCOMPARE(lines.size(), 34);
        // Three fields only: column 3 ("STOP") is not written, and column 2 goes out as
        // Windows-1251 bytes.
        QCOMPARE(lines[0], QByteArray("01.01.2014;09:05:00;\xd1\xd2\xce\xcf.\xc2\xf5\xee\xe4\r"));
        for (int i = 5; i < 34; ++i)
            QCOMPARE(lines[i], QByteArray(i < 33 ? " ; ; \r" : " ; ; "));
    }

    // Each expected row gets its mark from the text before the first "." of column 2, or else
    // keeps the old grid's "old<row>". For example "a;b;c.d" gives mark "c", while "e;f;g" in row
    // 2 keeps "old2".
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
        // CR LF, LF and CR each end one line here, so the three lines give three rows.
        QTest::newRow("mixed ends") << QByteArray("a;b;c\r\nd;e;f\ng;h;i\r")
                                    << QStringList{"a|b|c|old1", "d|e|f|old2", "g|h|i|old3"};
        QTest::newRow("last line without an end")
            << QByteArray("a;b;c\r\nd;e;f") << QStringList{"a|b|c|old1", "d|e|f|old2"};
        // No lines means no rows: all 34 old rows are dropped, not kept.
        QTest::newRow("empty file") << QByteArray() << QStringList();
        // "\r\n" counts as one end, then "\n" and "\r": three ends, so three empty rows.
        QTest::newRow("empty lines")
            << QByteArray("\r\n\n\r") << QStringList{"|||old1", "|||old2", "|||old3"};
        // Two semicolons and nothing else still make one row of empty cells.
        QTest::newRow(";;") << QByteArray(";;") << QStringList{"|||old1"};
        QTest::newRow("saved blank row") << QByteArray(" ; ; \r\n") << QStringList{" | | |old1"};
        // The length is given because the literal holds a NUL. The text ends there, so line two
        // reads as "d;e", whose single semicolon puts "e" in column 2, and "g;h;i" is never
        // reached.
        QTest::newRow("NUL ends the text") << QByteArray("a;b;c\r\nd;e\0;f\r\ng;h;i\r\n", 22)
                                           << QStringList{"a|b|c|old1", "d||e|old2"};
        // With a NUL at the start, nothing at all is read.
        QTest::newRow("NUL first") << QByteArray("\0a;b;c\r\n", 8) << QStringList();
        // Without a semicolon the whole line goes to column 2, and "abc" before the "." becomes
        // the mark.
        QTest::newRow("no semicolon: all of it in column 2")
            << QByteArray("abc.def") << QStringList{"||abc.def|abc"};
        // One semicolon splits off column 0 and puts the rest in column 2, leaving column 1 empty.
        QTest::newRow("one semicolon") << QByteArray("a;bc") << QStringList{"a||bc|old1"};
        // Only the first two semicolons split. The mark "c;d" is column 2 up to its first ".",
        // semicolon included.
        QTest::newRow("further semicolons kept")
            << QByteArray("a;b;c;d.e;f") << QStringList{"a|b|c;d.e;f|c;d"};
        // Points in columns 0 and 1 play no part; only column 2 is searched for the mark.
        QTest::newRow("points of date and time do not mark")
            << QByteArray("05.01.2014;09:05:00;STOP.x")
            << QStringList{"05.01.2014|09:05:00|STOP.x|STOP"};
        // A "." at the very start gives an empty mark, which replaces "old1" rather than keeping
        // it.
        QTest::newRow("column 2 starting with a point")
            << QByteArray("a;b;.x") << QStringList{"a|b|.x|"};
        // Bytes without a UTF mark that are not valid UTF-8 are read as Windows-1251; column 0
        // keeps its "." since only column 2 yields a mark.
        QTest::newRow("Windows-1251")
            << QByteArray("\xcf\xd3\xd1\xca.\xc8\xec\xff;;x.y") << QStringList{"ПУСК.Имя||x.y|x"};
        // Files from other editors: UTF-8 with or without its mark, UTF-16 with its mark.
        const QString text = QStringLiteral("01.05.2014;12:14:15;ПУСК.Имя №1\r\n;;СТОП\r\n");
        const QStringList decoded{"01.05.2014|12:14:15|ПУСК.Имя №1|ПУСК", "||СТОП|old2"};
        // WriteBom puts the byte order mark in front, so these rows show detection by the mark.
        auto encoded = [&text](QStringConverter::Encoding e) {
            QStringEncoder encoder(e, QStringConverter::Flag::WriteBom);
            return QByteArray(encoder(text));
        };
        QTest::newRow("UTF-8 with its mark") << encoded(QStringConverter::Utf8) << decoded;
        // toUtf8 writes no mark, so this row shows that UTF-8 is recognised from the bytes alone.
        QTest::newRow("UTF-8 without a mark") << text.toUtf8() << decoded;
        QTest::newRow("UTF-16 LE") << encoded(QStringConverter::Utf16LE) << decoded;
        QTest::newRow("UTF-16 BE") << encoded(QStringConverter::Utf16BE) << decoded;
        QTest::newRow("Windows-1251 of the same text") << toUnit(text) << decoded;
        // Three bytes that are not valid UTF-8 become three characters, one per byte, as in
        // Windows-1251.
        QTest::newRow("invalid UTF-8 is Windows-1251")
            << QByteArray("\xd0\x9f\xd0;;x") << QStringList{"РџР||x|old1"};
    }
    void readLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        const QString file = path("read.csv");
        // Every data row reuses read.csv; writeBytes replaces its whole content each time.
        QVERIFY(writeBytes(file, content));
        LogTable t;
        // The old grid is needed so rows without a mark show the "old<row>" they keep.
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
        // Each line's text "line N" has no ".", so no loaded line supplies a mark.
        QByteArray content;
        for (int i = 0; i < lines; ++i)
            content += "01.01.2014;00:00:00;line " + QByteArray::number(i) + "\r\n";
        const QString file = path("lines.csv");
        QVERIFY(writeBytes(file, content));
        LogTable t;
        fillOldGrid(t);
        QVERIFY(ReadTableFile(t, file));
        // One row per line plus the header: 100 lines add rows past the old 34, 3 lines drop 31 of
        // them, and 34 keep the count.
        QCOMPARE(t.RowCount(), lines + 1);
        QCOMPARE(t.cell(2, lines), QStringLiteral("line %1").arg(lines - 1));
        for (int r = 1; r <= lines; ++r)
            QCOMPARE(t.cell(3, r), r < 35 ? QStringLiteral("old%1").arg(r) : QString());
    }

    // A table with nothing below its header returns true yet writes nothing: an existing file
    // keeps its bytes and a missing one is not created.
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
        // A folder without write permission is set up only where Unix permissions apply.
        QTest::newRow("unwritable folder") << "readonly";
#endif
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(QString, kind);
        LogTable t;
        t.setRows({{"a", "b", "c", ""}});
        QString target;
        // "missing": the folder chain does not exist, so nothing can be created at the target.
        if (kind == "missing") {
            target = path("no/such/folder/t.csv");
        } else if (kind == "folder") {
            target = path("a-folder");
            // The target itself is a folder; it must still be one afterwards.
            QVERIFY(QDir().mkpath(target));
        } else {
            const QString sub = path("readonly");
            QVERIFY(QDir().mkpath(sub));
            target = sub + "/t.csv";
            QVERIFY(writeBytes(target, "old\r\n"));
            // Others get read and search on the temporary folder so that, with a changed user id,
            // the target is reachable and the failure comes from the missing write bit. The result
            // is not checked.
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther);
            // No write bit for anyone on the subfolder, so no new file, temporary or final, can be
            // made in it.
            QVERIFY(QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
        }
        QString error;
        bool written = false;
#ifdef Q_OS_UNIX
        // Permissions do not stop the superuser: write as an ordinary user for this case.
        const bool dropped = kind == "readonly" && geteuid() == 0 && seteuid(65534) == 0;
        written = WriteTableFile(t, target, &error);
        // The id is restored before the checks below, since a failing QVERIFY returns at once.
        if (dropped)
            QVERIFY(seteuid(0) == 0);
#else
        written = WriteTableFile(t, target, &error);
#endif
        QVERIFY(!written);
        QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
        if (kind == "readonly") {
            // Write permission comes back so the file can be checked and the temporary folder can
            // be removed at the end.
            QFile::setPermissions(path("readonly"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QCOMPARE(readAll(target), QByteArray("old\r\n"));
            // Hidden files count too: exactly one file means no temporary copy was left beside the
            // old one.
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
        // Made for every data row; mkpath also succeeds when the folder already exists.
        QVERIFY(QDir().mkpath(path("folder-to-read")));
        if (name == "too-many-lines.csv")
            QVERIFY(writeBytes(path(name), QByteArray(10'000'001, '\n')));
        LogTable t;
        fillOldGrid(t);
        // Snapshot of the old rows, to show that a failed read changes none of them.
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
        // For the link case this is replaced by the FIFO itself, which is what the release below
        // is given.
        QString fifo = name;
        if (kind == "device") {
            QVERIFY(special::makeDevice(name, special::Device::Null));
        } else if (kind == "fifo") {
            QVERIFY(special::makeFifo(name));
        } else {
            fifo = path("special-fifo-of-the-link");
            QVERIFY(special::makeFifo(fifo));
            // name becomes a link to the FIFO, so the read must follow it to see the kind.
            QVERIFY(QFile::link(fifo, name));
        }
        LogTable t;
        fillOldGrid(t);
        const QStringList before = rowsOf(t);
        QString error;
        bool read = true;
        {
            std::optional<special::FifoRelease> release;
            // A device is not a FIFO, so there is nothing to release.
            if (kind != "device")
                release.emplace(fifo);
            read = ReadTableFile(t, name, &error);
            // released() being true is taken as proof that the read blocked on the FIFO.
            QVERIFY2(!release || !release->released(), "the read waited on the FIFO");
        }
        QVERIFY(!read);
        QVERIFY2(error.contains(QDir::toNativeSeparators(name)), qPrintable(error));
        // A FIFO, a link to one and a device all give this same wording.
        QVERIFY2(error.contains("not a regular file"), qPrintable(error));
        QCOMPARE(rowsOf(t), before);
    }

    // An existing device or FIFO is written in place, never replaced by a file: a FIFO with a
    // reader gets the lines, a device takes them or fails with its reason (a full one); a FIFO
    // that nobody reads is refused at once, and so is a folder. Nothing else is left behind.
    void outputsThatAreNotFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("reason"); // a part of the message of a failure
        QTest::newRow("fifo with a reader") << "fifo-reader" << true << QString();
        QTest::newRow("fifo that nobody reads") << "fifo" << false << "Nobody reads this FIFO";
        QTest::newRow("device") << "null" << true << QString();
        // The reason for a full device is the system's own text for ENOSPC.
        QTest::newRow("device that is full") << "full" << false << qt_error_string(ENOSPC);
        QTest::newRow("folder") << "folder" << false << "It is a folder";
    }
    void outputsThatAreNotFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, written);
        QFETCH(QString, reason);
        LogTable t;
        t.setRows({{"05.01.2014", "09:05:00", "ПУСК.Вход 1", "ПУСК"},
                   {"06.01.2014", "10:00:00", "СТОП.Вход 2", "СТОП"}});
        // A regular file with the same table gives the exact bytes a FIFO reader must receive.
        QVERIFY(WriteTableFile(t, path("reference.csv")));
        const QString folder = path("out-" + kind);
        // Each kind has its own folder, so the listing at the end sees only that case's entries.
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/t.csv";
        std::optional<special::FifoReader> reader;
        if (kind.startsWith("fifo"))
            QVERIFY(special::makeFifo(target));
        if (kind == "fifo-reader") {
            // The reader is opened before the write, so the FIFO has someone reading it.
            reader.emplace(target);
            QVERIFY(reader->ok());
        }
        if (kind == "null" || kind == "full")
            QVERIFY(special::makeDevice(target, kind == "null" ? special::Device::Null
                                                               : special::Device::Full));
        if (kind == "folder")
            QVERIFY(QDir().mkpath(target));
        // The entry's kind before the write; it must be the same afterwards, never replaced by a
        // regular file.
        const QString before = special::kindOf(target);

        QString error;
        QCOMPARE(WriteTableFile(t, target, &error), written);
        QCOMPARE(special::kindOf(target), before);
        if (!written) {
            QVERIFY2(error.contains(QDir::toNativeSeparators(target)), qPrintable(error));
            QVERIFY2(error.contains(reason), qPrintable(error));
        }
        // A FIFO gets byte for byte what a regular file gets.
        if (reader)
            QCOMPARE(reader->read(), readAll(path("reference.csv")));
        // Hidden and system entries are listed too, so any leftover temporary or special file
        // would show.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                        QDir::NoDotAndDotDot),
                 QStringList{"t.csv"});
    }

    // Tables written together: an output that cannot take its table back (a device, a FIFO)
    // gets it only once every file's temporary copy is complete, and files are replaced last.
    // A failure names its output and what changed; every file not replaced keeps its old
    // contents, and a FIFO gets nothing unless it is named as changed.
    void filesWrittenTogether_data()
    {
        QTest::addColumn<QStringList>("kinds"); // file, null, full, fifo, fifo-reader, lost
        QTest::addColumn<int>("failed");        // the output that fails; -1 none
        QTest::addColumn<QList<int>>("changed");
        QTest::newRow("two files") << QStringList{"file", "file"} << -1 << QList<int>{};
        QTest::newRow("a file and a fifo read")
            << QStringList{"file", "fifo-reader"} << -1 << QList<int>{};
        QTest::newRow("a file, then a full device")
            << QStringList{"file", "full"} << 1 << QList<int>{};
        QTest::newRow("a full device, then a file")
            << QStringList{"full", "file"} << 0 << QList<int>{};
        QTest::newRow("a file, then a fifo nobody reads")
            << QStringList{"file", "fifo"} << 1 << QList<int>{};
        QTest::newRow("a fifo read, then a full device")
            << QStringList{"fifo-reader", "full"} << 1 << QList<int>{0};
        QTest::newRow("a fifo read, then a file in a folder that is gone")
            << QStringList{"fifo-reader", "lost"} << 1 << QList<int>{};
        QTest::newRow("a device, then a file") << QStringList{"null", "file"} << -1 << QList<int>{};
    }
    void filesWrittenTogether()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, failed);
        QFETCH(QList<int>, changed);
        // Static, so each data row gets a folder of its own and never sees another row's
        // leftovers.
        static int round = 0;
        const QString folder = path("together%1").arg(++round);
        QVERIFY(QDir().mkpath(folder));
        // Two tables, with one row and with two, so their outputs differ.
        const std::vector<LogTable::Row> rows[2] = {
            {{"05.01.2014", "09:05:00", "ПУСК.Вход 1", ""}},
            {{"06.01.2014", "10:00:00", "НЕИСПР.Блок 2", ""},
             {"06.01.2014", "10:00:01", "НЕИСПР.Блок 3", ""}}};
        QStringList paths, expected;
        std::vector<std::unique_ptr<special::FifoReader>> readers(2);
        for (int i = 0; i < 2; ++i) {
            const QString reference = folder + QStringLiteral("/reference%1.csv").arg(i);
            LogTable t;
            // A copy, because rows[i] is used again to build the outputs.
            t.setRows(std::vector<LogTable::Row>(rows[i]));
            QVERIFY(WriteTableFile(t, reference));
            // Latin-1 maps each byte to one character, so comparing strings compares the bytes.
            expected << QString::fromLatin1(readAll(reference));
            const QString& kind = kinds[i];
            QString p = folder + QStringLiteral("/out%1.csv").arg(i);
            // "lost" points into a folder that is never created; "null" and "full" become devices.
            if (kind == "file")
                QVERIFY(writeBytes(p, "old\r\n"));
            else if (kind == "lost")
                p = folder + "/gone/out.csv";
            else if (kind.startsWith("fifo"))
                QVERIFY(special::makeFifo(p));
            else
                QVERIFY(special::makeDevice(p, kind == "null" ? special::Device::Null
                                                              : special::Device::Full));
            if (kind == "fifo-reader")
                readers[size_t(i)] = std::make_unique<special::FifoReader>(p);
            paths << p;
        }
        const TableOutput outputs[] = {{rows[0], paths[0]}, {rows[1], paths[1]}};
        TableFilesFailure failure;
        // True exactly when no output fails.
        QCOMPARE(WriteTableFiles(outputs, &failure), failed < 0);
        QStringList changedPaths;
        for (int i : changed)
            changedPaths << paths[i];
        if (failed >= 0) {
            QCOMPARE(failure.path, paths[failed]);
            // A failure must say why, not only where.
            QVERIFY(!failure.reason.isEmpty());
            QCOMPARE(failure.changed, changedPaths);
        }
        for (int i = 0; i < 2; ++i) {
            // On success every output got its table; on failure only those listed as changed. For
            // "a fifo read, then a full device" output 0 is changed, so its reader gets reference
            // 0 although output 1 failed.
            const bool gotIt = failed < 0 || changed.contains(i);
            if (kinds[i] == "file")
                QCOMPARE(QString::fromLatin1(readAll(paths[i])),
                         gotIt ? expected[i] : QStringLiteral("old\r\n"));
            if (readers[size_t(i)])
                QCOMPARE(QString::fromLatin1(readers[size_t(i)]->read()),
                         gotIt ? expected[i] : QString());
            // Devices and FIFOs stay what they were, whether the call succeeded or not.
            if (kinds[i] != "file" && kinds[i] != "lost")
                QCOMPARE(special::kindOf(paths[i]), kinds[i].startsWith("fifo")
                                                        ? QStringLiteral("fifo")
                                                        : QStringLiteral("device"));
        }
    }

    // Every byte but the separators goes through a load and a save unchanged, except the
    // control characters, which are saved as blanks.
    void everyByteSurvives()
    {
        // The leading "x." gives the mark "x". NUL is left out as it ends the text; ";", CR and LF
        // are left out as separators.
        QByteArray text("x.");
        for (int b = 1; b < 256; ++b)
            if (b != ';' && b != '\r' && b != '\n')
                text += char(b);
        const QByteArray content = "d;t;" + text + "\r\n";
        const QString in = path("bytes.csv"), out = path("bytes-out.csv");
        QVERIFY(writeBytes(in, content));
        LogTable t;
        QVERIFY(ReadTableFile(t, in));
        // One character per byte shows the bytes were read as a single-byte encoding.
        QCOMPARE(t.cell(2, 1).size(), text.size()); // one character per byte
        QVERIFY(WriteTableFile(t, out));
        QByteArray saved = content;
        // i + 2 < size stops before the final CR LF, which is kept. Every other byte below 0x20,
        // those in "d;t;" included, becomes a space.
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
            // A fixed seed gives the same bytes on every run.
            QRandomGenerator gen(20140418);
            content.resize(1 << 20);
            for (char& c : content)
                c = char(gen.bounded(256));
            content.replace('\0', '\x98'); // a NUL would end the text early
        } else {
            // 100 MiB of one byte with a single ";" at index 100 and no line end: one line.
            content = QByteArray(100 << 20, '\xcf');
            content[100] = ';';
        }
        const QString file = path("noise.csv");
        QVERIFY(writeBytes(file, content));
        LogTable t;
        QVERIFY(ReadTableFile(t, file));
        // Whatever the bytes, no cell may hold a line end.
        for (int r = 1; r < t.RowCount(); ++r) {
            for (int c = 0; c < 4; ++c)
                QVERIFY(!t.cell(c, r).contains('\r') && !t.cell(c, r).contains('\n'));
            // Columns 0 and 1 end at the first two semicolons, so they cannot contain one.
            QVERIFY(!t.cell(0, r).contains(';') && !t.cell(1, r).contains(';'));
        }
        if (kind == 1) {
            QCOMPARE(t.RowCount(), 2);
            // 104,857,600 bytes minus the 100 before the ";" and the ";" itself leaves 104,857,499
            // characters in column 2.
            QCOMPARE(t.cell(2, 1).size(), (100 << 20) - 101);
        }
    }
};

// A main without GUI classes is enough, as nothing here uses widgets.
QTEST_GUILESS_MAIN(TestTableFile)
#include "tst_tablefile.moc"
