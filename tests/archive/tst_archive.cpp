// The archive on real SQLite files, fed by real downloads and polls of the built-in DEMO
// unit: what identifies a record (the same download twice, overlapping downloads, a unit
// that cleared its log, identical records in one download, two units), units without a
// first block's name, a unit the archive refuses beside others it takes, records written
// before their rows appear, an archive that is locked or cannot be opened, a file deleted
// or replaced under a polling core, and connection URLs. The identity and odd-unit cases,
// the refusals and two lvu-read processes writing one unit at once run on a throwaway
// PostgreSQL cluster too (skipped only when the PostgreSQL binaries are missing), as does a
// first run of two programs at once, which prints no server notice.
#include "common/ArchiveSql.h"
#include "common/LinkRig.h"
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "archive/UnitConfig.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

const UnitImage& plant()
{
    static const UnitImage img = loadImage(image(u"plant.json"_s));
    return img;
}

ImageTrip laterTrip(int i)
{
    ImageTrip t = newTrip(i % 60);
    t.minute = 2 + i / 60;
    t.year = 15;
    return t;
}

// The images the steps of a case download, by name.
UnitImage variant(const QString& name)
{
    UnitImage img = plant();
    if (name == u"plant")
        return img;
    if (name == u"plant+5") { // five records more
        for (int i = 0; i < 5; ++i)
            img.trips << laterTrip(i);
    } else if (name == u"overwritten") { // the oldest 10 trips gone, 10 new ones
        img.trips.remove(0, 10);
        for (int i = 0; i < 10; ++i)
            img.trips << laterTrip(i);
    } else if (name == u"cleared") { // logs cleared, then two new trips
        img.trips.clear();
        img.faults.clear();
        img.trips << laterTrip(40) << laterTrip(41);
    } else if (name == u"twins") { // the same signal twice in one second
        img.trips.insert(1, img.trips.at(0));
    } else if (name == u"triplets") {
        img.trips.insert(1, img.trips.at(0));
        img.trips.insert(1, img.trips.at(0));
    } else if (name == u"other unit") { // another configuration, the same records
        img.blocks[0].name += u" (2)"_s;
    } else {
        qFatal("no image %s", qPrintable(name));
    }
    return img;
}

qint64 count(const QString& path, qint64 unit = -1)
{
    Archive a(ArchiveLocation::parse(path));
    if (!a.open())
        return -1;
    return a.recordCount(unit);
}

// Runs statements on an archive's database through a connection of its own; the first
// failure's text, or an empty text.
QString runSql(const QString& url, const QStringList& statements)
{
    return Direct(url).run(statements);
}

// Downloads an image into a recorder that outlives the download, as one program reads
// several units in turn.
void downloadInto(ArchiveRecorder& recorder, const QString& imagePath)
{
    Rig r(imagePath);
    r.core->recordSink = &recorder;
    QVERIFY(r.connect());
    QVERIFY(r.download());
    r.core->recordSink = nullptr;
}

// The units of an archive by name, with their record counts.
QMap<QString, qint64> unitRecords(const QString& url)
{
    QMap<QString, qint64> out;
    Archive a(ArchiveLocation::parse(url));
    if (!a.open())
        return out;
    for (const ArchiveUnit& u : a.units())
        out.insert(u.name, a.recordCount(u.id));
    return out;
}

// A rig whose core hands its records to a recorder on an SQLite file.
struct ArchiveRig : Rig {
    ArchiveRecorder recorder;
    ArchiveRig(const QString& imagePath, const QString& archivePath)
        : Rig(imagePath), recorder(ArchiveLocation::parse(archivePath))
    {
        core->recordSink = &recorder;
        recorder.setRetryInterval(0);
        // A server is connected in the background: the download starts once it is.
        static_cast<void>(QTest::qWaitFor([this] { return !recorder.probing(); }, 30000));
    }
};

} // namespace

class TestArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;
    PgCluster m_pg;
    bool m_pgUp = false;
    QString newArchive() { return m_dir.filePath(u"a%1.sqlite"_s.arg(++m_n)); }
    // A new empty archive on a database ("sqlite" or "postgresql").
    QString newArchive(const QString& database)
    {
        if (database == u"sqlite")
            return newArchive();
        if (!m_pg.binariesFound())
            QTest::qSkip("PostgreSQL binaries missing", __FILE__, __LINE__);
        return m_pgUp ? m_pg.createDatabase(u"a%1"_s.arg(++m_n)) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (m_pg.binariesFound()) {
            m_pgUp = m_pg.start();
            QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
        }
    }
    void cleanupTestCase() { m_pg.stop(); }

    // Each step downloads an image with a program started anew; the archive then holds the
    // given number of records and units.
    void identity_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("totals");
        QTest::addColumn<int>("units");
        const int all = 76 + 16; // plant: 76 trips, 16 faults
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            auto newRow = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(database), name) << database;
            };
            newRow("same download twice")
                << QStringList{u"plant"_s, u"plant"_s} << QList<int>{all, all} << 1;
            newRow("five new records") << QStringList{u"plant"_s, u"plant+5"_s, u"plant+5"_s}
                                       << QList<int>{all, all + 5, all + 5} << 1;
            newRow("overlapping: oldest overwritten")
                << QStringList{u"plant"_s, u"overwritten"_s, u"plant"_s}
                << QList<int>{all, all + 10, all + 10} << 1;
            newRow("unit cleared its log") << QStringList{u"plant"_s, u"cleared"_s, u"plant"_s}
                                           << QList<int>{all, all + 2, all + 2} << 1;
            newRow("identical records in one download")
                << QStringList{u"twins"_s, u"twins"_s, u"plant"_s, u"triplets"_s}
                << QList<int>{all + 1, all + 1, all + 1, all + 2} << 1;
            newRow("two units") << QStringList{u"plant"_s, u"other unit"_s, u"plant"_s}
                                << QList<int>{all, 2 * all, 2 * all} << 2;
        }
    }
    void identity()
    {
        QFETCH(QString, database);
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, totals);
        QFETCH(int, units);
        const QString path = newArchive(database);
        QVERIFY2(!path.isEmpty(), qPrintable(m_pg.error()));
        QTemporaryDir images;
        for (int i = 0; i < steps.size(); ++i) {
            const UnitImage img = variant(steps[i]);
            ArchiveRig r(writeImage(images, img, u"i%1.json"_s.arg(i)), path);
            QVERIFY(r.connect());
            QVERIFY(r.download());
            QVERIFY2(r.recorder.available(), qPrintable(r.recorder.lastError()));
            QCOMPARE(r.recorder.pending(), 0);
            QCOMPARE(count(path), qint64(totals[i]));
        }
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(a.open());
        QCOMPARE(a.units().size(), units);
        QCOMPARE(a.schemaVersion(), Archive::SchemaVersion);
    }

    // The records of a unit come back in time order, decoded with the configuration they
    // were read with, as the rows the main grid showed, in either language.
    void redecode_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << 0;
        QTest::newRow("en") << 1;
    }
    void redecode()
    {
        QFETCH(int, language);
        const QString path = newArchive();
        ArchiveRig r(image(u"plant.json"_s), path);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(a.open());
        const QList<ArchiveUnit> units = a.units();
        QCOMPARE(units.size(), 1);
        QCOMPARE(units[0].name, plant().blocks[0].name);
        QVERIFY(qAbs(units[0].lastRead.secsTo(QDateTime::currentDateTime())) < 600);

        LvuCore decoder;
        decoder.LanguageFlag = int8_t(language);
        QVERIFY(UnitConfig::toStore(units[0].config, decoder.Store));
        const auto trips = a.records(units[0].id, UnitMap::TripLog, 0, 99999999999999);
        const auto faults = a.records(units[0].id, UnitMap::FaultLog, 0, 99999999999999);
        QCOMPARE(int(trips.size()), 76);
        QCOMPARE(int(faults.size()), 16);
        for (size_t i = 1; i < trips.size(); ++i)
            QVERIFY(trips[i - 1].eventKey <= trips[i].eventKey);
        decoder.Store.TripRow = 1;
        for (const ArchivedRecord& rec : trips) {
            TripRecord t;
            std::copy_n(rec.raw.constData(), 12, reinterpret_cast<char*>(t.bytes.data()));
            decoder.Tables.DecodeTrip(t);
        }
        decoder.Store.FaultRow = 1;
        for (const ArchivedRecord& rec : faults) {
            FaultRecord f;
            std::copy_n(rec.raw.constData(), 18, reinterpret_cast<char*>(f.bytes.data()));
            decoder.Tables.DecodeFault(f);
        }
        // The plant's records are in time order already.
        auto sorted = [](std::vector<LogTable::Row> rows) {
            std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) {
                auto key = [](const LogTable::Row& row) {
                    return row[0].mid(6) + row[0].mid(3, 2) + row[0].left(2) + row[1];
                };
                return key(x) < key(y);
            });
            return rows;
        };
        compareRows(r.rows(decoder.TripTable, decoder.Store.TripRow),
                    sorted(expectedTrips(plant(), language)), LogTable::Columns, "trips");
        compareRows(r.rows(decoder.FaultTable, decoder.Store.FaultRow),
                    sorted(expectedFaults(plant(), language)), 3, "faults");
    }

    // Both logs read one record at a time come merged by time, within one second trips
    // first, each log in the order records() gives; a read stopped early leaves the
    // connection ready for the next (a server's rows that were not taken are dropped).
    void scanBothLogs_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    void scanBothLogs()
    {
        QFETCH(QString, database);
        const QString path = newArchive(database);
        QVERIFY2(!path.isEmpty(), qPrintable(m_pg.error()));
        ArchiveRig r(image(u"plant.json"_s), path);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(r.recorder.pending(), 0);
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(a.open());
        const qint64 unit = a.units().value(0).id;
        const qint64 all = 99999999999999;
        auto want = a.records(unit, UnitMap::TripLog, 0, all);
        const auto faults = a.records(unit, UnitMap::FaultLog, 0, all);
        want.insert(want.end(), faults.begin(), faults.end());
        std::stable_sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
            return std::pair(x.eventKey, x.log == UnitMap::FaultLog) <
                   std::pair(y.eventKey, y.log == UnitMap::FaultLog);
        });
        QCOMPARE(want.size(), size_t(76 + 16));
        std::vector<ArchivedRecord> got;
        QVERIFY(a.scanRecords(unit, Archive::AllLogs, 0, all, [&](const ArchivedRecord& rec) {
            got.push_back(rec);
            return true;
        }));
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].raw == want[i].raw && got[i].log == want[i].log,
                     qPrintable(QString::number(i)));
        int taken = 0;
        QVERIFY(a.scanRecords(unit, Archive::AllLogs, 0, all,
                              [&](const ArchivedRecord&) { return ++taken < 10; }));
        QCOMPARE(taken, 10);
        QCOMPARE(a.records(unit, UnitMap::FaultLog, 0, all).size(), faults.size());
    }

    // A unit without a name for its first block, or without blocks, is archived with an
    // empty name (a NUL in a name becomes a blank, which a server's text can hold); a unit
    // read after it in the same program is archived too.
    void oddUnits_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name"); // as listed
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s}) {
            QTest::addRow("%s: first block without a name", qPrintable(database))
                << database << u"no name"_s << QString();
            QTest::addRow("%s: no blocks", qPrintable(database))
                << database << u"no blocks"_s << QString();
        }
        // SQLite keeps a NUL inside a text; a server refuses it.
        QTest::newRow("postgresql: a NUL in the first block's name")
            << u"postgresql"_s << u"nul"_s << u"AB CD"_s;
    }
    void oddUnits()
    {
        QFETCH(QString, database);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        UnitImage odd = plant();
        if (kind == u"no name")
            odd.blocks[0].name.clear();
        else if (kind == u"no blocks")
            odd.blocks.clear();
        else
            odd.blocks[0].rawName = QByteArray("AB\0CD", 5);
        QTemporaryDir images;
        ArchiveRecorder recorder(ArchiveLocation::parse(url));
        recorder.setRetryInterval(0);
        QVERIFY(QTest::qWaitFor([&] { return !recorder.probing(); }, 30000));
        downloadInto(recorder, writeImage(images, odd, u"odd.json"_s));
        downloadInto(recorder, image(u"plant.json"_s));
        QTRY_COMPARE(recorder.pending(), 0);
        QVERIFY2(recorder.available(), qPrintable(recorder.lastError()));
        const QMap<QString, qint64> units = unitRecords(url);
        const qint64 all = 76 + 16;
        QCOMPARE(units, (QMap<QString, qint64>{{name, all}, {plant().blocks[0].name, all}}));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY(a.open());
        for (const ArchiveUnit& u : a.units())
            QVERIFY(!u.name.isNull());
    }

    // A unit the archive refuses (a trigger stands for any value it cannot take), or whose
    // records it refuses, keeps its own records waiting and says the archive is unavailable;
    // the unit read after it is archived all the same. Once the archive takes them, the
    // records that waited are written.
    void refusedUnitBlocksNoOther_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("refused");
        for (const QString& database : {u"sqlite"_s, u"postgresql"_s})
            for (const QString& refused : {u"unit"_s, u"records"_s})
                QTest::addRow("%s: %s refused", qPrintable(database), qPrintable(refused))
                    << database << refused;
    }
    void refusedUnitBlocksNoOther()
    {
        QFETCH(QString, database);
        QFETCH(QString, refused);
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        {
            Archive schema(ArchiveLocation::parse(url));
            QVERIFY2(schema.open(), qPrintable(schema.error()));
        }
        const bool sqlite = database == u"sqlite";
        QStringList refuse, allow;
        if (sqlite) {
            refuse << (refused == u"unit"
                           ? u"CREATE TRIGGER refuse BEFORE INSERT ON units WHEN NEW.name = "
                             "'Refused' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s
                           : u"CREATE TRIGGER refuse BEFORE INSERT ON records WHEN NEW.unit_id "
                             "IN (SELECT id FROM units WHERE name = 'Refused') BEGIN "
                             "SELECT RAISE(ABORT, 'refused'); END"_s);
        } else {
            const QString test = refused == u"unit"
                                     ? u"NEW.name = 'Refused'"_s
                                     : u"EXISTS (SELECT 1 FROM units WHERE id = NEW.unit_id "
                                       "AND name = 'Refused')"_s;
            refuse << u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "IF %1 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$"_s.arg(test)
                   << u"CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW EXECUTE "
                      "FUNCTION refuse()"_s.arg(refused == u"unit" ? u"units"_s : u"records"_s);
        }
        allow << (sqlite ? u"DROP TRIGGER refuse"_s
                         : u"DROP TRIGGER refuse ON %1"_s.arg(refused == u"unit" ? u"units"_s
                                                                                 : u"records"_s));
        const QString e = runSql(url, refuse);
        QVERIFY2(e.isEmpty(), qPrintable(e));

        UnitImage odd = plant();
        odd.blocks[0].name = u"Refused"_s;
        QTemporaryDir images;
        ArchiveRecorder recorder(ArchiveLocation::parse(url));
        QSignalSpy changes(&recorder, &ArchiveRecorder::availabilityChanged);
        QVERIFY(QTest::qWaitFor([&] { return !recorder.probing(); }, 30000));
        downloadInto(recorder, writeImage(images, odd, u"refused.json"_s));
        downloadInto(recorder, image(u"plant.json"_s));
        const qint64 all = 76 + 16;
        QTRY_COMPARE(unitRecords(url).value(plant().blocks[0].name), all);
        QCOMPARE(recorder.pending(), all); // the refused unit's
        QCOMPARE(recorder.available(), false);
        QVERIFY2(recorder.lastError().contains(u"refused"_s), qPrintable(recorder.lastError()));
        QCOMPARE(unitRecords(url).value(u"Refused"_s), qint64(0));
        QVERIFY(recorder.connected()); // a refusal is no reason to drop a server's connection

        const QString back = runSql(url, allow);
        QVERIFY2(back.isEmpty(), qPrintable(back));
        recorder.retryNow();
        QTRY_COMPARE(recorder.pending(), 0);
        QVERIFY(recorder.available());
        QCOMPARE(unitRecords(url),
                 (QMap<QString, qint64>{{u"Refused"_s, all}, {plant().blocks[0].name, all}}));
        QCOMPARE(changes.size(), 2);
    }

    // The archive file deleted or replaced under a core that polls: the polled records go to
    // the file now at the path (a new archive where there was none), never to the file that
    // lost its name; the recorder says so once.
    void fileDeletedOrReplaced_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("records"); // in the file at the path after two polled trips
        const int all = 76 + 16;
        QTest::newRow("deleted") << u"deleted"_s << 2;
        QTest::newRow("deleted with its journal files") << u"deleted all"_s << 2;
        QTest::newRow("moved away") << u"moved"_s << 2;
        QTest::newRow("replaced by another archive") << u"replaced"_s << 2;
        QTest::newRow("replaced by a backup of itself") << u"backup"_s << all + 2;
    }
    void fileDeletedOrReplaced()
    {
        QFETCH(QString, fault);
        QFETCH(int, records);
        const QString path = newArchive();
        ArchiveRig r(image(u"plant.json"_s), path);
        QSignalSpy reopened(&r.recorder, &ArchiveRecorder::reopened);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(count(path), qint64(76 + 16));

        const QString other = m_dir.filePath(u"other%1.sqlite"_s.arg(m_n));
        if (fault == u"replaced") {
            Archive a(ArchiveLocation::parse(other));
            QVERIFY(a.open());
        } else if (fault == u"backup") {
            const QString e = runSql(path, {u"VACUUM INTO '%1'"_s.arg(other)});
            QVERIFY2(e.isEmpty(), qPrintable(e));
        }
        if (fault == u"moved") {
            QCOMPARE(std::rename(QFile::encodeName(path).constData(),
                                 QFile::encodeName(other).constData()),
                     0);
        } else if (fault.startsWith(u"deleted")) {
            QVERIFY(QFile::remove(path));
            if (fault == u"deleted all")
                for (const char* end : {"-wal", "-shm"})
                    QFile::remove(path + QLatin1String(end));
        } else {
            QCOMPARE(std::rename(QFile::encodeName(other).constData(),
                                 QFile::encodeName(path).constData()),
                     0);
        }

        r.core->PollIntervalMs = 600000;
        for (int i = 0; i < 2; ++i) { // the second write finds the file it opened
            r.unit()->addTrip(laterTrip(i));
            pollNow(*r.core);
            QTRY_COMPARE(r.core->Store.TripCount, 77 + i);
            QTRY_VERIFY(r.core->MonitoringTimer.isActive() && !r.core->Poller.commandOut);
        }
        QCOMPARE(reopened.size(), 1);
        QVERIFY2(r.recorder.available(), qPrintable(r.recorder.lastError()));
        QCOMPARE(count(path), qint64(records));
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(a.open());
        QCOMPARE(a.units().size(), 1);
        if (fault == u"moved") // the moved file keeps what was written to it, log included
            QCOMPARE(count(other), qint64(76 + 16));
    }

    // Two programs make the schema of a new server database at once (both found it missing
    // before either had made it): no server notice reaches their stderr, with the archive's
    // options or with options of the URL's own.
    void noServerNotices_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("the archive's options") << QString();
        QTest::newRow("the URL's own options")
            << u"options=%27-c%20statement_timeout%3D10000%27&"_s;
    }
    void noServerNotices()
    {
        QFETCH(QString, options);
        const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");
        if (!QFile::exists(readPath))
            QSKIP("lvu-read is not built");
        const QString url = newArchive(u"postgresql"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        // The lock that makes the schema one program at a time, held here until both wait.
        const QString holder = u"lock-holder"_s;
        auto waiting = [&] {
            QSqlQuery q(QSqlDatabase::database(holder));
            if (!q.exec(u"SELECT count(DISTINCT a.application_name) FROM pg_locks l JOIN "
                        "pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' "
                        "AND NOT l.granted"_s) ||
                !q.next())
                return -1;
            return q.value(0).toInt();
        };
        {
            const ArchiveLocation l = ArchiveLocation::parse(url);
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, holder);
            db.setHostName(l.host);
            db.setPort(l.port);
            db.setUserName(l.user);
            db.setDatabaseName(l.database);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"SELECT pg_advisory_lock(7161842)"_s));
        }
        auto closeHolder = qScopeGuard([&] { QSqlDatabase::removeDatabase(holder); });
        QProcess reads[2];
        for (int i = 0; i < 2; ++i)
            reads[i].start(readPath, {u"--port"_s, u"DEMO"_s, u"--quiet"_s, u"--archive"_s,
                                      url + u"?"_s + options + u"application_name=r%1"_s.arg(i),
                                      u"--trips"_s, m_dir.filePath(u"nt%1.csv"_s.arg(i)),
                                      u"--faults"_s, m_dir.filePath(u"nf%1.csv"_s.arg(i))});
        QTRY_COMPARE_WITH_TIMEOUT(waiting(), 2, 30000);
        {
            QSqlQuery q(QSqlDatabase::database(holder));
            QVERIFY(q.exec(u"SELECT pg_advisory_unlock(7161842)"_s));
        }
        for (QProcess& read : reads) {
            QVERIFY(read.waitForFinished(60000));
            const QByteArray err = read.readAllStandardError();
            QVERIFY2(read.exitCode() == 0, err.constData());
            QVERIFY2(err.isEmpty(), err.constData());
        }
        QCOMPARE(count(url), qint64(76 + 16));
    }

    // Every row that appears, downloaded or polled, has its record in the archive already.
    void writtenBeforeRowAppears()
    {
        const QString path = newArchive();
        ArchiveRig r(image(u"plant.json"_s), path);
        Archive reader(ArchiveLocation::parse(path));
        int checked = 0, missing = 0;
        auto check = [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                if (r.core->TripTable.rows()[size_t(row)][0].trimmed().isEmpty())
                    continue;
                if (!reader.isOpen() && !reader.open())
                    ++missing;
                else if (reader.recordCount() < 1 + row) // grid row row + 1 is record row
                    ++missing;
                ++checked;
            }
        };
        connect(&r.core->TripTable, &QAbstractItemModel::dataChanged, this, check);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(checked, 76);
        // Polling: three new trips, each row checked as it appears.
        r.core->PollIntervalMs = 600000;
        for (int i = 0; i < 3; ++i)
            r.unit()->addTrip(laterTrip(i));
        pollNow(*r.core);
        QTRY_COMPARE(r.core->Store.TripCount, 79);
        QTRY_VERIFY(r.core->MonitoringTimer.isActive());
        QCOMPARE(checked, 79);
        QCOMPARE(missing, 0);
        QCOMPARE(count(path), qint64(76 + 16 + 3));
    }

    // A locked archive or one that cannot be created never stops a download: the rows
    // appear, the recorder reports the archive unavailable, and once it is back the waiting
    // records are written with the next one.
    // Beyond the records kept, the oldest are dropped: counted, and told once when they start
    // to go and again with their count once the archive took the rest.
    void unavailable_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("kept");
        QTest::newRow("locked by another program") << u"locked"_s << 0;
        QTest::newRow("cannot be created") << u"uncreatable"_s << 0;
        QTest::newRow("locked, more waiting than kept") << u"locked"_s << 40;
    }
    void unavailable()
    {
        QFETCH(QString, fault);
        QFETCH(int, kept);
        QString path = newArchive();
        std::unique_ptr<Archive> first;
        QSqlDatabase locker;
        const QString lockName = u"locker%1"_s.arg(m_n);
        if (fault == u"locked") {
            first = std::make_unique<Archive>(ArchiveLocation::parse(path));
            QVERIFY(first->open()); // the file exists with its schema
            first->close();
            locker = QSqlDatabase::addDatabase(u"QSQLITE"_s, lockName);
            locker.setDatabaseName(path);
            QVERIFY(locker.open());
            QSqlQuery q(locker);
            QVERIFY2(q.exec(u"BEGIN EXCLUSIVE"_s), qPrintable(q.lastError().text()));
        } else {
            QFile blocker(m_dir.filePath(u"plain-file"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = blocker.fileName() + u"/archive.sqlite"_s; // a folder that is a file
        }
        ArchiveRig r(image(u"plant.json"_s), path);
        QSignalSpy changes(&r.recorder, &ArchiveRecorder::availabilityChanged);
        QSignalSpy dropping(&r.recorder, &ArchiveRecorder::dropping);
        QSignalSpy dropped(&r.recorder, &ArchiveRecorder::droppedWhileWaiting);
        if (kept > 0)
            r.recorder.setMaxPending(kept);
        const int waiting = kept > 0 ? kept : 76 + 16;
        r.recorder.setRetryInterval(600000); // no second try during the download
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(int(r.tripRows().size()), 76);
        QCOMPARE(int(r.faultRows().size()), 16);
        QCOMPARE(r.recorder.available(), false);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toBool(), false);
        QCOMPARE(r.recorder.pending(), waiting);
        QCOMPARE(r.recorder.dropped(), qint64(76 + 16 - waiting));
        QCOMPARE(dropping.size(), kept > 0 ? 1 : 0);

        if (fault == u"locked") {
            {
                QSqlQuery q(locker);
                QVERIFY(q.exec(u"ROLLBACK"_s));
            }
            locker.close();
            locker = QSqlDatabase();
            QSqlDatabase::removeDatabase(lockName);
        } else {
            QVERIFY(QFile::remove(m_dir.filePath(u"plain-file"_s)));
        }
        // Back: the next polled record brings everything that waited.
        r.recorder.setRetryInterval(0);
        r.core->PollIntervalMs = 600000;
        r.unit()->addTrip(laterTrip(0));
        pollNow(*r.core);
        QTRY_COMPARE(r.core->Store.TripCount, 77);
        QCOMPARE(r.recorder.available(), true);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(r.recorder.pending(), 0);
        // Every record is either in the archive or counted as dropped (the polled one may
        // have pushed out one more, or come after the retry wrote what waited).
        QCOMPARE(r.recorder.dropped(), qint64(0));
        QCOMPARE(dropping.size(), kept > 0 ? 1 : 0);
        QCOMPARE(dropped.size(), kept > 0 ? 1 : 0);
        const qint64 lost = kept > 0 ? dropped[0][0].toLongLong() : 0;
        QVERIFY(lost >= 76 + 16 - waiting);
        QCOMPARE(count(path) + lost, qint64(76 + 16 + 1));
    }

    // Fewer records kept waiting than a download hands over at once: while the archive takes
    // them, none is dropped.
    void keptFewerThanADownload()
    {
        const QString path = newArchive();
        ArchiveRig r(image(u"plant.json"_s), path);
        QSignalSpy dropping(&r.recorder, &ArchiveRecorder::dropping);
        r.recorder.setMaxPending(10);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(count(path), qint64(76 + 16));
        QCOMPARE(dropping.size(), 0);
        QCOMPARE(r.recorder.dropped(), qint64(0));
    }

    // Two lvu-read processes read the same unit at once into one archive: every record once,
    // one unit.
    void concurrentWriters_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    void concurrentWriters()
    {
        QFETCH(QString, database);
        const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");
        if (!QFile::exists(readPath) || !QFile::exists(simPath))
            QSKIP("lvu-read and lvu-sim are not built");
        const QString url = newArchive(database);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        UnitImage img = plant();
        for (int i = 0; i < 300; ++i)
            img.trips << laterTrip(i);
        const QString imagePath = writeImage(m_dir, img, u"busy.json"_s);
        QProcess sims[2], reads[2];
        for (int i = 0; i < 2; ++i) {
            const QString where = startSim(sims[i], imagePath);
            QVERIFY(!where.isEmpty());
            reads[i].start(readPath, {u"--port"_s, where, u"--archive"_s, url, u"--trips"_s,
                                      m_dir.filePath(u"t%1.csv"_s.arg(i)), u"--faults"_s,
                                      m_dir.filePath(u"f%1.csv"_s.arg(i))});
        }
        for (int i = 0; i < 2; ++i) {
            QVERIFY(reads[i].waitForFinished(120000));
            QVERIFY2(reads[i].exitCode() == 0, reads[i].readAllStandardError().constData());
            stop(sims[i]);
        }
        QCOMPARE(count(url), qint64(76 + 300 + 16));
        Archive a(ArchiveLocation::parse(url));
        QVERIFY(a.open());
        QCOMPARE(a.units().size(), 1);
    }

    void locations_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("where"); // path, or host:port/database user options
        QTest::addColumn<bool>("hadPassword");
        QTest::addColumn<QString>("kept"); // the URL as kept
        QTest::newRow("default") << QString() << int(ArchiveLocation::SQLite)
                                 << ArchiveLocation::defaultPath() << false << QString();
        QTest::newRow("plain path") << u"/tmp/a.sqlite"_s << int(ArchiveLocation::SQLite)
                                    << u"/tmp/a.sqlite"_s << false << u"/tmp/a.sqlite"_s;
        QTest::newRow("sqlite url") << u"sqlite:///tmp/b.sqlite"_s << int(ArchiveLocation::SQLite)
                                    << u"/tmp/b.sqlite"_s << false << u"sqlite:///tmp/b.sqlite"_s;
        // The bounds a server gets unless its URL sets them.
        const QString bounds = u"keepalives=1;keepalives_idle=10;keepalives_interval=2;"
                               "keepalives_count=3;tcp_user_timeout=5000;"
                               "options='-c lock_timeout=5000 -c statement_timeout=10000 "
                               "-c client_min_messages=warning'"_s;
        QTest::newRow("postgresql")
            << u"postgresql://lvu@db.plant:6543/archive?sslmode=require"_s
            << int(ArchiveLocation::PostgreSQL)
            << u"db.plant:6543/archive lvu sslmode=require;connect_timeout=3;"_s + bounds << false
            << u"postgresql://lvu@db.plant:6543/archive?sslmode=require"_s;
        QTest::newRow("password in the URL")
            << u"postgresql://lvu:secret@db.plant/archive"_s << int(ArchiveLocation::PostgreSQL)
            << u"db.plant:5432/archive lvu connect_timeout=3;"_s + bounds << true
            << u"postgresql://lvu@db.plant/archive"_s;
        QTest::newRow("password as an option")
            << u"postgresql://lvu@db.plant/archive?password=secret&sslmode=disable"_s
            << int(ArchiveLocation::PostgreSQL)
            << u"db.plant:5432/archive lvu sslmode=disable;connect_timeout=3;"_s + bounds << true
            << u"postgresql://lvu@db.plant/archive?sslmode=disable"_s;
        QTest::newRow("bounds given in the URL")
            << u"postgresql://lvu@db.plant/archive?connect_timeout=10&keepalives=0"_s
            << int(ArchiveLocation::PostgreSQL)
            << u"db.plant:5432/archive lvu connect_timeout=10;keepalives=0;"
               "keepalives_idle=10;keepalives_interval=2;keepalives_count=3;"
               "tcp_user_timeout=5000;options='-c lock_timeout=5000 -c statement_timeout=10000 "
               "-c client_min_messages=warning'"_s
            << false << u"postgresql://lvu@db.plant/archive?connect_timeout=10&keepalives=0"_s;
        QTest::newRow("no host") << u"postgresql:///archive"_s << int(ArchiveLocation::Invalid)
                                 << QString() << false << QString();
    }
    void locations()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QFETCH(QString, where);
        QFETCH(bool, hadPassword);
        QFETCH(QString, kept);
        const ArchiveLocation l = ArchiveLocation::parse(url);
        QCOMPARE(int(l.kind), kind);
        if (kind == ArchiveLocation::SQLite)
            QCOMPARE(l.path, where);
        if (kind == ArchiveLocation::PostgreSQL)
            QCOMPARE(u"%1:%2/%3 %4 %5"_s.arg(l.host).arg(l.port).arg(l.database, l.user, l.options),
                     where);
        QCOMPARE(l.hadPassword, hadPassword);
        QCOMPARE(l.url, kept);
        QVERIFY(!l.url.contains(u"secret"_s));
    }

    // A database written by a later program is left alone, not rewritten.
    void newerSchemaRefused()
    {
        const QString path = newArchive();
        {
            Archive a(ArchiveLocation::parse(path));
            QVERIFY(a.open());
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"newer"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(
                u"UPDATE schema_version SET version = %1"_s.arg(Archive::SchemaVersion + 1)));
        }
        QSqlDatabase::removeDatabase(u"newer"_s);
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(!a.open());
        QVERIFY2(a.error().contains(u"newer"_s), qPrintable(a.error()));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
