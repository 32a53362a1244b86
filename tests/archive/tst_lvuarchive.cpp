// lvu-archive against an archive that lvu-read filled from lvu-sim: units lists the unit with
// its first block's name, one line per unit whatever the name holds; export writes the same
// rows lvu-read wrote (in time order), only those within --from/--to, in either language,
// both files or neither, devices and FIFOs in place; bad arguments, a password, an archive
// file that does not exist are refused; messages follow --lang; a failed write to the
// standard output or under a file size limit is reported.
#include "common/FileLimit.h"
#include "common/LinkRig.h"
#include "common/NonRegularFiles.h"

#include <memory>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");
const QString archivePath = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {u"<missing>"_s};
    QString text = QString::fromLatin1(f.readAll()); // byte for byte
    QStringList out = text.split(u"\r\n"_s);
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// dd.MM.yyyy;hh:mm:ss;... as a sortable key.
QString key(const QString& line)
{
    return line.mid(6, 4) + line.mid(3, 2) + line.left(2) + line.mid(11, 8);
}
} // namespace

class TestLvuArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_archive;

    QByteArray m_trips, m_faults; // unit 1 exported whole in Russian to regular files
    QString m_large;              // an archive of a unit with many records, made when needed

    struct Result {
        int code = -1; // -2: ended by a signal
        QByteArray out;
        QString err;
    };
    // Runs a tool, the event loop turning meanwhile (a FIFO the test reads is drained); its
    // standard output to a file when one is named; under a file size limit when one is given
    // (SIGXFSZ at its default, as a shell leaves it).
    static Result exec(const QString& program, const QStringList& args,
                       const QString& stdoutFile = {}, qint64 limit = -1, int timeout = 120000)
    {
        QProcess p;
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
        if (limit >= 0)
            filelimit::applyTo(p, limit, filelimit::Signal::Default);
        QSignalSpy finished(&p, &QProcess::finished);
        p.start(program, args);
        Result r;
        if (!p.waitForStarted(10000) || !finished.wait(timeout))
            return r;
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    int run(const QString& program, const QStringList& args, QString* out = nullptr,
            QString* err = nullptr)
    {
        const Result r = exec(program, args);
        if (out)
            *out = QString::fromUtf8(r.out);
        if (err)
            *err = r.err;
        return r.code;
    }
    // lvu-archive export of unit 1 from the test's archive.
    QStringList exportArgs(const QString& trips, const QString& faults,
                           const QStringList& extra = {}) const
    {
        return QStringList{u"--archive"_s, m_archive, u"export"_s,   u"--unit"_s, u"1"_s,
                           u"--trips"_s,   trips,     u"--faults"_s, faults} +
               extra;
    }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void writeBytes(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(data), data.size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(readPath) || !QFile::exists(archivePath) || !QFile::exists(simPath))
            QSKIP("lvu-read, lvu-archive and lvu-sim are not built");
        const QString where = startSim(m_sim, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        m_archive = m_dir.filePath(u"archive.sqlite"_s);
        for (const QString& lang : {u"ru"_s, u"en"_s}) {
            QString err;
            QCOMPARE(run(readPath,
                         {u"--port"_s, where, u"--lang"_s, lang, u"--archive"_s, m_archive,
                          u"--trips"_s, m_dir.filePath(u"read-trips-%1.csv"_s.arg(lang)),
                          u"--faults"_s, m_dir.filePath(u"read-faults-%1.csv"_s.arg(lang))},
                         nullptr, &err),
                     0);
        }
        const QString trips = m_dir.filePath(u"ref-trips.csv"_s);
        const QString faults = m_dir.filePath(u"ref-faults.csv"_s);
        QCOMPARE(run(archivePath, exportArgs(trips, faults)), 0);
        m_trips = bytes(trips);
        m_faults = bytes(faults);
        QVERIFY(!m_trips.isEmpty() && !m_faults.isEmpty() && m_trips != m_faults);
    }
    void cleanupTestCase() { stop(m_sim); }

    void units()
    {
        QString out;
        QCOMPARE(run(archivePath, {u"--archive"_s, m_archive, u"units"_s}, &out), 0);
        const QStringList rows = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 1);
        const QStringList fields = rows[0].split(u'\t');
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields[0], u"1"_s);
        QCOMPARE(fields[1], u"Блок центральный БЦ-1"_s);
        const QDateTime last = QDateTime::fromString(fields[2], u"yyyy-MM-dd HH:mm:ss"_s);
        QVERIFY(last.isValid());
        QVERIFY(qAbs(last.secsTo(QDateTime::currentDateTime())) < 600);
    }

    void exportRange_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("range");
        QTest::addColumn<QString>("from"); // the range as keys of key()
        QTest::addColumn<QString>("to");
        QTest::newRow("everything, ru") << u"ru"_s << QStringList{} << u""_s << u"9"_s;
        QTest::newRow("everything, en") << u"en"_s << QStringList{} << u""_s << u"9"_s;
        QTest::newRow("one day") << u"ru"_s
                                 << QStringList{u"--from"_s, u"2014-01-03"_s, u"--to"_s,
                                                u"2014-01-03"_s}
                                 << u"20140103"_s << u"20140103~"_s;
        QTest::newRow("to the second") << u"en"_s
                                       << QStringList{u"--from"_s, u"2014-01-03T04:15:40"_s,
                                                      u"--to"_s, u"2014-01-05T12:00:00"_s}
                                       << u"2014010304:15:40"_s << u"2014010512:00:00"_s;
        QTest::newRow("nothing") << u"ru"_s << QStringList{u"--from"_s, u"2030-01-01"_s}
                                 << u"2030"_s << u"9"_s;
    }
    void exportRange()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QString trips = m_dir.filePath(u"x-trips.csv"_s);
        const QString faults = m_dir.filePath(u"x-faults.csv"_s);
        QString err;
        QCOMPARE(run(archivePath,
                     QStringList{u"--archive"_s, m_archive, u"export"_s, u"--unit"_s, u"1"_s,
                                 u"--lang"_s, lang, u"--trips"_s, trips, u"--faults"_s, faults} +
                         range,
                     nullptr, &err),
                 0);
        for (const auto& [got, read] :
             {std::pair{trips, m_dir.filePath(u"read-trips-%1.csv"_s.arg(lang))},
              std::pair{faults, m_dir.filePath(u"read-faults-%1.csv"_s.arg(lang))}}) {
            QStringList want;
            for (const QString& l : lines(read))
                if (key(l) >= from && key(l) <= to)
                    want << l;
            std::stable_sort(want.begin(), want.end(),
                             [](const QString& a, const QString& b) { return key(a) < key(b); });
            const QStringList have = QFile(got).size() == 0 ? QStringList{} : lines(got);
            QCOMPARE(have, want);
        }
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("no command") << QStringList{} << 1;
        QTest::newRow("export without files") << QStringList{u"export"_s, u"--unit"_s, u"1"_s} << 1;
        QTest::newRow("bad time") << QStringList{u"export"_s, u"--unit"_s,     u"1"_s,
                                                 u"--from"_s, u"03.01.2014"_s, u"--trips"_s,
                                                 u"t"_s,      u"--faults"_s,   u"f"_s}
                                  << 1;
        QTest::newRow("no such unit")
            << QStringList{u"export"_s, u"--unit"_s,   u"7"_s, u"--trips"_s,
                           u"t"_s,      u"--faults"_s, u"f"_s}
            << 3;
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QCOMPARE(run(archivePath, QStringList{u"--archive"_s, m_archive} + args), status);
    }

    void passwordRefused()
    {
        QString err;
        QCOMPARE(run(archivePath,
                     {u"--archive"_s, u"postgresql://lvu:secret@127.0.0.1/x"_s, u"units"_s},
                     nullptr, &err),
                 1);
        QVERIFY(err.contains(u"pgpass"_s));
    }

    // One file for both tables, named alike or through a link, is refused before anything is
    // written, and the file is left alone.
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
        const Result r = exec(archivePath, exportArgs(dir.filePath(trips), dir.filePath(faults)));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"один и тот же файл"_s), qPrintable(r.err));
        QCOMPARE(bytes(dir.filePath(u"both.csv"_s)), QByteArray("old"));
        QVERIFY(!QFile::exists(dir.filePath(u"new.csv"_s)));
    }

    // Both files or neither: whichever output cannot take its table (a folder gone, a full
    // device, a FIFO that nobody reads), the other file keeps its old contents, also when its
    // table was complete first; the failure names the output and the reason (exit 4). A
    // folder is refused before anything (exit 1).
    void bothOrNeither_data()
    {
        QTest::addColumn<QString>("trips"); // file, lost, full, fifo, folder
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString full = qt_error_string(ENOSPC);
        QTest::newRow("faults in a folder that is gone")
            << u"file"_s << u"lost"_s << 4 << QString();
        QTest::newRow("faults to a full device") << u"file"_s << u"full"_s << 4 << full;
        QTest::newRow("trips to a full device") << u"full"_s << u"file"_s << 4 << full;
        QTest::newRow("faults to a fifo nobody reads")
            << u"file"_s << u"fifo"_s << 4 << u"никто не читает"_s;
        QTest::newRow("faults to a folder") << u"file"_s << u"folder"_s << 1 << u"папка"_s;
    }
    void bothOrNeither()
    {
        QFETCH(QString, trips);
        QFETCH(QString, faults);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QStringList kinds{trips, faults};
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            QString path = dir.filePath(i == 0 ? u"t.csv"_s : u"f.csv"_s);
            const QString& kind = kinds[i];
            if (kind == u"file"_s)
                writeBytes(path, "old\r\n");
            else if (kind == u"lost"_s)
                path = dir.filePath(u"gone/f.csv"_s);
            else if (kind == u"full"_s)
                QVERIFY(special::makeDevice(path, special::Device::Full));
            else if (kind == u"fifo"_s)
                QVERIFY(special::makeFifo(path));
            else
                QVERIFY(QDir().mkpath(path));
            paths << path;
        }
        const Result r = exec(archivePath, exportArgs(paths[0], paths[1]));
        QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        if (!message.isEmpty())
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
        const QByteArray tables[2] = {m_trips, m_faults};
        for (int i = 0; i < 2; ++i) {
            if (kinds[i] == u"file"_s)
                QCOMPARE(bytes(paths[i]), code == 0 ? tables[i] : QByteArray("old\r\n"));
            else if (kinds[i] != u"lost"_s)
                QCOMPARE(special::kindOf(paths[i]), kinds[i] == u"full"_s ? u"device"_s : kinds[i]);
        }
        if (code != 0) // the output that failed is named
            QVERIFY2(r.err.contains(paths[kinds[0] == u"file"_s ? 1 : 0]), qPrintable(r.err));
        // Nothing else is left in the folder (no temporary file).
        QStringList left{u"f.csv"_s, u"t.csv"_s};
        if (faults == u"lost"_s)
            left = QStringList{u"t.csv"_s};
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            left);
    }

    // A disk that fills up (a file size limit, SIGXFSZ at its default as a shell leaves it:
    // the tool is not ended by the signal): exit 4 with the reason, both old files kept, also
    // when the other table fitted; nothing else left in the folder. The unit's logs are full:
    // the archive's own files need their room under the limit too.
    void fileSizeLimit_data()
    {
        QTest::addColumn<int>("room"); // 0 the smaller table fits, 1 both fit
        QTest::newRow("the smaller table fits") << 0;
        QTest::newRow("room enough") << 1;
    }
    void fileSizeLimit()
    {
        QFETCH(int, room);
        if (m_large.isEmpty()) {
            QProcess sim;
            const QString where =
                startSim(sim, writeImage(m_dir, plantWithRecords(1600, 520), u"large.json"_s));
            QVERIFY(!where.isEmpty());
            m_large = m_dir.filePath(u"large.sqlite"_s);
            QString err;
            QCOMPARE(run(readPath,
                         {u"--port"_s, where, u"--quiet"_s, u"--archive"_s, m_large, u"--trips"_s,
                          m_dir.filePath(u"large-t.csv"_s), u"--faults"_s,
                          m_dir.filePath(u"large-f.csv"_s)},
                         nullptr, &err),
                     0);
            stop(sim);
        }
        QTemporaryDir dir;
        const QString trips = dir.filePath(u"t.csv"_s), faults = dir.filePath(u"f.csv"_s);
        const QStringList args{u"--archive"_s, m_large, u"export"_s,   u"--unit"_s, u"1"_s,
                               u"--trips"_s,   trips,   u"--faults"_s, faults};
        QCOMPARE(exec(archivePath, args).code, 0);
        const QByteArray tables[2] = {bytes(trips), bytes(faults)};
        const qint64 smaller = std::min(tables[0].size(), tables[1].size());
        const qint64 larger = std::max(tables[0].size(), tables[1].size());
        const qint64 between = (smaller + larger) / 2;
        // The archive's own shared-memory file takes 32 KiB under the limit too.
        QVERIFY2(between > 36000, qPrintable(u"%1 and %2 bytes"_s.arg(smaller).arg(larger)));
        writeBytes(trips, "old\r\n");
        writeBytes(faults, "old\r\n");
        const Result r = exec(archivePath, args, {}, room == 0 ? between : larger + 1);
        if (room == 1) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(bytes(trips), tables[0]);
            QCOMPARE(bytes(faults), tables[1]);
            return;
        }
        QVERIFY2(r.code == 4, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(qt_error_string(EFBIG)), qPrintable(r.err));
        QCOMPARE(bytes(trips), QByteArray("old\r\n"));
        QCOMPARE(bytes(faults), QByteArray("old\r\n"));
        QCOMPARE(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{u"f.csv"_s, u"t.csv"_s}));
    }

    // Outputs written in place: a device, a FIFO with a reader, the tool's standard output
    // get the trips table as a file would, stay what they were; the faults file is written.
    void exportInPlace_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("device") << u"null"_s;
        QTest::newRow("fifo with a reader") << u"fifo-reader"_s;
        QTest::newRow("/dev/stdout, a pipe") << u"stdout"_s;
    }
    void exportInPlace()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString trips = dir.filePath(u"t.csv"_s);
        const QString faults = dir.filePath(u"f.csv"_s);
        std::unique_ptr<special::FifoReader> reader;
        if (kind == u"null"_s)
            QVERIFY(special::makeDevice(trips, special::Device::Null));
        if (kind == u"fifo-reader"_s) {
            QVERIFY(special::makeFifo(trips));
            reader = std::make_unique<special::FifoReader>(trips);
        }
        if (kind == u"stdout"_s)
            trips = u"/dev/stdout"_s;
        const QString before = special::kindOf(trips);
        const Result r = exec(archivePath, exportArgs(trips, faults));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(bytes(faults), m_faults);
        QCOMPARE(special::kindOf(trips), before);
        if (reader)
            QCOMPARE(reader->read(), m_trips);
        if (kind == u"stdout"_s)
            QCOMPARE(r.out, m_trips);
    }

    // --from later than --to is refused with a message; no file is written.
    void invertedRangeRefused_data()
    {
        QTest::addColumn<QStringList>("range");
        QTest::newRow("days") << QStringList{u"--from"_s, u"2014-01-05"_s, u"--to"_s,
                                             u"2014-01-03"_s};
        QTest::newRow("seconds of one day") << QStringList{u"--from"_s, u"2014-01-03T12:00:01"_s,
                                                           u"--to"_s, u"2014-01-03T12:00:00"_s};
    }
    void invertedRangeRefused()
    {
        QFETCH(QStringList, range);
        QTemporaryDir dir;
        const Result r = exec(
            archivePath, exportArgs(dir.filePath(u"t.csv"_s), dir.filePath(u"f.csv"_s), range));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(u"--from позже, чем --to"_s), qPrintable(r.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Reading never creates an archive: an SQLite file that does not exist (a typo) is
    // refused with its name (exit 1), and neither it nor its folder is made.
    void missingArchiveRefused_data()
    {
        QTest::addColumn<QString>("url"); // %1: the temporary folder
        QTest::addColumn<bool>("exporting");
        QTest::newRow("units, a path") << u"%1/archve.sqlite"_s << false;
        QTest::newRow("export, an sqlite: URL") << u"sqlite:%1/archve.sqlite"_s << true;
        QTest::newRow("units, a folder that does not exist") << u"%1/no/archive.sqlite"_s << false;
    }
    void missingArchiveRefused()
    {
        QFETCH(QString, url);
        QFETCH(bool, exporting);
        QTemporaryDir dir;
        url = url.arg(dir.path());
        const QStringList command = exporting ? QStringList{u"export"_s,
                                                            u"--unit"_s,
                                                            u"1"_s,
                                                            u"--trips"_s,
                                                            dir.filePath(u"t.csv"_s),
                                                            u"--faults"_s,
                                                            dir.filePath(u"f.csv"_s)}
                                              : QStringList{u"units"_s};
        const Result r = exec(archivePath, QStringList{u"--archive"_s, url} + command);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(dir.path()) && r.err.contains(u"не существует"_s),
                 qPrintable(r.err));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // An archive path that names a FIFO is no archive: refused at once (exit 2), never
    // opened, so nothing waits on it.
    void fifoAsArchiveRefused()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"archive.sqlite"_s);
        QVERIFY(special::makeFifo(fifo));
        const Result r = exec(archivePath, {u"--archive"_s, fifo, u"units"_s}, {}, -1, 10000);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(fifo), qPrintable(r.err));
        QCOMPARE(special::kindOf(fifo), u"fifo"_s);
    }

    // What cannot be written to the standard output (a full device here) is reported with
    // the reason and a non-zero exit, for the unit list and for the help alike.
    void standardOutputFailureReported_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("units") << QStringList{u"units"_s};
        QTest::newRow("help") << QStringList{u"--help"_s};
    }
    void standardOutputFailureReported()
    {
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString full = dir.filePath(u"full"_s);
        QVERIFY(special::makeDevice(full, special::Device::Full));
        const Result r = exec(archivePath, QStringList{u"--archive"_s, m_archive} + args, full);
        QCOMPARE(r.code, 4);
        QVERIFY2(r.err.contains(qt_error_string(ENOSPC)), qPrintable(r.err));
        QCOMPARE(special::kindOf(full), u"device"_s);
    }

    // A unit whose first block's name holds a tab, line ends and an escape sequence is one line
    // of three fields: each control character a blank, so no name forges a unit.
    void controlCharactersInNames()
    {
        QTemporaryDir dir;
        const QString name = u"99\tFAKE\r\n100\tЗРУ\x1b[2J\x7f"_s;
        UnitImage img;
        ImageBlock b;
        b.number = 2;
        b.type = 0;
        b.name = name;
        b.inputs = {u"Пуск"_s};
        b.outputs = {u"Откл."_s};
        img.blocks.append(b);
        ImageTrip t;
        t.block = 2;
        t.signal = 2;
        t.run = true;
        img.trips.append(t);
        QProcess sim;
        const QString where = startSim(sim, writeImage(dir, img, u"forged.json"_s));
        QVERIFY(!where.isEmpty());
        const QString archive = dir.filePath(u"forged.sqlite"_s);
        QString err;
        QCOMPARE(run(readPath,
                     {u"--port"_s, where, u"--quiet"_s, u"--archive"_s, archive, u"--trips"_s,
                      dir.filePath(u"t.csv"_s), u"--faults"_s, dir.filePath(u"f.csv"_s)},
                     nullptr, &err),
                 0);
        stop(sim);
        const Result r = exec(archivePath, {u"--archive"_s, archive, u"units"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.count('\n'), 1);
        const QStringList fields = QString::fromUtf8(r.out).chopped(1).split(u'\t');
        QCOMPARE(fields.size(), 3);
        QString blanks = name;
        for (QChar& c : blanks)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                c = u' ';
        QCOMPARE(fields[1], blanks);
    }

    // The messages follow --lang, Russian by default: the password refusal included.
    void messagesFollowLang_data()
    {
        QTest::addColumn<QStringList>("args"); // %1: the archive
        QTest::addColumn<QString>("ru");
        QTest::addColumn<QString>("en");
        QTest::newRow("password") << QStringList{u"--archive"_s,
                                                 u"postgresql://lvu:secret@127.0.0.1/x"_s,
                                                 u"units"_s}
                                  << u"Пароль не указывают"_s << u"A password does not belong"_s;
        QTest::newRow("no command")
            << QStringList{u"--archive"_s, u"%1"_s} << u"Вызов:"_s << u"Usage:"_s;
        QTest::newRow("bad time") << QStringList{u"--archive"_s,  u"%1"_s,      u"export"_s,
                                                 u"--unit"_s,     u"1"_s,       u"--from"_s,
                                                 u"03.01.2014"_s, u"--trips"_s, u"t"_s,
                                                 u"--faults"_s,   u"f"_s}
                                  << u"Время указывается"_s << u"A time must"_s;
        QTest::newRow("no such unit")
            << QStringList{u"--archive"_s, u"%1"_s, u"export"_s,   u"--unit"_s, u"7"_s,
                           u"--trips"_s,   u"t"_s,  u"--faults"_s, u"f"_s}
            << u"нет блока"_s << u"No unit with the id"_s;
        QTest::newRow("a table file that cannot be written")
            << QStringList{u"--archive"_s,
                           u"%1"_s,
                           u"export"_s,
                           u"--unit"_s,
                           u"1"_s,
                           u"--trips"_s,
                           u"/nonexistent-folder/t.csv"_s,
                           u"--faults"_s,
                           u"/nonexistent-folder/f.csv"_s}
            << u"Не удалось записать"_s << u"Cannot write"_s;
    }
    void messagesFollowLang()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, ru);
        QFETCH(QString, en);
        for (QString& a : args)
            if (a == u"%1"_s)
                a = m_archive;
        const Result inRussian = exec(archivePath, args);
        QVERIFY(inRussian.code > 0);
        QVERIFY2(inRussian.err.contains(ru), qPrintable(inRussian.err));
        const Result inEnglish = exec(archivePath, args + QStringList{u"--lang"_s, u"en"_s});
        QCOMPARE(inEnglish.code, inRussian.code);
        QVERIFY2(inEnglish.err.contains(en), qPrintable(inEnglish.err));
    }

    // --help: the options and the exit codes, in the language of --lang, on stdout, exit 0.
    void help_data()
    {
        QTest::addColumn<QStringList>("lang");
        QTest::addColumn<QString>("heading");
        QTest::newRow("ru") << QStringList{} << u"Коды завершения"_s;
        QTest::newRow("en") << QStringList{u"--lang"_s, u"en"_s} << u"Exit status"_s;
    }
    void help()
    {
        QFETCH(QStringList, lang);
        QFETCH(QString, heading);
        const Result r = exec(archivePath, QStringList{u"--help"_s} + lang);
        QCOMPARE(r.code, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(heading), qPrintable(out));
        for (const QString& s : {u"--trips"_s, u"--from"_s, u"--lang"_s, u"  0  "_s, u"  1  "_s,
                                 u"  2  "_s, u"  3  "_s, u"  4  "_s})
            QVERIFY2(out.contains(s), qPrintable(s));
    }
};

QTEST_GUILESS_MAIN(TestLvuArchive)
#include "tst_lvuarchive.moc"
