// lvu-read: the download without windows writes both tables byte for byte (data rows only,
// Windows-1251, CR LF); a failed connect or download exits non-zero and writes no file; an
// output that is not a regular file is written in place or refused, never replaced.
#include "archive/Archive.h"
#include "archive/ArchiveTexts.h"
#include "common/FileLimit.h"
#include "common/LinkRig.h"
#include "common/NonRegularFiles.h"
#include "files/TableFile.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QSocketNotifier>

#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

QString tool()
{
    return QStringLiteral(LVU_BINARY_DIR "/lvu-read");
}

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
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct Run {
    int code = -1; // -2: ended by a signal
    QString err;
    QByteArray rawErr;
    QByteArray out;
};

// How a run is set up beyond its arguments.
struct Setup {
    // A file size limit of that many bytes, SIGXFSZ left at its default as a shell leaves it.
    qint64 limit = -1;
    QString stdoutFile; // the tool's standard output goes to this file (opened as a shell does)
};

// Runs lvu-read, the event loop turning meanwhile (a FIFO the test reads is drained).
Run run(const QStringList& args, const Setup& setup = {})
{
    QProcess p;
    if (setup.limit >= 0)
        filelimit::applyTo(p, setup.limit, filelimit::Signal::Default);
    if (!setup.stdoutFile.isEmpty())
        p.setStandardOutputFile(setup.stdoutFile);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(tool(), args);
    Run r;
    if (!p.waitForStarted(10000) || !finished.wait(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.rawErr = p.readAllStandardError();
    r.err = QString::fromUtf8(r.rawErr);
    r.out = p.readAllStandardOutput();
    return r;
}

ino_t inodeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs lvu-read with its stderr on a terminal (a pseudo-terminal in raw mode, so that what
// the tool writes arrives unchanged) and returns what the terminal got.
Run runOnTerminal(const QStringList& args)
{
    Run r;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return r;
    termios mode;
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QByteArray got;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
    };
    QProcess p;
    p.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    QSocketNotifier readable(master, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, drain);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(tool(), args);
    if (p.waitForStarted(10000) && finished.wait(120000)) {
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        drain();
    }
    ::close(slave);
    ::close(master);
    r.rawErr = got;
    r.err = QString::fromUtf8(got);
    return r;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A unit whose names hold every control character, in the block name and in input and output
// names; fewer trips than faults, so that the faults file is the larger.
UnitImage controlImage()
{
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    UnitImage img;
    ImageBlock b;
    b.number = 2;
    b.type = 0;
    b.name = u"Шкаф\r\nЗРУ"_s + controls;
    b.inputs = {u"Пуск\0МТЗ"_s + controls, u"РПВ\x1b[2J"_s};
    b.outputs = {u"Откл.\nвыкл."_s, controls + u"Сигнал"_s};
    img.blocks.append(b);
    for (int i = 0; i < 4; ++i) {
        ImageTrip t;
        t.block = 2;
        t.signal = i % 2 == 0 ? 2 + i / 2 : 6 + i / 2;
        t.run = i % 2 == 0;
        t.second = i;
        img.trips.append(t);
    }
    for (int i = 0; i < 40; ++i) {
        ImageFault f;
        f.block = 2;
        f.code = i % 2 == 0 ? 0x5000 + i % 4 / 2 : 0x5020;
        f.second = i;
        img.faults.append(f);
    }
    return img;
}

// The rows as a table file keeps them: every control character a blank.
std::vector<LogTable::Row> asSaved(std::vector<LogTable::Row> rows)
{
    for (LogTable::Row& row : rows) {
        row[3].clear();
        for (QString& cell : row)
            for (QChar& c : cell)
                if (c.unicode() < 0x20)
                    c = u' ';
    }
    return rows;
}

std::vector<LogTable::Row> loadBack(const QString& path)
{
    LogTable t;
    if (!ReadTableFile(t, path))
        return {};
    std::vector<LogTable::Row> rows = t.rows();
    for (LogTable::Row& row : rows)
        row[3].clear();
    return rows;
}

} // namespace

class TestLvuRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(tool()))
            QSKIP("lvu-read is not built");
    }

    // An archive that cannot be written: the table files are written as ever, the archive is
    // said to be unavailable once, and at the end how many records never reached it, in the
    // tool's language, also with --quiet.
    void archiveUnavailable_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("ru") << u"ru"_s << 0 << false;
        QTest::newRow("en") << u"en"_s << 1 << false;
        QTest::newRow("en, quiet") << u"en"_s << 1 << true;
    }
    void archiveUnavailable()
    {
        QFETCH(QString, lang);
        QFETCH(int, language);
        QFETCH(bool, quiet);
        QTemporaryDir dir;
        writeBytes(dir.filePath(u"plain-file"_s), "not a folder");
        const QString trips = dir.filePath(u"trips.csv"_s), faults = dir.filePath(u"faults.csv"_s);
        QStringList args{u"--port"_s,  u"DEMO"_s,      u"--lang"_s,
                         lang,         u"--archive"_s, dir.filePath(u"plain-file/archive.sqlite"_s),
                         u"--trips"_s, trips,          u"--faults"_s,
                         faults};
        if (quiet)
            args << u"--quiet"_s;
        const Run r = run(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, language)));
        const ArchiveTexts& t = archiveTextsFor(language);
        QVERIFY2(r.err.count(t.Unavailable) == 1, qPrintable(r.err));
        QVERIFY2(r.err.contains(t.NotArchived.arg(76 + 16) + u'\n'), qPrintable(r.err));
    }

    // The plant of the DEMO unit, in both languages.
    void plantFiles_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << u"ru"_s << 0;
        QTest::newRow("en") << u"en"_s << 1;
    }
    void plantFiles()
    {
        QFETCH(QString, lang);
        QFETCH(int, language);
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"trips.csv"_s), faults = dir.filePath(u"faults.csv"_s);
        const Run r = run({u"--port"_s, u"DEMO"_s, u"--lang"_s, lang, u"--trips"_s, trips,
                           u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, language)));
        QCOMPARE(contents(faults), fileText(expectedFaults(img, language)));
        QVERIFY(r.err.contains(statusTextsFor(language)[ConfigurationDoneText]));
    }

    // The same through lvu-sim over TCP, with a unit address given on the command line.
    void overTcpWithAddress()
    {
        QProcess sim;
        const QString where = startSim(sim, image(u"plant.json"_s), {u"--address"_s, u"7"_s});
        if (where.isEmpty())
            QSKIP("lvu-sim is not built");
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, where, u"--address"_s, u"7"_s, u"--trips"_s, trips,
                           u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, 0)));
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // Names with NUL, CR, LF and every other control character: both files load back to the
    // rows of the unit (each control character a blank), and stderr gets no control byte.
    void controlCharactersInNames()
    {
        QTemporaryDir dir;
        const UnitImage img = controlImage();
        QProcess sim;
        const QString where = startSim(sim, writeImage(dir, img, u"control.json"_s));
        if (where.isEmpty())
            QSKIP("lvu-sim is not built");
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, where, u"--trips"_s, trips, u"--faults"_s, faults});
        stop(sim);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        compareRows(loadBack(trips), asSaved(expectedTrips(img, 0)), 3, "trips");
        compareRows(loadBack(faults), asSaved(expectedFaults(img, 0)), 3, "faults");
        QCOMPARE(contents(trips).count('\n'), qsizetype(img.trips.size()));
        QCOMPARE(contents(faults).count('\n'), qsizetype(img.faults.size()));
        for (char c : r.rawErr)
            QVERIFY2(uchar(c) >= 0x20 || c == '\n', qPrintable(u"byte %1 on stderr"_s.arg(int(c))));
    }

    // A disk that fills up while the tables are written (a file size limit, SIGXFSZ at its
    // default as a shell leaves it: the tool is not ended by the signal): exit 4, the path and
    // the reason on stderr, both old files byte for byte, no temporary file. Both files or
    // neither: also when the trips were complete and only the faults did not fit.
    void fullDisk_data()
    {
        QTest::addColumn<int>("room"); // 0 none, 1 half the trips, 2 the trips but not the faults,
                                       // 3 enough
        QTest::addColumn<QString>("cut"); // the file named on stderr
        QTest::newRow("no room") << 0 << u"t.csv"_s;
        QTest::newRow("trips cut") << 1 << u"t.csv"_s;
        QTest::newRow("trips complete, faults cut") << 2 << u"f.csv"_s;
        QTest::newRow("room enough") << 3 << QString();
    }
    void fullDisk()
    {
        QFETCH(int, room);
        QFETCH(QString, cut);
        QTemporaryDir dir, out;
        const UnitImage img = controlImage();
        const qint64 tripsSize = fileText(asSaved(expectedTrips(img, 0))).size();
        const qint64 faultsSize = fileText(asSaved(expectedFaults(img, 0))).size();
        QVERIFY(tripsSize < faultsSize);
        const qint64 limits[] = {0, tripsSize / 2, (tripsSize + faultsSize) / 2, faultsSize};

        QProcess sim;
        const QString where = startSim(sim, writeImage(dir, img, u"control.json"_s));
        if (where.isEmpty())
            QSKIP("lvu-sim is not built");
        // The connection from a file of its own: with --port the tool writes a temporary
        // tavin.xml, which the limit would stop.
        LinkSettings settings = LinkSettings::defaults();
        settings.PortName = where.toLatin1();
        const QString config = dir.filePath(u"tavin.xml"_s);
        QCOMPARE(WriteConfigFile(settings, config), 0);

        const QString trips = out.filePath(u"t.csv"_s), faults = out.filePath(u"f.csv"_s);
        writeBytes(trips, "old trips\r\n");
        writeBytes(faults, "old faults\r\n");
        Setup limited;
        limited.limit = limits[room];
        const Run r =
            run({u"--config"_s, config, u"--trips"_s, trips, u"--faults"_s, faults}, limited);
        stop(sim);
        if (cut.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(loadBack(trips), asSaved(expectedTrips(img, 0)));
            QCOMPARE(loadBack(faults), asSaved(expectedFaults(img, 0)));
            return;
        }
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(out.filePath(cut)), qPrintable(r.err));
        QVERIFY2(r.err.contains(filelimit::reason()), qPrintable(r.err));
        QCOMPARE(contents(trips), QByteArray("old trips\r\n"));
        QCOMPARE(contents(faults), QByteArray("old faults\r\n"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"f.csv"_s, u"t.csv"_s}));
    }

    // An output that is not a regular file. A FIFO with a reader, a device, the tool's own
    // standard output (a pipe, or a file the shell opened) get their table in place and stay
    // what they were (the shell's file keeps its inode). A FIFO that nobody reads and a device
    // that cannot take the table fail with the reason (exit 4) and the other table's file
    // keeps its old contents, also when it was complete first. A folder is refused before the
    // download (exit 1). Nothing else is left in the folder.
    void outputsThatAreNotFiles_data()
    {
        QTest::addColumn<int>("which"); // the table the output is named for: 0 trips, 1 faults
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString nobody = u"Nobody reads this FIFO"_s;
        const QString full = qt_error_string(ENOSPC);
        QTest::newRow("trips to a fifo with a reader") << 0 << u"fifo-reader"_s << 0 << QString();
        QTest::newRow("trips to a fifo nobody reads") << 0 << u"fifo"_s << 4 << nobody;
        QTest::newRow("faults to a fifo nobody reads") << 1 << u"fifo"_s << 4 << nobody;
        QTest::newRow("trips to a device") << 0 << u"null"_s << 0 << QString();
        QTest::newRow("trips to a full device") << 0 << u"full"_s << 4 << full;
        QTest::newRow("faults to a full device") << 1 << u"full"_s << 4 << full;
        QTest::newRow("trips to /dev/stdout, a pipe") << 0 << u"stdout-pipe"_s << 0 << QString();
        QTest::newRow("faults to /dev/stdout, a file") << 1 << u"stdout-file"_s << 0 << QString();
        QTest::newRow("trips to a folder") << 0 << u"folder"_s << 1 << u"It is a folder"_s;
    }
    void outputsThatAreNotFiles()
    {
        QFETCH(int, which);
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const UnitImage img = loadImage(image(u"plant.json"_s));
        const QByteArray tables[2] = {fileText(expectedTrips(img, 0)),
                                      fileText(expectedFaults(img, 0))};
        const QString other = dir.filePath(u"other.csv"_s);
        writeBytes(other, "old\r\n");
        QString output = dir.filePath(u"output.csv"_s);
        QStringList left{u"other.csv"_s, u"output.csv"_s}; // what the folder holds afterwards
        std::unique_ptr<special::FifoReader> reader;
        Setup setup;
        ino_t inode = 0;
        if (kind.startsWith(u"fifo"_s))
            QVERIFY(special::makeFifo(output));
        if (kind == u"fifo-reader"_s) {
            reader = std::make_unique<special::FifoReader>(output);
            QVERIFY(reader->ok());
        }
        if (kind == u"null"_s || kind == u"full"_s)
            QVERIFY(special::makeDevice(output, kind == u"null"_s ? special::Device::Null
                                                                  : special::Device::Full));
        if (kind == u"folder"_s)
            QVERIFY(QDir(dir.path()).mkdir(u"output.csv"_s));
        if (kind.startsWith(u"stdout"_s)) {
            output = u"/dev/stdout"_s;
            left.removeLast();
        }
        if (kind == u"stdout-file"_s) {
            setup.stdoutFile = dir.filePath(u"stdout.txt"_s);
            writeBytes(setup.stdoutFile, "");
            inode = inodeOf(setup.stdoutFile);
            left << u"stdout.txt"_s;
        }
        const QString before = special::kindOf(output);

        const QStringList args{u"--port"_s,  u"DEMO"_s,
                               u"--quiet"_s, which == 0 ? u"--trips"_s : u"--faults"_s,
                               output,       which == 0 ? u"--faults"_s : u"--trips"_s,
                               other};
        const Run r = run(args, setup);
        QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        if (!message.isEmpty())
            QVERIFY2(r.err.contains(output) && r.err.contains(message), qPrintable(r.err));
        QCOMPARE(contents(other), code == 0 ? tables[1 - which] : QByteArray("old\r\n"));
        if (reader)
            QCOMPARE(reader->read(), tables[which]);
        if (kind == u"stdout-pipe"_s)
            QCOMPARE(r.out, tables[which]);
        if (kind == u"stdout-file"_s) {
            QCOMPARE(contents(setup.stdoutFile), tables[which]);
            QCOMPARE(inodeOf(setup.stdoutFile), inode);
        }
        QCOMPARE(special::kindOf(output), before);
        left.sort();
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            left);
    }

    // One file for both tables, named alike or through a link, is refused before the
    // download, and the file is left alone.
    void sameFileRefused_data()
    {
        QTest::addColumn<QString>("trips");
        QTest::addColumn<QString>("faults");
        QTest::newRow("same name") << u"both.csv"_s << u"both.csv"_s;
        QTest::newRow("through the folder") << u"both.csv"_s << u"sub/../both.csv"_s;
        QTest::newRow("link to the file") << u"both.csv"_s << u"link.csv"_s;
        QTest::newRow("link to a new file") << u"link-new.csv"_s << u"new.csv"_s;
    }
    void sameFileRefused()
    {
        QFETCH(QString, trips);
        QFETCH(QString, faults);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
        writeBytes(dir.filePath(u"both.csv"_s), "old");
        QVERIFY(QFile::link(dir.filePath(u"both.csv"_s), dir.filePath(u"link.csv"_s)));
        QVERIFY(QFile::link(dir.filePath(u"new.csv"_s), dir.filePath(u"link-new.csv"_s)));
        const Run r = run({u"--port"_s, u"DEMO"_s, u"--trips"_s, dir.filePath(trips), u"--faults"_s,
                           dir.filePath(faults)});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"--trips and --faults name the same file"_s), qPrintable(r.err));
        QVERIFY2(!r.err.contains(StatusTextsRu[ConfigurationDoneText]),
                 qPrintable(r.err)); // no download
        QCOMPARE(contents(dir.filePath(u"both.csv"_s)), QByteArray("old"));
        QVERIFY(!QFile::exists(dir.filePath(u"new.csv"_s)));
    }

    // A tavin.xml that is a FIFO or an endless device: refused at once with the message of a
    // file that cannot be read.
    void configNotRegularFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("fifo") << true;
        QTest::newRow("/dev/zero") << false;
    }
    void configNotRegularFile()
    {
        QFETCH(bool, fifo);
        QTemporaryDir dir;
        const QString config = dir.filePath(u"tavin.xml"_s);
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/zero"_s, config));
        for (const QStringList& extra : {QStringList(), QStringList{u"--address"_s, u"3"_s}}) {
            const Run r = run(QStringList{u"--config"_s, config} + extra +
                              QStringList{u"--trips"_s, dir.filePath(u"t.csv"_s), u"--faults"_s,
                                          dir.filePath(u"f.csv"_s)});
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(config), qPrintable(r.err));
        }
    }

    // On a terminal: one progress line rewritten in place, then the two count lines; with
    // --verbose every step on a line of its own; with --quiet nothing. Not on a terminal:
    // every step on a line of its own.
    void progressOnATerminal()
    {
        QTemporaryDir dir;
        const QStringList files{u"--trips"_s, dir.filePath(u"t.csv"_s), u"--faults"_s,
                                dir.filePath(u"f.csv"_s)};
        const QStringList demo = QStringList{u"--port"_s, u"DEMO"_s} + files;
        const QString step = StatusTextsRu[SearchBlockText]; // a text of the progress window

        Run r = runOnTerminal(demo);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.rawErr.contains("\r") && r.rawErr.contains("\x1b[K"), r.rawErr.constData());
        // The progress line ended, the end of the download, the two count lines.
        QCOMPARE(r.rawErr.count('\n'), 4);
        QVERIFY(r.err.contains(StatusTextsRu[ConfigurationDoneText]));
        QVERIFY2(r.err.contains(u"Trips "_s) && r.err.contains(u"Faults "_s), qPrintable(r.err));
        QVERIFY(r.err.contains(u"(100%)"_s));
        QVERIFY(!r.err.contains(step));
        QVERIFY(r.err.contains(StatusTextsRu[ReadText])); // the count lines
        QVERIFY(QFile::exists(dir.filePath(u"f.csv"_s)));

        r = runOnTerminal(QStringList{u"--verbose"_s} + demo);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(step));
        QVERIFY(!r.rawErr.contains("\x1b[K"));
        QVERIFY(r.rawErr.count('\n') > 20);

        r = runOnTerminal(QStringList{u"--quiet"_s} + demo);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.rawErr, QByteArray());

        r = run(demo);
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(step));
        QVERIFY(!r.rawErr.contains('\r'));

        QCOMPARE(run(QStringList{u"--quiet"_s, u"--verbose"_s} + demo).code, 1);
    }

    // --help: the options, the exit codes and the file format, on stdout, exit 0.
    void help()
    {
        QProcess p;
        p.start(tool(), {u"--help"_s});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& s : {u"--trips"_s, u"--verbose"_s, u"--quiet"_s, u"Exit status"_s,
                                 u"  0  both table files written"_s, u"  4  a table file"_s,
                                 u"Windows-1251"_s, u"CR LF"_s, u"data rows only"_s})
            QVERIFY2(out.contains(s), qPrintable(s));
    }

    // A unit reporting more records than the program holds: a warning naming both numbers;
    // the records held are written.
    void overCapacityWarns()
    {
        QTemporaryDir dir;
        QProcess sim;
        const QString where = startSim(sim, image(u"hostile-counts.json"_s));
        QVERIFY(!where.isEmpty());
        const QStringList args{u"--port"_s,   where,
                               u"--trips"_s,  dir.filePath(u"t.csv"_s),
                               u"--faults"_s, dir.filePath(u"f.csv"_s)};
        Run r = run(args);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(u"reports 2000 trip records, the program holds 1600"_s),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(u"reports 600 fault records, the program holds 520"_s),
                 qPrintable(r.err));
        QVERIFY(QFile::exists(dir.filePath(u"t.csv"_s)));
        r = run(QStringList{u"--quiet"_s} + args);
        QCOMPARE(r.code, 0);
        QVERIFY(!r.err.contains(u"2000"_s));
        stop(sim);
    }

    // Without --port, a tavin.xml that names no usable connection is reported with its path
    // and what is wrong, before any connect.
    void brokenConfigNamed_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << u"does not exist"_s;
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n";
        QTest::newRow("address 0") << head + "<port name=\"/dev/ttyS-none\" baud=\"19200\" "
                                             "parity=\"N\"  stop=\"2\" </port>\r\n"
                                             "<modbus   adres= \"0\" </modbus>\r\n"
                                   << u"address \"0\""_s;
        QTest::newRow("no speed") << head + "<port name=\"/dev/ttyS-none\" baud=\"fast\" "
                                            "parity=\"N\"  stop=\"2\" </port>\r\n"
                                            "<modbus   adres= \"1\" </modbus>\r\n"
                                  << u"speed \"fast\""_s;
    }
    void brokenConfigNamed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString config = dir.filePath(u"tavin.xml"_s);
        if (!content.isEmpty())
            writeBytes(config, content);
        const Run r = run({u"--config"_s, config, u"--trips"_s, dir.filePath(u"t.csv"_s),
                           u"--faults"_s, dir.filePath(u"f.csv"_s)});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(config) && r.err.contains(reason), qPrintable(r.err));
        QVERIFY(!r.err.contains(StatusTextsRu[SerialFailedText]));
    }

    // The archive: --archive, else ARCHIVE_URL of the environment (as a service gives it),
    // else the settings'; --no-archive keeps none; a password in the environment's URL is
    // refused as on the command line.
    void archiveFromEnvironment_data()
    {
        QTest::addColumn<QString>("environment"); // a file name in the test's folder, or a URL
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("written"); // the archive file that gets the unit; "" none
        QTest::newRow("environment") << u"env.sqlite"_s << QStringList{} << 0 << u"env.sqlite"_s;
        QTest::newRow("--archive first")
            << u"env.sqlite"_s << QStringList{u"--archive"_s, u"opt.sqlite"_s} << 0
            << u"opt.sqlite"_s;
        QTest::newRow("--no-archive")
            << u"env.sqlite"_s << QStringList{u"--no-archive"_s} << 0 << QString();
        QTest::newRow("password") << u"postgresql://lvu:secret@db.invalid/lvu"_s << QStringList{}
                                  << 1 << QString();
    }
    void archiveFromEnvironment()
    {
        QFETCH(QString, environment);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const auto url = [&](const QString& name) {
            return name.contains(u':') ? name : u"sqlite:"_s + dir.filePath(name);
        };
        for (QString& a : args)
            if (a.endsWith(u".sqlite"_s))
                a = url(a);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ARCHIVE_URL"_s, url(environment));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool(), QStringList{u"--port"_s, u"DEMO"_s, u"--trips"_s, dir.filePath(u"t"_s),
                                    u"--faults"_s, dir.filePath(u"f"_s)} +
                            args);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == code, p.readAllStandardError().constData());
        for (const QString& name : {u"env.sqlite"_s, u"opt.sqlite"_s}) {
            const QString path = dir.filePath(name);
            QCOMPARE(QFile::exists(path), name == written);
            if (name != written)
                continue;
            Archive archive(ArchiveLocation::parse(url(name)));
            QVERIFY(archive.open());
            QCOMPARE(archive.units().size(), 1);
        }
    }

    // Failures: the reason on stderr, a non-zero exit, no file (an existing one untouched).
    void failures()
    {
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        {
            QFile old(faults);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // A port that cannot be opened.
        Run r = run({u"--port"_s, dir.filePath(u"no-such-port"_s), u"--trips"_s, trips,
                     u"--faults"_s, faults});
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.contains(StatusTextsRu[SerialFailedText]));
        QVERIFY(!QFile::exists(trips));
        QCOMPARE(contents(faults), QByteArray("old"));

        // Missing arguments.
        QCOMPARE(run({u"--trips"_s, trips}).code, 1);
        QCOMPARE(run({u"--address"_s, u"300"_s, u"--trips"_s, trips, u"--faults"_s, faults}).code,
                 1);

        // A download that fails half way (lvu-sim answers the 20th request with an exception).
        QProcess sim;
        const QString where =
            startSim(sim, image(u"plant.json"_s), {u"--exception-nth"_s, u"20"_s});
        if (where.isEmpty())
            return;
        r = run({u"--port"_s, where, u"--trips"_s, trips, u"--faults"_s, faults});
        QCOMPARE(r.code, 3);
        bool named = false;
        for (const QString& t : FailureTexts)
            named = named || r.err.contains(t);
        QVERIFY2(named, qPrintable(r.err));
        QVERIFY(!QFile::exists(trips));
        QCOMPARE(contents(faults), QByteArray("old"));
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // A device path far longer than 63 characters (as /dev/serial/by-id/ names are) reaches
    // the unit: lvu-sim over Modbus RTU on a socat pty pair whose link has such a name.
    void longDevicePath()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath(
            u"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-of-the-protection-cabinet-twelve-"
            "and-a-name-as-long-as-a-by-id-link-may-be"_s);
        QVERIFY(ours.size() > 140);
        const QString unit = dir.filePath(u"unit"_s);
        QProcess cable;
        cable.start(u"socat"_s,
                    {u"pty,raw,echo=0,link="_s + ours, u"pty,raw,echo=0,link="_s + unit});
        if (!cable.waitForStarted(5000))
            QSKIP("socat is not installed");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(ours) && QFile::exists(unit); }, 10000));
        QProcess sim;
        sim.start(simPath, {u"--serial"_s, unit, u"--baud"_s, u"19200"_s, image(u"plant.json"_s)});
        QVERIFY(QTest::qWaitFor([&] { return sim.canReadLine(); }, 10000));
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, ours, u"--trips"_s, trips, u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const UnitImage img = loadImage(image(u"plant.json"_s));
        QCOMPARE(contents(trips), fileText(expectedTrips(img, 0)));
        QCOMPARE(contents(faults), fileText(expectedFaults(img, 0)));
        sim.kill();
        sim.waitForFinished(5000);
        cable.kill();
        cable.waitForFinished(5000);
    }

    // A port name that tavin.xml cannot hold whole is refused before anything is asked,
    // with a message naming it; no file is written.
    void unusablePortNames_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("quote") << u"/dev/tty\"S0"_s;
        QTest::newRow("not in Windows-1251") << u"/dev/串口0"_s;
        QTest::newRow("longer than any path") << u"/dev/"_s + QString(4100, u'p');
    }
    void unusablePortNames()
    {
        QFETCH(QString, port);
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const Run r = run({u"--port"_s, port, u"--trips"_s, trips, u"--faults"_s, faults});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"\""_s + port + u"\""_s), qPrintable(r.err.left(300)));
        QVERIFY(!QFile::exists(trips));
        QVERIFY(!QFile::exists(faults));
    }
};

QTEST_GUILESS_MAIN(TestLvuRead)
#include "tst_lvuread.moc"
