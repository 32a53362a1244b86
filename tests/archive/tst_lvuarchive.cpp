// lvu-archive against an archive that lvu-read filled from lvu-sim: units lists the unit with
// its first block's name, one line per unit whatever the name holds, also as CSV and JSON
// Lines; export writes the same rows lvu-read wrote (in time order), only those within
// --from/--to, in either language, both files or neither, devices and FIFOs in place; as CSV
// and JSON Lines it writes one log or both merged in time order, with texts that hold quotes,
// commas, semicolons and line ends read back whole by Python's csv module, and no time for a
// date that cannot be; bad arguments and combinations, a password, an archive file that does
// not exist are refused; messages follow --lang; a failed write to the standard output or
// under a file size limit is reported, the old file kept.
#include "common/FileLimit.h"
#include "common/LinkRig.h"
#include "common/NonRegularFiles.h"

#include "archive/Archive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <optional>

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

// The fields of a csv or jsonl export, in their order.
const QStringList Fields{u"unit"_s,  u"log"_s,    u"time"_s, u"kind"_s,
                         u"block"_s, u"signal"_s, u"text"_s};

// A record of an export as one text, its fields joined by "|" (an empty field or null as an
// empty text).
QString joined(const QStringList& fields)
{
    return fields.join(u'|');
}

// The records of a unit image (unit 1 of its archive) as an export lists them: by the
// record's own time, within one second trips before faults, each log in the unit's order;
// the time ISO 8601, empty for a date that cannot be; a trip of an unknown block left out.
QStringList expectedRecords(const UnitImage& img, int language, int logs)
{
    struct Item {
        qint64 key;
        bool fault;
        QString line;
    };
    const auto iso = [](int year, int month, int day, int hour, int minute, int second) {
        const QDate d(2000 + year, month, day);
        const QTime t(hour, minute, second);
        return QDate::isValid(2000 + year, month, day) && QTime::isValid(hour, minute, second)
                   ? QDateTime(d, t).toString(u"yyyy-MM-ddTHH:mm:ss"_s)
                   : QString();
    };
    const auto keyOf = [](qint64 year, int month, int day, int hour, int minute, int second) {
        return ((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
    };
    std::vector<Item> items;
    UnitImage known = img; // the trips that have a row, in the unit's order
    known.trips.clear();
    for (const ImageTrip& t : img.trips) {
        int depth = 0;
        if (headOf(img, t.block, &depth))
            known.trips << t;
    }
    const auto trips = expectedTrips(known, language);
    for (int i = 0; i < known.trips.size() && logs != UnitMap::FaultLog; ++i) {
        const ImageTrip& t = known.trips[i];
        items.push_back(
            {keyOf(t.year, t.month, t.day, t.hour, t.minute, t.second), false,
             joined({u"1"_s, u"trips"_s, iso(t.year, t.month, t.day, t.hour, t.minute, t.second),
                     trips[size_t(i)][3], QString::number(t.block), QString::number(t.signal),
                     trips[size_t(i)][2]})});
    }
    const auto faults = expectedFaults(img, language);
    for (int i = 0; i < img.faults.size() && logs != UnitMap::TripLog; ++i) {
        const ImageFault& f = img.faults[i];
        items.push_back(
            {keyOf(f.year, f.month, f.day, f.hour, f.minute, f.second), true,
             joined({u"1"_s, u"faults"_s, iso(f.year, f.month, f.day, f.hour, f.minute, f.second),
                     QString(), QString::number(f.block), QString(), faults[size_t(i)][2]})});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::pair(a.key, a.fault) < std::pair(b.key, b.fault);
    });
    QStringList out;
    for (const Item& i : items)
        out << i.line;
    return out;
}

// The rows of a CSV file as Python's csv module reads them; nothing when it cannot.
std::optional<QList<QStringList>> pythonCsv(const QString& path)
{
    QProcess p;
    p.start(u"python3"_s, {u"-c"_s,
                           u"import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n"_s,
                           path});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

// The records of a JSON Lines export, checked: every line a JSON object with the fields in
// their order and of their types (numbers, null for an empty field). Nothing, with the
// reason in *why, for the first line that is not so.
std::optional<QStringList> jsonRecords(const QByteArray& bytes, QString* why)
{
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) {
        *why = u"no line end at the end"_s;
        return std::nullopt;
    }
    QStringList out;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        const QJsonObject o = doc.object();
        const bool trip = o.value(u"log"_s).toString() == u"trips"_s;
        const QJsonValue time = o.value(u"time"_s);
        const bool typed =
            error.error == QJsonParseError::NoError && doc.isObject() && o.keys().size() == 7 &&
            o.value(u"unit"_s).isDouble() && o.value(u"block"_s).isDouble() &&
            o.value(u"text"_s).isString() &&
            (time.isNull() || (time.isString() && !time.toString().isEmpty())) &&
            (trip ? o.value(u"kind"_s).isString() && o.value(u"signal"_s).isDouble()
                  : o.value(u"log"_s) == u"faults"_s && o.value(u"kind"_s).isNull() &&
                        o.value(u"signal"_s).isNull()) &&
            std::is_sorted(Fields.begin(), Fields.end(),
                           [&line](const QString& a, const QString& b) {
                               return line.indexOf('"' + a.toUtf8() + "\":") <
                                      line.indexOf('"' + b.toUtf8() + "\":");
                           });
        if (!typed) {
            *why = QString::fromUtf8(line);
            return std::nullopt;
        }
        QStringList fields;
        for (const QString& f : Fields) {
            const QJsonValue v = o.value(f);
            fields << (v.isDouble() ? QString::number(v.toInteger()) : v.toString());
        }
        out << joined(fields);
    }
    return out;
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
    QString m_quoted;             // an archive of m_quotedImage, made when needed
    UnitImage m_quotedImage;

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
    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                      QDir::NoDotAndDotDot);
    }
    // An archive filled by lvu-read from an image served by lvu-sim.
    void archiveOf(const UnitImage& img, const QString& name, QString* archive)
    {
        QProcess sim;
        const QString where = startSim(sim, writeImage(m_dir, img, name + u".json"_s));
        QVERIFY(!where.isEmpty());
        const QString path = m_dir.filePath(name + u".sqlite"_s);
        QString err;
        QCOMPARE(run(readPath,
                     {u"--port"_s, where, u"--quiet"_s, u"--archive"_s, path, u"--trips"_s,
                      m_dir.filePath(name + u"-t.csv"_s), u"--faults"_s,
                      m_dir.filePath(name + u"-f.csv"_s)},
                     nullptr, &err),
                 0);
        stop(sim);
        *archive = path;
    }
    // The unit's logs full: the archive's own files need their room under a file size limit.
    void makeLarge()
    {
        if (m_large.isEmpty())
            archiveOf(plantWithRecords(1600, 520), u"large"_s, &m_large);
    }
    // A unit whose names hold what CSV quotes (quotes, commas, semicolons, CR, LF, CR LF)
    // and what JSON escapes; records at dates that cannot be, records of one second in both
    // logs and in one log, times out of the unit's order, a trip of an unknown block.
    void makeQuoted()
    {
        if (!m_quoted.isEmpty())
            return;
        UnitImage& img = m_quotedImage;
        ImageBlock b;
        b.number = 2;
        b.type = 0;
        b.name = u"Щит \"А\", яч. 5; ввод"_s;
        b.inputs = {u"Пуск \"МТЗ\""_s, u"a;b"_s, u"line\nfeed"_s, u"carriage\rreturn"_s};
        b.outputs = {u"both\r\nends \"q\""_s, u"tab\tand \\ back"_s};
        img.blocks.append(b);
        const auto trip = [&img](int signal, int day, int month, int year, int second) {
            ImageTrip t;
            t.block = 2;
            t.signal = signal;
            t.run = signal % 2 == 0;
            t.day = day;
            t.month = month;
            t.year = year;
            t.hour = 8;
            t.minute = 6;
            t.second = second;
            img.trips.append(t);
        };
        trip(2, 10, 5, 14, 43);
        trip(3, 10, 5, 14, 43); // the same second: after the one before
        trip(4, 10, 5, 14, 40); // earlier than the two before
        trip(5, 31, 2, 14, 0);  // 31.02
        trip(6, 0, 0, 0, 0);    // 00.00.2000
        trip(7, 11, 5, 14, 1);
        trip(6, 10, 5, 14, 44);
        img.trips.append(img.trips[0]);
        img.trips.last().block = 50; // no such block: no row
        ImageFault f;
        f.block = 2;
        f.code = 0x5001; // its input's name
        f.day = 10;
        f.month = 5;
        f.year = 14;
        f.hour = 8;
        f.minute = 6;
        f.second = 43; // the second of two trips: after them
        img.faults.append(f);
        f.code = 0x1234; // the block's name
        f.second = 0;
        img.faults.append(f);
        f.day = f.month = f.year = 0;
        img.faults.append(f);
        archiveOf(img, u"quoted"_s, &m_quoted);
    }
    // The records an export wrote, checked and parsed: CSV through Python's csv module, its
    // header and CR LF line ends; JSON Lines line by line.
    void parsed(const QString& format, const QString& path, QStringList* records)
    {
        if (format == u"jsonl"_s) {
            QString why;
            const auto got = jsonRecords(bytes(path), &why);
            QVERIFY2(got, qPrintable(why));
            *records = *got;
            return;
        }
        const QByteArray raw = bytes(path);
        QVERIFY2(raw.startsWith("unit,log,time,kind,block,signal,text\r\n"), raw.left(80));
        QVERIFY(raw.endsWith("\r\n"));
        const auto rows = pythonCsv(path);
        QVERIFY2(rows, "python3's csv module cannot read the file");
        QVERIFY(!rows->isEmpty());
        QCOMPARE(rows->first(), Fields);
        records->clear();
        for (qsizetype i = 1; i < rows->size(); ++i) {
            QCOMPARE(rows->at(i).size(), Fields.size());
            *records << joined(rows->at(i));
            // A field with a quote, a comma, a semicolon or a line end is quoted, its quotes
            // doubled.
            for (QString field : rows->at(i)) {
                if (field.contains(QRegularExpression(u"[\",;\r\n]"_s))) {
                    field.replace(u"\""_s, u"\"\""_s);
                    QVERIFY2(raw.contains('"' + field.toUtf8() + '"'), qPrintable(field));
                }
            }
        }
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

    // CSV and JSON Lines of one log or of both merged, to a file or to the standard output:
    // every record of the unit with its fields, texts whole whatever they hold, in time
    // order, no time for a date that cannot be.
    void exportFormats_data()
    {
        QTest::addColumn<QString>("unit"); // quoted: makeQuoted's, plant: initTestCase's
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("option"); // --output, --trips or --faults
        QTest::addColumn<bool>("toStdout");
        QTest::newRow("csv, merged, ru")
            << u"quoted"_s << u"csv"_s << u"ru"_s << u"--output"_s << false;
        QTest::newRow("jsonl, merged, en")
            << u"quoted"_s << u"jsonl"_s << u"en"_s << u"--output"_s << false;
        QTest::newRow("csv, trips alone, en")
            << u"quoted"_s << u"csv"_s << u"en"_s << u"--trips"_s << false;
        QTest::newRow("jsonl, faults alone, ru")
            << u"quoted"_s << u"jsonl"_s << u"ru"_s << u"--faults"_s << false;
        QTest::newRow("csv, merged, to the standard output")
            << u"quoted"_s << u"csv"_s << u"en"_s << u"--output"_s << true;
        QTest::newRow("jsonl, trips alone, to the standard output")
            << u"quoted"_s << u"jsonl"_s << u"ru"_s << u"--trips"_s << true;
        QTest::newRow("csv, merged, the plant")
            << u"plant"_s << u"csv"_s << u"ru"_s << u"--output"_s << false;
        QTest::newRow("jsonl, merged, the plant")
            << u"plant"_s << u"jsonl"_s << u"en"_s << u"--output"_s << false;
    }
    void exportFormats()
    {
        QFETCH(QString, unit);
        QFETCH(QString, format);
        QFETCH(QString, lang);
        QFETCH(QString, option);
        QFETCH(bool, toStdout);
        if (format == u"csv"_s && QStandardPaths::findExecutable(u"python3"_s).isEmpty())
            QSKIP("python3 is missing");
        const bool plant = unit == u"plant"_s;
        if (!plant)
            makeQuoted();
        const QString archive = plant ? m_archive : m_quoted;
        QVERIFY(!archive.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out."_s + format);
        const Result r =
            exec(archivePath, {u"--archive"_s, archive, u"--lang"_s, lang, u"--format"_s, format,
                               u"export"_s, u"--unit"_s, u"1"_s, option, toStdout ? u"-"_s : path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        if (toStdout)
            writeBytes(path, r.out);
        else
            QVERIFY(r.out.isEmpty());
        QStringList got;
        parsed(format, path, &got);
        if (QTest::currentTestFailed())
            return;
        const int logs = option == u"--trips"_s    ? UnitMap::TripLog
                         : option == u"--faults"_s ? UnitMap::FaultLog
                                                   : Archive::AllLogs;
        const UnitImage img = plant ? loadImage(image(u"plant.json"_s)) : m_quotedImage;
        QCOMPARE(got, expectedRecords(img, lang == u"en"_s, logs));
        QCOMPARE(entries(dir.path()), QStringList{u"out."_s + format});
    }

    // The table format with one log alone: that table file as a full export writes it, and
    // no other file.
    void tableLogAlone_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("trips") << u"--trips"_s;
        QTest::newRow("faults") << u"--faults"_s;
    }
    void tableLogAlone()
    {
        QFETCH(QString, option);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"x.csv"_s);
        const Result r = exec(archivePath, {u"--archive"_s, m_archive, u"export"_s, u"--unit"_s,
                                            u"1"_s, option, path});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(bytes(path), option == u"--trips"_s ? m_trips : m_faults);
        QCOMPARE(entries(dir.path()), QStringList{u"x.csv"_s});
    }

    // A disk that fills up under an export to one file: exit 4 with the reason and the file's
    // name, the old file kept, nothing else left in the folder.
    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("option");
        QTest::newRow("csv, merged") << u"csv"_s << u"--output"_s;
        QTest::newRow("jsonl, merged") << u"jsonl"_s << u"--output"_s;
        QTest::newRow("table, trips alone") << u"table"_s << u"--trips"_s;
    }
    void fullDiskKeepsOldFile()
    {
        QFETCH(QString, format);
        QFETCH(QString, option);
        makeLarge();
        QVERIFY(!m_large.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out"_s);
        const QStringList args{u"--archive"_s, m_large, u"--format"_s, format, u"export"_s,
                               u"--unit"_s,    u"1"_s,  option,        path};
        QCOMPARE(exec(archivePath, args).code, 0);
        const qint64 limit = QFileInfo(path).size() * 3 / 4;
        // The archive's own shared-memory file takes 32 KiB under the limit too.
        QVERIFY2(limit > 36000, qPrintable(QString::number(limit)));
        writeBytes(path, "old\r\n");
        const Result r = exec(archivePath, args, {}, limit);
        QVERIFY2(r.code == 4, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(qt_error_string(EFBIG)) && r.err.contains(path), qPrintable(r.err));
        QCOMPARE(bytes(path), QByteArray("old\r\n"));
        QCOMPARE(entries(dir.path()), QStringList{u"out"_s});
    }

    // units as CSV and JSON Lines: the unit's id, name, fingerprint and when it was read.
    void unitsFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << u"csv"_s;
        QTest::newRow("jsonl") << u"jsonl"_s;
    }
    void unitsFormats()
    {
        QFETCH(QString, format);
        const Result r =
            exec(archivePath, {u"--archive"_s, m_archive, u"--format"_s, format, u"units"_s});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList names{u"id"_s, u"name"_s, u"fingerprint"_s, u"first_read"_s,
                                u"last_read"_s};
        QStringList fields;
        if (format == u"csv"_s) {
            if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
                QSKIP("python3 is missing");
            QTemporaryDir dir;
            writeBytes(dir.filePath(u"units.csv"_s), r.out);
            const auto rows = pythonCsv(dir.filePath(u"units.csv"_s));
            QVERIFY(rows);
            QCOMPARE(rows->size(), 2);
            QCOMPARE(rows->at(0), names);
            fields = rows->at(1);
        } else {
            QCOMPARE(r.out.count('\n'), 1);
            const QJsonObject o = QJsonDocument::fromJson(r.out).object();
            QVERIFY(o.value(u"id"_s).isDouble());
            for (const QString& n : names)
                fields << (n == u"id"_s ? QString::number(o.value(n).toInteger())
                                        : o.value(n).toString());
        }
        QCOMPARE(fields.size(), names.size());
        QCOMPARE(fields[0], u"1"_s);
        QCOMPARE(fields[1], u"Блок центральный БЦ-1"_s);
        QVERIFY2(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(fields[2]).hasMatch(),
                 qPrintable(fields[2]));
        for (const QString& t : {fields[3], fields[4]}) {
            const QDateTime read = QDateTime::fromString(t, Qt::ISODate);
            QVERIFY2(read.isValid() && qAbs(read.secsTo(QDateTime::currentDateTime())) < 600,
                     qPrintable(t));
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
        QTest::newRow("--output in the table format")
            << QStringList{u"export"_s, u"--unit"_s, u"1"_s, u"--output"_s, u"o"_s} << 1;
        QTest::newRow("--output beside --trips")
            << QStringList{u"--format"_s, u"csv"_s, u"export"_s,  u"--unit"_s, u"1"_s,
                           u"--output"_s, u"o"_s,   u"--trips"_s, u"t"_s}
            << 1;
        QTest::newRow("an unknown format")
            << QStringList{u"--format"_s, u"xml"_s,     u"export"_s, u"--unit"_s,
                           u"1"_s,        u"--trips"_s, u"t"_s}
            << 1;
        QTest::newRow("units with an output")
            << QStringList{u"units"_s, u"--output"_s, u"o"_s} << 1;
        QTest::newRow("both to the standard output")
            << QStringList{u"--format"_s, u"csv"_s, u"export"_s,   u"--unit"_s, u"1"_s,
                           u"--trips"_s,  u"-"_s,   u"--faults"_s, u"-"_s}
            << 1;
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QTemporaryDir dir; // where the files named would go: nothing is written
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(archivePath, QStringList{u"--archive"_s, m_archive} + args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), status);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        QCOMPARE(entries(dir.path()), QStringList());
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
        makeLarge();
        QVERIFY(!m_large.isEmpty());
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
        QTest::newRow("--output in the table format")
            << QStringList{u"--archive"_s, u"%1"_s,       u"export"_s, u"--unit"_s,
                           u"1"_s,         u"--output"_s, u"o"_s}
            << u"файл таблицы держит один журнал"_s << u"a table file holds one log"_s;
        QTest::newRow("--output beside --faults")
            << QStringList{u"--archive"_s, u"%1"_s,       u"--format"_s, u"jsonl"_s,
                           u"export"_s,    u"--unit"_s,   u"1"_s,        u"--output"_s,
                           u"o"_s,         u"--faults"_s, u"f"_s}
            << u"--output заменяет --trips и --faults"_s << u"--output stands for"_s;
        QTest::newRow("an unknown format")
            << QStringList{u"--archive"_s, u"%1"_s, u"--format"_s, u"xlsx"_s, u"units"_s}
            << u"Формат должен быть"_s << u"The format must be"_s;
        QTest::newRow("units with a range")
            << QStringList{u"--archive"_s, u"%1"_s, u"units"_s, u"--from"_s, u"2014-01-01"_s}
            << u"units не принимает"_s << u"units takes no"_s;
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
        for (const QString& s :
             {u"--trips"_s, u"--from"_s, u"--lang"_s, u"--format"_s, u"--output"_s, u"jsonl"_s,
              u"  0  "_s, u"  1  "_s, u"  2  "_s, u"  3  "_s, u"  4  "_s})
            QVERIFY2(out.contains(s), qPrintable(s));
    }
};

QTEST_GUILESS_MAIN(TestLvuArchive)
#include "tst_lvuarchive.moc"
