// Schema version 2 from a real version-1 archive (its tables made by the version-1
// statements, on SQLite and on a throwaway PostgreSQL cluster): every record kept with its
// raw columns, the new columns decoded from the raw bytes (an impossible date gives no time,
// a trip of a block the configuration does not hold no text), the tables moved out of
// public, the events view, texts decoded again when the decoding changed, a second run that
// adds nothing and costs no unit number, another program that opens the archive meanwhile
// and waits or is told so (never half-migrating it), and a migration killed with SIGKILL
// that leaves version 1 whole.
#include "common/ArchiveSql.h"
#include "common/LinkRig.h"
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "archive/UnitConfig.h"
#include "unit/LogStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

#include <csignal>
#include <future>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{
const QString archivePath = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

// The tables as programs of version 1 made them.
QStringList version1(bool sqlite)
{
    const QString blob = sqlite ? u"BLOB"_s : u"BYTEA"_s;
    const QString bigint = sqlite ? u"INTEGER"_s : u"BIGINT"_s;
    return {
        u"CREATE TABLE schema_version (version INTEGER NOT NULL)"_s,
        u"INSERT INTO schema_version VALUES (1)"_s,
        u"CREATE TABLE units (id %1, fingerprint TEXT NOT NULL UNIQUE, config %2 NOT NULL, "
        "name TEXT NOT NULL, first_read %3 NOT NULL, last_read %3 NOT NULL)"_s.arg(
            sqlite ? u"INTEGER PRIMARY KEY"_s : u"BIGSERIAL PRIMARY KEY"_s, blob, bigint),
        u"CREATE TABLE records (unit_id %1 NOT NULL REFERENCES units (id), log INTEGER NOT "
        "NULL, raw %2 NOT NULL, occurrence INTEGER NOT NULL, event_time %1 NOT NULL, position "
        "INTEGER NOT NULL, read_at %1 NOT NULL, PRIMARY KEY (unit_id, log, raw, occurrence))%3"_s
            .arg(bigint, blob, sqlite ? u" WITHOUT ROWID"_s : QString()),
        u"CREATE INDEX records_by_time ON records (unit_id, log, event_time)"_s,
    };
}

// A time as the archive's two databases give it back, as text; "-" for NULL.
QString timeText(const QVariant& v)
{
    if (v.isNull())
        return u"-"_s;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    return v.toString();
}
QString text(const QVariant& v)
{
    return v.isNull() ? u"-"_s : v.toString();
}

// One record of the fixture and what version 2 must make of it.
struct Fixture {
    int unit; // 0 the plant unit, 1 a unit without blocks
    int log;
    QByteArray raw;
    int occurrence, position;
    qint64 readAt, eventKey;
    // Expected, as text ("-" for NULL).
    QString time, kind, block, signal, ru, en;
};

QString expectedTime(int y, int mo, int d, int h, int mi, int s)
{
    const QDate date(2000 + y, mo, d);
    const QTime t(h, mi, s);
    return date.isValid() && t.isValid() ? QDateTime(date, t).toString(u"yyyy-MM-ddTHH:mm:ss"_s)
                                         : u"-"_s;
}

// The plant's trips and faults, a twin of its first trip, a trip on 31.02.2015, a fault on
// 00.00.2000 and a trip of a block the plant does not have; the same records again for a
// unit without blocks.
std::vector<Fixture> fixtures(const UnitImage& plant)
{
    QList<ImageTrip> trips = plant.trips;
    trips << plant.trips.at(0);
    ImageTrip feb31 = plant.trips.at(1);
    feb31.day = 31;
    feb31.month = 2;
    feb31.year = 15;
    ImageTrip unknown = plant.trips.at(2);
    unknown.block = 111;
    trips << feb31 << unknown;
    QList<ImageFault> faults = plant.faults;
    ImageFault zero = plant.faults.at(0);
    zero.day = zero.month = zero.year = 0;
    faults << zero;

    std::vector<Fixture> out;
    for (int unit = 0; unit < 2; ++unit) {
        UnitImage one = plant;
        if (unit == 1)
            one.blocks.clear();
        QMap<QByteArray, int> seen;
        for (int i = 0; i < trips.size(); ++i) {
            const ImageTrip& t = trips[i];
            one.trips = {t};
            const auto ru = expectedTrips(one, 0), en = expectedTrips(one, 1);
            const QByteArray raw = UnitImage::tripBytes(t);
            out.push_back({unit, 1, raw, ++seen[raw], i, 1700000000 + i,
                           Archive::eventKey(reinterpret_cast<const uint8_t*>(raw.data()) + 6),
                           expectedTime(t.year, t.month, t.day, t.hour, t.minute, t.second),
                           (t.flags >= 0 ? (t.flags & 1) : t.run) ? u"RUN"_s : u"STOP"_s,
                           QString::number(t.block), QString::number(t.signal),
                           ru.empty() ? u"-"_s : ru[0][2], en.empty() ? u"-"_s : en[0][2]});
        }
        for (int i = 0; i < faults.size(); ++i) {
            const ImageFault& f = faults[i];
            one.faults = {f};
            const QByteArray raw = UnitImage::faultBytes(f);
            out.push_back({unit, 0, raw, ++seen[raw], i, 1700100000 + i,
                           Archive::eventKey(reinterpret_cast<const uint8_t*>(raw.data()) + 12),
                           expectedTime(f.year, f.month, f.day, f.hour, f.minute, f.second), u"-"_s,
                           QString::number(f.block), u"-"_s, expectedFaults(one, 0)[0][2],
                           expectedFaults(one, 1)[0][2]});
        }
    }
    return out;
}

// A version-1 archive holding the fixture; the two units' configurations in unit order.
QString writeVersion1(const QString& url, const QList<QByteArray>& configs,
                      const std::vector<Fixture>& records)
{
    const bool sqlite = ArchiveLocation::parse(url).kind == ArchiveLocation::SQLite;
    Direct d(url);
    if (!d.run(version1(sqlite)).isEmpty())
        return d.error();
    QSqlQuery q(d.db());
    for (const QByteArray& config : configs) {
        q.prepare(u"INSERT INTO units (fingerprint, config, name, first_read, last_read) "
                  "VALUES (?, ?, ?, 1, 2)"_s);
        q.addBindValue(QString::fromLatin1(UnitConfig::fingerprint(config)));
        q.addBindValue(config);
        q.addBindValue(UnitConfig::firstBlockName(config) + QLatin1String(""));
        if (!q.exec())
            return q.lastError().text();
    }
    q.prepare(u"INSERT INTO records VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    for (const Fixture& f : records) {
        q.addBindValue(f.unit + 1);
        q.addBindValue(f.log);
        q.addBindValue(f.raw);
        q.addBindValue(f.occurrence);
        q.addBindValue(f.eventKey);
        q.addBindValue(f.position);
        q.addBindValue(f.readAt);
        if (!q.exec())
            return q.lastError().text();
    }
    return {};
}

using Key = std::tuple<qint64, int, QByteArray, int>;
} // namespace

class TestArchiveMigrate : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;
    PgCluster m_pg;
    bool m_pgUp = false;
    QList<QByteArray> m_configs;
    std::vector<Fixture> m_records;

    QString newArchive(const QString& database)
    {
        if (database == u"sqlite")
            return m_dir.filePath(u"m%1.sqlite"_s.arg(++m_n));
        if (!m_pg.binariesFound())
            QTest::qSkip("PostgreSQL binaries missing", __FILE__, __LINE__);
        return m_pgUp ? m_pg.createDatabase(u"m%1"_s.arg(++m_n)) : QString();
    }
    void addDatabases()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    // A version-1 archive with the fixture, migrated by opening it.
    QString migrated(const QString& database, const QString& options = QString())
    {
        const QString base = newArchive(database);
        if (base.isEmpty())
            return {};
        const QString url = base + options;
        const QString e = writeVersion1(url, m_configs, m_records);
        if (!e.isEmpty())
            qWarning("%s", qPrintable(e));
        Archive a(ArchiveLocation::parse(url));
        if (!e.isEmpty() || !a.open()) {
            qWarning("%s", qPrintable(a.error()));
            return {};
        }
        return url;
    }

    // A version-1 archive of one unit, the same trip read `total` times over: large enough for
    // its migration to take a while.
    bool fillLarge(const QString& url, bool sqlite, int total)
    {
        Direct d(url);
        QStringList fill = version1(sqlite);
        const QString raw = u"'\\x%1'"_s.arg(QString::fromLatin1(m_records[0].raw.toHex()));
        fill << u"INSERT INTO units (fingerprint, config, name, first_read, last_read) "
                "VALUES ('f', %1, 'big', 1, 2)"_s.arg(
                    sqlite ? u"X'%1'"_s.arg(QString::fromLatin1(m_configs[0].toHex()))
                           : u"'\\x%1'::bytea"_s.arg(QString::fromLatin1(m_configs[0].toHex())));
        fill << (sqlite ? u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < %1) INSERT INTO records SELECT 1, 1, X'%2', i, "
                          "20140101000000, i % 1600, i FROM n"_s.arg(total)
                              .arg(QString::fromLatin1(m_records[0].raw.toHex()))
                        : u"INSERT INTO records SELECT 1, 1, %2::bytea, i, 20140101000000, "
                          "i % 1600, i FROM generate_series(1, %1) i"_s.arg(total)
                              .arg(raw));
        const QString e = d.run(fill);
        if (!e.isEmpty())
            qWarning("%s", qPrintable(e));
        return e.isEmpty();
    }

    // lvu-archive migrating the archive at url, once under way: its transaction has written
    // walBytes to the log (SQLite) or holds the server's lock; or it has ended already.
    bool startMigration(QProcess& p, const QString& url, bool sqlite, qint64 walBytes)
    {
        p.start(archivePath, {u"--archive"_s, url, u"units"_s});
        if (!p.waitForStarted())
            return false;
        const QString wal = ArchiveLocation::parse(url).path + u"-wal"_s;
        return QTest::qWaitFor(
            [&] {
                if (p.state() != QProcess::Running)
                    return true;
                if (sqlite)
                    return QFileInfo(wal).size() > walBytes;
                Direct d(url);
                return d.value(u"SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"_s)
                           .toInt() > 0;
            },
            60000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (m_pg.binariesFound()) {
            m_pgUp = m_pg.start();
            QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
        }
        // The plant's configuration as a download reads it.
        const UnitImage plant = loadImage(image(u"plant.json"_s));
        Rig r(image(u"plant.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        m_configs << UnitConfig::fromStore(r.core->Store, plant.entryCount())
                  << QByteArray("LVUC\x01\x00", 6);
        QCOMPARE(UnitConfig::firstBlockName(m_configs[0]), plant.blocks[0].name);
        m_records = fixtures(plant);
    }
    void cleanupTestCase() { m_pg.stop(); }

    // Every record of version 1 is there with its raw columns, and the new columns say what
    // its raw bytes do; the events view shows the same. Nothing is left in public.
    void migrated_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("schema"); // as the URL names it
        QTest::newRow("sqlite") << u"sqlite"_s << QString();
        QTest::newRow("postgresql") << u"postgresql"_s << QString();
        QTest::newRow("postgresql, schema named") << u"postgresql"_s << u"plant_2"_s;
    }
    void migrated()
    {
        QFETCH(QString, database);
        QFETCH(QString, schema);
        const QString url =
            migrated(database, schema.isEmpty() ? QString() : u"?schema="_s + schema);
        QVERIFY(!url.isEmpty());
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        QCOMPARE(a.schemaVersion(), 2);
        QCOMPARE(a.decoderVersion(), Archive::DecoderVersion);
        QCOMPARE(a.recordCount(), qint64(m_records.size()));

        QMap<Key, const Fixture*> want;
        for (const Fixture& f : m_records)
            want.insert({f.unit + 1, f.log, f.raw, f.occurrence}, &f);
        QCOMPARE(want.size(), qsizetype(m_records.size()));
        Direct d(url);
        const auto rows =
            d.rows(u"SELECT unit_id, log, raw, occurrence, position, read_at, event_time, "
                   "occurred_at, kind, block, signal, text_ru, text_en, read_host, read_user, "
                   "read_program FROM records"_s);
        QVERIFY2(d.error().isEmpty(), qPrintable(d.error()));
        QCOMPARE(rows.size(), want.size());
        int impossible = 0;
        for (const QVariantList& r : rows) {
            const Fixture* f =
                want.value({r[0].toLongLong(), r[1].toInt(), r[2].toByteArray(), r[3].toInt()});
            QVERIFY(f);
            const QStringList got{QString::number(r[4].toInt()),
                                  QString::number(r[5].toLongLong()),
                                  QString::number(r[6].toLongLong()),
                                  timeText(r[7]),
                                  text(r[8]),
                                  text(r[9]),
                                  text(r[10]),
                                  text(r[11]),
                                  text(r[12]),
                                  text(r[13]),
                                  text(r[14]),
                                  text(r[15])};
            const QStringList expected{QString::number(f->position),
                                       QString::number(f->readAt),
                                       QString::number(f->eventKey),
                                       f->time,
                                       f->kind,
                                       f->block,
                                       f->signal,
                                       f->ru,
                                       f->en,
                                       u"-"_s,
                                       u"-"_s,
                                       u"-"_s};
            QCOMPARE(got, expected);
            impossible += f->time == u"-";
        }
        QCOMPARE(impossible, 4); // 31.02 and 00.00 in both units
        // The raw columns as the archive gives them, in time order.
        const auto trips = a.records(1, UnitMap::TripLog, 0, 99999999999999);
        QCOMPARE(trips.size(),
                 size_t(std::count_if(m_records.begin(), m_records.end(),
                                      [](const Fixture& f) { return f.unit == 0 && f.log == 1; })));

        // The view: one row per record, the log by name, with the unit's name.
        const auto events = d.rows(u"SELECT unit_id, unit_name, log, time, kind, block, signal, "
                                   "text_ru, text_en FROM events"_s);
        QCOMPARE(events.size(), rows.size());
        QMultiMap<QString, QString> fromView, fromFixture;
        for (const QVariantList& e : events)
            fromView.insert(e[0].toString(),
                            QStringList{text(e[1]), text(e[2]), timeText(e[3]), text(e[4]),
                                        text(e[5]), text(e[6]), text(e[7]), text(e[8])}
                                .join(u'|'));
        for (const Fixture& f : m_records)
            fromFixture.insert(
                QString::number(f.unit + 1),
                QStringList{f.unit == 0 ? UnitConfig::firstBlockName(m_configs[0]) : QString(),
                            f.log == 1 ? u"trips"_s : u"faults"_s, f.time, f.kind, f.block,
                            f.signal, f.ru, f.en}
                    .join(u'|'));
        QStringList viewRows = fromView.values(), fixtureRows = fromFixture.values();
        viewRows.sort();
        fixtureRows.sort();
        QCOMPARE(viewRows, fixtureRows);

        if (database == u"postgresql") {
            const QString in = schema.isEmpty() ? u"lvu"_s : schema;
            QCOMPARE(d.value(u"SELECT count(*) FROM information_schema.tables WHERE "
                             "table_schema = '%1' AND table_name IN ('units', 'records', "
                             "'schema_version', 'meta', 'events')"_s.arg(in))
                         .toInt(),
                     5);
            QCOMPARE(d.value(u"SELECT count(*) FROM information_schema.tables WHERE "
                             "table_schema = 'public' AND table_name <> 'schema_version'"_s)
                         .toInt(),
                     0);
            // A program of version 1 looks in public, and refuses a newer archive.
            QCOMPARE(d.value(u"SELECT version FROM public.schema_version"_s).toInt(), 2);
            QCOMPARE(d.value(u"SELECT count(*) FROM pg_description ds JOIN pg_class c ON "
                             "c.oid = ds.objoid JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = '%1' AND c.relname = 'records' AND "
                             "ds.objsubid > 0"_s.arg(in))
                         .toInt(),
                     16); // every column commented
        }
    }

    // The schema a server's archive lives in: a plain identifier, never passed on to libpq.
    void schemaOption_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("schema"); // empty: the URL is refused
        QTest::newRow("none") << QString() << u"lvu"_s;
        QTest::newRow("named") << u"?sslmode=disable&schema=plant_2"_s << u"plant_2"_s;
        QTest::newRow("capitals") << u"?schema=Plant"_s << QString();
        QTest::newRow("quote") << u"?schema=a%22b"_s << QString();
        QTest::newRow("statement") << u"?schema=a;drop"_s << QString();
        QTest::newRow("system") << u"?schema=pg_catalog"_s << QString();
        QTest::newRow("empty") << u"?schema="_s << QString();
    }
    void schemaOption()
    {
        QFETCH(QString, query);
        QFETCH(QString, schema);
        const ArchiveLocation l = ArchiveLocation::parse(u"postgresql://lvu@db.plant/a"_s + query);
        QCOMPARE(l.kind, schema.isEmpty() ? ArchiveLocation::Invalid : ArchiveLocation::PostgreSQL);
        if (schema.isEmpty())
            return;
        QCOMPARE(l.schema, schema);
        QVERIFY(!l.options.contains(u"schema"_s));
        QVERIFY(l.options.contains(u"connect_timeout=3"_s));
    }

    // Opened again, registered again: nothing added, no unit number used up; a new unit takes
    // the next number; a new record says who read it.
    void secondRun_data() { addDatabases(); }
    void secondRun()
    {
        QFETCH(QString, database);
        const QString url = migrated(database);
        QVERIFY(!url.isEmpty());
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(a.registerUnit(m_configs[0], 100 + i), qint64(1));
            QCOMPARE(a.registerUnit(m_configs[1], 100 + i), qint64(2));
        }
        QCOMPARE(a.recordCount(), qint64(m_records.size()));
        QByteArray other = m_configs[0];
        other[other.size() - 1] = 'x';
        QCOMPARE(a.registerUnit(other, 200), qint64(3));
        QCOMPARE(a.units().size(), 3);
        QVERIFY(a.units().at(0).alias.isNull());

        ArchivedRecord r;
        r.raw = m_records[0].raw;
        r.raw[6] = 59; // another second
        r.eventKey = 1;
        QVERIFY2(a.addRecords(1, {r}, 300), qPrintable(a.error()));
        Direct d(url);
        const auto who = d.rows(u"SELECT read_host, read_user, read_program, text_en FROM records "
                                "WHERE read_host IS NOT NULL"_s);
        QCOMPARE(who.size(), 1);
        QCOMPARE(who[0][0].toString(), QSysInfo::machineHostName());
        QVERIFY(!who[0][1].toString().isEmpty());
        QCOMPARE(who[0][2].toString(), QCoreApplication::applicationName());
        QCOMPARE(who[0][3].toString(), m_records[0].en);
    }

    // Texts of an older decoding are decoded again when the archive is opened; who read a
    // record stays.
    void staleTexts_data() { addDatabases(); }
    void staleTexts()
    {
        QFETCH(QString, database);
        const QString url = migrated(database);
        QVERIFY(!url.isEmpty());
        {
            Direct d(url);
            const QString e = d.run({u"UPDATE meta SET value = '0' WHERE name = 'decoder'"_s,
                                     u"UPDATE records SET text_ru = 'old', text_en = 'old', "
                                     "kind = NULL, read_host = 'here'"_s});
            QVERIFY2(e.isEmpty(), qPrintable(e));
        }
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        QCOMPARE(a.decoderVersion(), Archive::DecoderVersion);
        Direct d(url);
        QCOMPARE(d.value(u"SELECT count(*) FROM records WHERE text_en = 'old' OR "
                         "text_ru = 'old' OR (log = 1 AND kind IS NULL)"_s)
                     .toInt(),
                 0);
        QCOMPARE(d.value(u"SELECT count(*) FROM records WHERE read_host = 'here'"_s).toInt(),
                 int(m_records.size()));
        QCOMPARE(a.recordCount(), qint64(m_records.size()));
        if (database == u"postgresql") // the rebuilt table's constraints keep their names
            QCOMPARE(d.value(u"SELECT string_agg(conname, ' ' ORDER BY conname) FROM "
                             "pg_constraint WHERE conrelid = 'lvu.records'::regclass"_s)
                         .toString(),
                     u"records_kind_check records_log_check records_pkey records_unit_id_fkey"_s);
    }

    // A program of an older decoding that writes to an archive a newer one decoded says so,
    // so that the next program of the newer one decodes every record again.
    void olderDecoderWrites_data() { addDatabases(); }
    void olderDecoderWrites()
    {
        QFETCH(QString, database);
        const QString url = migrated(database);
        QVERIFY(!url.isEmpty());
        const QString newer = QString::number(Archive::DecoderVersion + 1);
        {
            Direct d(url);
            QVERIFY(d.run({u"UPDATE meta SET value = '%1' WHERE name = 'decoder'"_s.arg(newer)})
                        .isEmpty());
        }
        Archive a(ArchiveLocation::parse(url));
        QVERIFY2(a.open(), qPrintable(a.error()));
        QCOMPARE(a.decoderVersion(), Archive::DecoderVersion + 1); // opening changes nothing
        ArchivedRecord r;
        r.raw = m_records[0].raw;
        QVERIFY2(a.addRecords(1, {r}, 300), qPrintable(a.error())); // nothing new
        QCOMPARE(a.decoderVersion(), Archive::DecoderVersion);
    }

    // The main window's recorder leaves the migration to its worker thread (its own thread
    // only opens an archive that needs none): the first records wait for it, then go to
    // version 2.
    void recorderMigratesOffThread_data() { addDatabases(); }
    void recorderMigratesOffThread()
    {
        QFETCH(QString, database);
        const QString url = newArchive(database);
        QVERIFY(!url.isEmpty());
        QVERIFY(writeVersion1(url, m_configs, m_records).isEmpty());
        {
            Archive a(ArchiveLocation::parse(url));
            a.setMigrationAllowed(false);
            QVERIFY(!a.open());
            QVERIFY(a.migrationDue());
            Direct d(url);
            QCOMPARE(d.value(u"SELECT version FROM schema_version"_s).toInt(), 1);
        }
        auto store = std::make_unique<LogStore>();
        QVERIFY(UnitConfig::toStore(m_configs[0], *store));
        const QByteArray raw = m_records[0].raw;
        std::copy_n(raw.constData(), raw.size(),
                    reinterpret_cast<char*>(store->Trips[0].bytes.data()));
        store->Trips[0].bytes[6] = 59; // a record version 1 does not hold
        store->TripCount = 1;
        ArchiveRecorder recorder(ArchiveLocation::parse(url));
        recorder.configurationRead(*store, m_configs[0].at(5));
        recorder.recordRead(*store, UnitMap::TripLog, 0, true);
        QVERIFY(recorder.probing());
        QCOMPARE(recorder.pending(), 1);
        QTRY_COMPARE(recorder.pending(), 0);
        QVERIFY2(recorder.available(), qPrintable(recorder.lastError()));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY(a.open());
        QCOMPARE(a.schemaVersion(), 2);
        QCOMPARE(a.recordCount(), qint64(m_records.size() + 1));
    }

    // Another program that opens the archive while one migrates it waits for the migration
    // (SQLite's busy timeout, the server's lock) and then finds version 2 whole, or gives up
    // and says why; it never finds, nor makes, half of a migration.
    void openDuringMigration_data() { addDatabases(); }
    void openDuringMigration()
    {
        QFETCH(QString, database);
        if (!QFile::exists(archivePath))
            QSKIP("lvu-archive is not built");
        const QString url = newArchive(database);
        QVERIFY(!url.isEmpty());
        const bool sqlite = database == u"sqlite";
        const int total = sqlite ? 400000 : 100000;
        QVERIFY(fillLarge(url, sqlite, total));
        QProcess p;
        QVERIFY(startMigration(p, url, sqlite, 1024 * 1024));
        struct Seen {
            bool opened = false;
            int version = 0;
            qint64 records = -1;
            QString error;
        };
        auto other = std::async(std::launch::async, [url] {
            Seen seen;
            Archive a(ArchiveLocation::parse(url));
            seen.opened = a.open();
            seen.error = a.error();
            if (seen.opened) {
                seen.version = a.schemaVersion();
                seen.records = a.recordCount();
            }
            return seen;
        });
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitCode(), 0);
        const Seen seen = other.get();
        qInfo("the other program: %s",
              seen.opened ? "waited, then found version 2" : qPrintable(seen.error));
        if (seen.opened) {
            QCOMPARE(seen.version, 2);
            QCOMPARE(seen.records, qint64(total));
        } else {
            QVERIFY2(seen.error.contains(u"lock"_s), qPrintable(seen.error));
        }
        Direct d(url);
        QCOMPARE(d.value(u"SELECT version FROM schema_version"_s).toInt(), 2);
        QCOMPARE(d.value(u"SELECT count(*) FROM records"_s).toInt(), total);
    }

    // A program killed in the middle of a migration (lvu-archive opening a large version-1
    // archive) leaves version 1 whole; the next open migrates it all.
    void killedMidMigration_data() { addDatabases(); }
    void killedMidMigration()
    {
        QFETCH(QString, database);
        if (!QFile::exists(archivePath))
            QSKIP("lvu-archive is not built");
        const QString url = newArchive(database);
        QVERIFY(!url.isEmpty());
        const bool sqlite = database == u"sqlite";
        const int total = sqlite ? 400000 : 100000;
        QVERIFY(fillLarge(url, sqlite, total));
        QProcess p;
        QVERIFY(startMigration(p, url, sqlite, 4 * 1024 * 1024));
        if (sqlite) {
            // Another program meanwhile waits out the busy timeout and says so, leaving the
            // migration alone (a server's waits for the lock, up to the statement timeout).
            Archive other(ArchiveLocation::parse(url));
            QVERIFY(!other.open());
            QVERIFY2(other.error().contains(u"locked"_s), qPrintable(other.error()));
        } else {
            QTest::qWait(300);
        }
        QCOMPARE(p.state(), QProcess::Running); // killed in the middle
        ::kill(pid_t(p.processId()), SIGKILL);
        QVERIFY(p.waitForFinished(10000));
        {
            Direct d(url);
            QCOMPARE(d.value(u"SELECT version FROM schema_version"_s).toInt(), 1);
            QCOMPARE(d.value(u"SELECT count(*) FROM records"_s).toInt(), total);
            QCOMPARE(d.rows(u"SELECT * FROM meta"_s).size(), 0); // no such table
            if (sqlite)
                QCOMPARE(d.value(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        }
        // The server ends the dead program's transaction once it sees the connection gone.
        Archive a(ArchiveLocation::parse(url));
        QVERIFY(QTest::qWaitFor([&] { return a.open(); }, 30000));
        QCOMPARE(a.schemaVersion(), 2);
        QCOMPARE(a.recordCount(), qint64(total));
        Direct d(url);
        QCOMPARE(
            d.value(u"SELECT count(*) FROM records WHERE text_en = '%1'"_s.arg(m_records[0].en))
                .toInt(),
            total);
    }
};

QTEST_GUILESS_MAIN(TestArchiveMigrate)
#include "tst_archivemigrate.moc"
