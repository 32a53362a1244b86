// The collectors' rows in the archive, on SQLite and on a throwaway PostgreSQL cluster
// (skipped only when the PostgreSQL binaries are missing): a report adds a collector's row or
// replaces it, keeps the unit and the last poll a restarted collector does not know yet,
// clears an error that is over, takes any text as data; names, intervals and units the table
// does not take are refused, nothing written; an archive made before the table gets it when
// opened (on a server with its comments). lvu-archive status lists the collectors as a table
// in either language, as CSV and as JSON Lines, a collector whose row is three intervals old
// as silent, and prints nothing (csv: its header) when there is none.
#include "common/ArchiveSql.h"
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/UnitConfig.h"
#include "unit/LogStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// Lets CollectorState be held in a QTest data column and read back with QFETCH, as refused() does
// with a single state and report() does with lists of them.
Q_DECLARE_METATYPE(CollectorState)

namespace
{
// The lvu-archive program built beside the tests; runTool starts it with the arguments given.
const QString archiveTool = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

// A collector's row as one text, for comparisons that show what differs.
QString described(const CollectorState& c)
{
    // Absent optional numbers and a null lastError become "NULL", so an empty error text and no
    // error at all compare differently. For example, the starting row of report_data reads
    // "plant-a|NULL|starting|1000|NULL|NULL|0|srv-1|1000|60".
    const auto optional = [](const std::optional<qint64>& v) {
        return v ? QString::number(*v) : u"NULL"_s;
    };
    return QStringList{c.name,
                       optional(c.unitId),
                       c.state,
                       QString::number(c.since),
                       optional(c.lastPoll),
                       c.lastError.isNull() ? u"NULL"_s : c.lastError,
                       QString::number(c.recordsToday),
                       c.host,
                       QString::number(c.updatedAt),
                       QString::number(c.intervalS)}
        .join(u'|');
}

// Keeps the list's order, so a mismatch in QCOMPARE shows both which row differs and whether the
// rows came back in the expected order.
QStringList described(const QList<CollectorState>& list)
{
    QStringList out;
    for (const CollectorState& c : list)
        out << described(c);
    return out;
}

// Takes the fields in the order they are stored, so each data row below reads as one line.
CollectorState collector(const QString& name, std::optional<qint64> unit, const QString& state,
                         qint64 since, std::optional<qint64> lastPoll, const QString& lastError,
                         qint64 today, const QString& host, qint64 updatedAt, int interval)
{
    CollectorState c;
    c.name = name;
    c.unitId = unit;
    c.state = state;
    c.since = since;
    c.lastPoll = lastPoll;
    c.lastError = lastError;
    c.recordsToday = today;
    c.host = host;
    c.updatedAt = updatedAt;
    c.intervalS = interval;
    return c;
}

// A configuration whose first block has the name given.
QByteArray configNamed(const QByteArray& name)
{
    // Only block 0 is filled in (number 1, type 1, the name), and UnitConfig::fromStore turns the
    // store into the configuration that registerUnit takes. The block name is what status prints
    // as the unit name when the unit has no alias ("Feeder 2" below).
    const auto store = std::make_unique<LogStore>();
    store->Blocks[0].Number = 1;
    store->Blocks[0].Type = 1;
    store->Blocks[0].Name = name;
    return UnitConfig::fromStore(*store, 1);
}

// An RFC 4180 text split into rows and fields (CR LF after each row).
QList<QStringList> csvRows(const QString& text)
{
    // A doubled quote inside quotes gives one quote. Commas and CR LF inside quotes stay in the
    // field, so an error text with a line break remains one field. A row is only added at a CR LF
    // outside quotes; text after the last CR LF is dropped. Example: a,"b ""c""" followed by CR LF
    // gives one row {a, b "c"}.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// code stays -1 when the tool did not finish normally within the wait, with out and err left
// empty.
struct Result {
    int code = -1;
    QByteArray out;
    QString err;
};

// Stdout is kept as raw bytes so statusWithout can compare it exactly, CR LF included; stderr is
// decoded as UTF-8 for messages.
Result runTool(const QStringList& args)
{
    QProcess p;
    p.start(archiveTool, args);
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestCollectors : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Counts every archive made, giving each test row its own SQLite file or PostgreSQL database.
    int m_n = 0;
    PgCluster m_pg;
    // True only when the binaries were found and the cluster started; newArchive returns no url
    // for PostgreSQL otherwise.
    bool m_pgUp = false;

    // A new empty archive on a database ("sqlite" or "postgresql"), made by opening it.
    QString newArchive(const QString& database)
    {
        // The URL for SQLite is a file path in the temporary directory; for PostgreSQL it is
        // whatever createDatabase returns.
        QString url;
        if (database == u"sqlite") {
            url = m_dir.filePath(u"a%1.sqlite"_s.arg(++m_n));
        } else {
            if (!m_pg.binariesFound())
                QTest::qSkip("PostgreSQL binaries missing", __FILE__, __LINE__);
            if (!m_pgUp)
                return QString();
            url = m_pg.createDatabase(u"c%1"_s.arg(++m_n));
        }
        // Opening the archive creates its tables. The url is returned only if that succeeds, so
        // the callers' check on an empty url covers a failed open too.
        Archive a(ArchiveLocation::parse(url));
        return a.open() ? url : QString();
    }
    static void addDatabaseColumn() { QTest::addColumn<QString>("database"); }

private Q_SLOTS:
    // The cluster is started only when its binaries exist, so the SQLite rows still run without
    // it; a start that fails with the binaries present fails the whole case.
    void initTestCase()
    {
        if (m_pg.binariesFound()) {
            m_pgUp = m_pg.start();
            QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
        }
    }
    void cleanupTestCase() { m_pg.stop(); }

    // Each report in turn, by one program (the unit 1 is registered first); the listing then.
    void report_data()
    {
        // reports are applied in order by one Archive; listed is what collectors() must then
        // return, ordered by name.
        QTest::addColumn<QString>("database");
        QTest::addColumn<QList<CollectorState>>("reports");
        QTest::addColumn<QList<CollectorState>>("listed");
        // With no unit, no last poll and a null error: the state of a collector that has just
        // started.
        const CollectorState starting = collector(u"plant-a"_s, std::nullopt, u"starting"_s, 1000,
                                                  std::nullopt, {}, 0, u"srv-1"_s, 1000, 60);
        const CollectorState polling =
            collector(u"plant-a"_s, 1, u"polling"_s, 1010, 1050, {}, 7, u"srv-1"_s, 1050, 60);
        const CollectorState lost =
            collector(u"plant-a"_s, 1, u"unit lost"_s, 1100, 1050, u"no answer from address 1"_s, 7,
                      u"srv-1"_s, 1110, 60);
        // A second start of plant-a on another host with a 30 s interval, which knows neither the
        // unit nor the last poll.
        const CollectorState restarted = collector(u"plant-a"_s, std::nullopt, u"starting"_s, 2000,
                                                   std::nullopt, {}, 0, u"srv-2"_s, 2000, 30);
        const CollectorState other =
            collector(u"plant-b"_s, std::nullopt, u"other unit"_s, 900, std::nullopt,
                      u"a unit of another configuration"_s, 0, u"srv-1"_s, 900, 120);
        // Texts that would end a statement or a literal, were they spliced into one.
        const CollectorState quoted = collector(
            u"x'); DELETE FROM collectors; --"_s, std::nullopt, u"archive waiting"_s, 5, 6,
            u"Архив недоступен: \"relation\" 'collectors'; ?"_s, 3, u"srv-'1'"_s, 7, 1);
        // What the listing must show after the restart: everything from restarted, but unit 1 and
        // last poll 1050 kept from the earlier row.
        CollectorState restartedKept = restarted;
        restartedKept.unitId = 1;
        restartedKept.lastPoll = 1050;

        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            // Prefixes each tag with the database, e.g. "sqlite: new", and fills the first column
            // so the callers add only the two lists.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(database), name) << database;
            };
            row("new") << QList{starting} << QList{starting};
            row("replaced") << QList{starting, polling} << QList{polling};
            // lost sets an error; the next polling report has a null error and must clear it
            // rather than keep the old text.
            row("error, then over") << QList{polling, lost, polling} << QList{polling};
            row("restart keeps unit and last poll")
                << QList{polling, lost, restarted} << QList{restartedKept};
            // plant-b is reported first but listed after plant-a, so the listing is sorted by
            // name, not by insertion.
            row("two, by name") << QList{other, starting, polling} << QList{polling, other};
            // The quoted name starts with "x", so it sorts after plant-a; the row is stored and
            // read back with every character as given.
            row("texts as data") << QList{quoted, starting} << QList{starting, quoted};
        }
    }
    void report()
    {
        QFETCH(QString, database);
        QFETCH(QList<CollectorState>, reports);
        QFETCH(QList<CollectorState>, listed);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        // The first unit registered must get id 1, which the reports refer to; an id not
        // registered is refused (see refused_data).
        QCOMPARE(a.registerUnit(configNamed("BC-1"), 100), qint64(1));
        for (const CollectorState& c : reports)
            QVERIFY2(a.reportCollector(c), qPrintable(a.error()));
        QCOMPARE(described(a.collectors()), described(listed));
        QVERIFY2(a.error().isEmpty(), qPrintable(a.error()));
        // Another connection reads the same.
        Archive b(ArchiveLocation::parse(url));
        // A second connection must see the same rows, so the reports were committed and not just
        // held by the first connection.
        QVERIFY2(b.open(), qPrintable(b.error()));
        QCOMPARE(described(b.collectors()), described(listed));
    }

    // An empty host is this computer's name; an updatedAt of 0 is the time of the report.
    void reportDefaults_data()
    {
        addDatabaseColumn();
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    void reportDefaults()
    {
        QFETCH(QString, database);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        // before and after bracket the report, so an updatedAt of 0 must be replaced by a time
        // inside that window.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(a.reportCollector(collector(u"plant-a"_s, std::nullopt, u"starting"_s, before,
                                             std::nullopt, {}, 0, {}, 0, 60)),
                 qPrintable(a.error()));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QList<CollectorState> rows = a.collectors();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].host, QSysInfo::machineHostName());
        QVERIFY2(rows[0].updatedAt >= before && rows[0].updatedAt <= after,
                 qPrintable(QString::number(rows[0].updatedAt)));
    }

    // What the table does not take is refused as such, and nothing is written.
    void refused_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<CollectorState>("state");
        const CollectorState good =
            collector(u"plant-a"_s, 1, u"polling"_s, 10, 20, {}, 1, u"srv-1"_s, 30, 60);
        // Each copy differs from the accepted row in one field only, so each refusal is caused by
        // that field alone.
        CollectorState noName = good, noInterval = good, unknownUnit = good, negative = good;
        noName.name.clear();
        noInterval.intervalS = 0;
        unknownUnit.unitId = 99;
        negative.recordsToday = -1;
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(database), name) << database;
            };
            row("empty name") << noName;
            row("interval 0") << noInterval;
            row("unit not listed") << unknownUnit;
            row("negative count") << negative;
        }
    }
    void refused()
    {
        QFETCH(QString, database);
        QFETCH(CollectorState, state);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        QCOMPARE(a.registerUnit(configNamed("BC-1"), 100), qint64(1));
        // refused() tells a row the table will not take apart from a database failure: error()
        // stays empty and no row is written.
        QVERIFY(!a.reportCollector(state));
        QVERIFY2(a.refused(), qPrintable(a.error()));
        QVERIFY(a.collectors().isEmpty());
        QVERIFY2(a.error().isEmpty(), qPrintable(a.error()));
    }

    // An archive of version 2 made before the collectors' table: opening it makes the table
    // (on a server with its comments), and leaves the rest as it was.
    void tableAddedOnOpen_data()
    {
        addDatabaseColumn();
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    void tableAddedOnOpen()
    {
        QFETCH(QString, database);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        {
            Archive a(ArchiveLocation::parse(url));
            QVERIFY2(a.open(), qPrintable(a.error()));
            QCOMPARE(a.registerUnit(configNamed("BC-1"), 100), qint64(1));
        }
        // Direct runs SQL on the archive's database outside Archive, here to undo part of what the
        // open made.
        Direct d(url);
        // Dropping the table leaves an archive shaped like one made before collectors were added.
        QCOMPARE(d.run({u"DROP TABLE collectors"_s}), QString());
        // The first open creates the table and the second finds it. Both report the same name, so
        // the row is replaced and the count stays at 1.
        for (int i = 0; i < 2; ++i) { // made once, then found
            Archive a(ArchiveLocation::parse(url));
            // With migration forbidden, the open must still succeed and keep SchemaVersion, so
            // adding this table is not counted as a migration.
            a.setMigrationAllowed(false); // no migration: a table added
            QVERIFY2(a.open(), qPrintable(a.error()));
            QCOMPARE(a.schemaVersion(), Archive::SchemaVersion);
            QCOMPARE(a.units().size(), 1);
            QVERIFY2(a.reportCollector(collector(u"plant-a"_s, 1, u"polling"_s, 10, 20, {}, 1,
                                                 u"srv-1"_s, 30, 60)),
                     qPrintable(a.error()));
            QCOMPARE(a.collectors().size(), 1);
        }
        if (database == u"postgresql") {
            // The table is named lvu.collectors, so the archive's tables live in schema lvu; the
            // last query checks that none were made in public.
            QCOMPARE(d.value(u"SELECT obj_description('lvu.collectors'::regclass, 'pg_class')"_s)
                         .isNull(),
                     false);
            QCOMPARE(d.value(u"SELECT count(*) FROM pg_description WHERE objoid = "
                             "'lvu.collectors'::regclass AND objsubid > 0"_s)
                         .toInt(),
                     10); // every column commented
            QCOMPARE(d.value(u"SELECT count(*) FROM information_schema.tables WHERE "
                             "table_schema = 'public'"_s)
                         .toInt(),
                     0);
        }
        QCOMPARE(d.error(), QString());
    }

    // Silent once the row is more than three intervals old.
    void silent_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("silent");
        // The row was written at 1000. With a 60 s interval the limit is 1000 + 3 × 60 = 1180:
        // 1180 is still fine and 1181 is silent. With 3600 s the limit is 11800, so 5000 is not
        // silent. A clock before the row (900) is never silent.
        QTest::newRow("just written") << 60 << qint64(1000) << false;
        QTest::newRow("three intervals") << 60 << qint64(1180) << false;
        QTest::newRow("past three intervals") << 60 << qint64(1181) << true;
        QTest::newRow("long interval") << 3600 << qint64(5000) << false;
        QTest::newRow("clock behind the row") << 60 << qint64(900) << false;
    }
    void silent()
    {
        QFETCH(int, interval);
        QFETCH(qint64, now);
        QFETCH(bool, silent);
        CollectorState c;
        c.updatedAt = 1000;
        c.intervalS = interval;
        QCOMPARE(c.silent(now), silent);
    }

    // lvu-archive status: a collector that polls its unit (named by users), one silent
    // (its unit known by its first block's name), one starting without a unit.
    void status_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("lang");
        // Indexed by row in expected below: states[1] is what plant-b shows, though its stored
        // state is "polling".
        QTest::addColumn<QStringList>("states"); // as printed, in the order of the names
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(database), name) << database;
            };
            row("table ru") << u"table"_s << u"ru"_s
                            << QStringList{u"опрос"_s, u"молчит"_s, u"запуск"_s};
            row("table en") << u"table"_s << u"en"_s
                            << QStringList{u"polling"_s, u"silent"_s, u"starting"_s};
            row("csv") << u"csv"_s << u"ru"_s
                       << QStringList{u"polling"_s, u"silent"_s, u"starting"_s};
            row("jsonl") << u"jsonl"_s << u"en"_s
                         << QStringList{u"polling"_s, u"silent"_s, u"starting"_s};
        }
    }
    void status()
    {
        QFETCH(QString, database);
        QFETCH(QString, format);
        QFETCH(QString, lang);
        QFETCH(QStringList, states);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        // Times are taken relative to now because status judges silence against the current clock.
        // plant-b was written 3700 s ago with a 60 s interval, well past 180 s, so it is silent;
        // plant-a (20 s) and plant-c (5 s, 30 s interval) are not.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Holds a comma, double quotes, a semicolon and a line feed, so each format's quoting and
        // escaping is tested on one text.
        const QString error = u"no answer, \"timeout\"; line\nbreak"_s;
        const QList<CollectorState> rows{
            collector(u"plant-a"_s, 1, u"polling"_s, now - 7200, now - 20, {}, 42, u"srv-1"_s,
                      now - 20, 60),
            collector(u"plant-b"_s, 2, u"polling"_s, now - 90000, now - 4000, error, 3, u"srv-2"_s,
                      now - 3700, 60),
            collector(u"plant-c"_s, std::nullopt, u"starting"_s, now - 5, std::nullopt, {}, 0,
                      u"srv-1"_s, now - 5, 30),
        };
        {
            Archive a(ArchiveLocation::parse(url));
            QVERIFY2(a.open(), qPrintable(a.error()));
            QCOMPARE(a.registerUnit(configNamed("BC-1"), 100), qint64(1));
            QCOMPARE(a.registerUnit(configNamed("Feeder 2"), 100), qint64(2));
            for (const CollectorState& c : rows)
                QVERIFY2(a.reportCollector(c), qPrintable(a.error()));
        }
        Direct d(url);
        // Unit 1 gets an alias, which status must print instead of its block name; unit 2 has none
        // and shows "Feeder 2".
        QCOMPARE(d.run({u"UPDATE units SET alias = 'Substation 7' WHERE id = 1"_s}), QString());

        const Result r =
            runTool({u"--archive"_s, url, u"--lang"_s, lang, u"--format"_s, format, u"status"_s});
        QVERIFY2(r.code == 0, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

        // What each line says, as texts: name, unit id, unit name, state, since, last poll,
        // records today, last error (then, for csv and jsonl, host, updated at, interval),
        // times as seconds since 1970, absent values as "-".
        const QList<QStringList> expected{
            {u"plant-a"_s, u"1"_s, u"Substation 7"_s, states[0], QString::number(now - 7200),
             QString::number(now - 20), u"42"_s, u"-"_s, u"srv-1"_s, QString::number(now - 20),
             u"60"_s},
            // Silent since its last write.
            {u"plant-b"_s, u"2"_s, u"Feeder 2"_s, states[1], QString::number(now - 3700),
             QString::number(now - 4000), u"3"_s, error, u"srv-2"_s, QString::number(now - 3700),
             u"60"_s},
            {u"plant-c"_s, u"-"_s, u"-"_s, states[2], QString::number(now - 5), u"-"_s, u"0"_s,
             u"-"_s, u"srv-1"_s, QString::number(now - 5), u"30"_s},
        };
        const QString out = QString::fromUtf8(r.out);
        QList<QStringList> got;
        // The table format prints local "yyyy-MM-dd HH:mm:ss", while csv and jsonl use ISO dates;
        // both are turned back into epoch seconds. An empty text becomes "-", and a text that does
        // not parse is kept as "bad time …" so the mismatch shows it.
        const auto secs = [](const QString& t, bool table) {
            if (t.isEmpty())
                return u"-"_s;
            const QDateTime at = table ? QDateTime::fromString(t, u"yyyy-MM-dd HH:mm:ss"_s)
                                       : QDateTime::fromString(t, Qt::ISODate);
            return at.isValid() ? QString::number(at.toSecsSinceEpoch()) : u"bad time "_s + t;
        };
        const auto orDash = [](const QString& t) { return t.isEmpty() ? u"-"_s : t; };
        if (format == u"table") {
            QVERIFY2(out.endsWith(u'\n'), qPrintable(out));
            // chopped(1) drops the final line feed, so splitting gives exactly one line per
            // collector and no empty last line.
            for (const QString& line : out.chopped(1).split(u'\n')) {
                const QStringList f = line.split(u'\t');
                // The table has only the first eight fields: no host, updated at or interval.
                QCOMPARE(f.size(), 8);
                got << QStringList{f[0], orDash(f[1]),     orDash(f[2]),
                                   f[3], secs(f[4], true), secs(f[5], true),
                                   f[6], orDash(f[7])};
            }
            // A line end in an error is printed as a blank: one line per collector.
            QList<QStringList> shown = expected;
            // Expected rows are cut to the eight table fields, with the line feed in plant-b's
            // error turned into a space.
            for (QStringList& e : shown) {
                e[7].replace(u'\n', u' ');
                e = e.mid(0, 8);
            }
            QCOMPARE(got, shown);
            return;
        }
        if (format == u"csv") {
            // The first row must be the header, then one row of eleven fields per collector;
            // absent values are empty fields.
            const QList<QStringList> table = csvRows(out);
            QVERIFY(!table.isEmpty());
            QCOMPARE(table[0],
                     (QStringList{u"name"_s, u"unit_id"_s, u"unit_name"_s, u"state"_s, u"since"_s,
                                  u"last_poll"_s, u"records_today"_s, u"last_error"_s, u"host"_s,
                                  u"updated_at"_s, u"interval_s"_s}));
            for (const QStringList& f : table.mid(1)) {
                QCOMPARE(f.size(), 11);
                got << QStringList{f[0],
                                   orDash(f[1]),
                                   orDash(f[2]),
                                   f[3],
                                   secs(f[4], false),
                                   secs(f[5], false),
                                   f[6],
                                   orDash(f[7]),
                                   f[8],
                                   secs(f[9], false),
                                   f[10]};
            }
        } else {
            QVERIFY2(out.endsWith(u'\n'), qPrintable(out));
            for (const QString& line : out.chopped(1).split(u'\n')) {
                QJsonParseError e;
                // Each line must be one JSON object with eleven keys. Absent values are JSON null,
                // counts and ids must be JSON numbers rather than strings, and times are ISO
                // strings.
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &e).object();
                QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(line));
                QCOMPARE(o.size(), 11);
                const auto text = [&o](const char* key) {
                    const QJsonValue v = o.value(QLatin1String(key));
                    return v.isNull() ? u"-"_s : v.toString();
                };
                const auto number = [&o](const char* key) {
                    const QJsonValue v = o.value(QLatin1String(key));
                    return v.isNull()     ? u"-"_s
                           : v.isDouble() ? QString::number(v.toInteger())
                                          : u"not a number"_s;
                };
                const auto time = [&](const char* key) {
                    const QJsonValue v = o.value(QLatin1String(key));
                    return v.isNull() ? u"-"_s : secs(v.toString(), false);
                };
                got << QStringList{
                    text("name"),  number("unit_id"),  text("unit_name"),       text("state"),
                    time("since"), time("last_poll"),  number("records_today"), text("last_error"),
                    text("host"),  time("updated_at"), number("interval_s")};
            }
        }
        QCOMPARE(got, expected);
    }

    // No collectors: nothing but a csv header; status takes no options but --format.
    void statusWithout_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(database), name) << database;
            };
            // With no collectors, table and jsonl print nothing and csv prints only its header,
            // ended by CR LF.
            row("table") << QStringList{u"status"_s} << 0 << QByteArray();
            row("csv") << QStringList{u"--format"_s, u"csv"_s, u"status"_s} << 0
                       << QByteArray("name,unit_id,unit_name,state,since,last_poll,"
                                     "records_today,last_error,host,updated_at,interval_s\r\n");
            row("jsonl") << QStringList{u"--format"_s, u"jsonl"_s, u"status"_s} << 0
                         << QByteArray();
            // status takes no --unit and no name argument; either gives exit 1 with nothing on
            // stdout.
            row("--unit") << QStringList{u"status"_s, u"--unit"_s, u"1"_s} << 1 << QByteArray();
            row("argument") << QStringList{u"status"_s, u"plant-a"_s} << 1 << QByteArray();
        }
    }
    void statusWithout()
    {
        QFETCH(QString, database);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        // --archive comes first and the row's arguments follow, so the row decides the options and
        // the command.
        const Result r = runTool(QStringList{u"--archive"_s, url} + args);
        QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QCOMPARE(r.out, out);
    }
};

// The tests need no GUI; this main runs them under a core application.
QTEST_GUILESS_MAIN(TestCollectors)
#include "tst_collectors.moc"
