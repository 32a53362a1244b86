// Schema version 2 from version 1: an archive of RECORDS records (default 1,000,000, ten units
// with the block table of sim/images/plant.json, nine trips to one fault, spread over 2024)
// written with the version-1 tables, then opened:
// how long the calling thread of the recorder is held (it leaves the migration to its worker),
// how long the migration takes, how long an open of the migrated archive takes, and the size
// of a record on disk before and after (SQLite: the file with its log, and after VACUUM, as
// the freed pages of the old table stay in the file; a server: the records table with its
// indexes).
//
//   bench_migrate [--archive URL] [RECORDS]      URL: an empty PostgreSQL database
#include "archive/Archive.h"
#include "archive/UnitConfig.h"
#include "bench/BenchImage.h"
#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{
// Adds up the database file and its -wal and -shm companions. QFileInfo::size() gives 0 for a file
// that does not exist, so an archive with no write-ahead log counts only its main file.
qint64 diskSize(const QString& path)
{
    qint64 n = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        n += QFileInfo(path + QLatin1String(suffix)).size();
    return n;
}

// A Qt SQL connection opened directly on the archive's database, beside the Archive class. Every
// instance registers under the one name "bench-direct", so instances are used one at a time: each
// is destroyed, and its connection removed, before the next one is made.
struct Connection {
    QString name = QStringLiteral("bench-direct");
    explicit Connection(const ArchiveLocation& l)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            l.kind == ArchiveLocation::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
            name);
        if (l.kind == ArchiveLocation::SQLite) {
            db.setDatabaseName(l.path);
        } else {
            db.setHostName(l.host);
            db.setPort(l.port);
            db.setUserName(l.user);
            db.setDatabaseName(l.database);
        }
        // A failed open shows up later: run prints the statement with its error, and number
        // returns -1.
        db.open();
    }
    ~Connection() { QSqlDatabase::removeDatabase(name); }
    // Passing false fetches the registered connection without opening it again.
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    bool run(const QString& sql)
    {
        QSqlQuery q(db());
        if (q.exec(sql))
            return true;
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    // Gives the first column of the first row as a 64-bit integer, or -1 when the statement fails
    // or returns no row.
    qint64 number(const QString& sql)
    {
        QSqlQuery q(db());
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }
};

// The tables of version 1, filled.
bool writeVersion1(const ArchiveLocation& l, const LogStore& blocks, int entries, long total)
{
    // Column types follow the backend: BLOB and INTEGER for SQLite, BYTEA and BIGINT for
    // PostgreSQL. On an empty database both the INTEGER PRIMARY KEY and the BIGSERIAL number the
    // ten units 1 to 10, which the records' unit_id of u + 1 relies on.
    const bool sqlite = l.kind == ArchiveLocation::SQLite;
    Connection c(l);
    const QString blob = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    const QString bigint = sqlite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT");
    const QStringList ddl{
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version VALUES (1)"),
        QStringLiteral("CREATE TABLE units (id %1, fingerprint TEXT NOT NULL UNIQUE, config %2 "
                       "NOT NULL, name TEXT NOT NULL, first_read %3 NOT NULL, last_read %3 NOT "
                       "NULL)")
            .arg(sqlite ? QStringLiteral("INTEGER PRIMARY KEY")
                        : QStringLiteral("BIGSERIAL PRIMARY KEY"),
                 blob, bigint),
        QStringLiteral("CREATE TABLE records (unit_id %1 NOT NULL REFERENCES units (id), log "
                       "INTEGER NOT NULL, raw %2 NOT NULL, occurrence INTEGER NOT NULL, "
                       "event_time %1 NOT NULL, position INTEGER NOT NULL, read_at %1 NOT NULL, "
                       "PRIMARY KEY (unit_id, log, raw, occurrence))%3")
            .arg(bigint, blob, sqlite ? QStringLiteral(" WITHOUT ROWID") : QString()),
        QStringLiteral("CREATE INDEX records_by_time ON records (unit_id, log, event_time)"),
    };
    // WAL mode is set before any table exists, so the writes go through the log that diskSize
    // counts.
    if (sqlite && !c.run(QStringLiteral("PRAGMA journal_mode=WAL")))
        return false;
    for (const QString& sql : ddl)
        if (!c.run(sql))
            return false;
    const int units = 10;
    // Works on a copy, so renaming block 0 for each unit leaves the caller's table untouched and
    // gives each unit its own config and name.
    auto store = std::make_unique<LogStore>(blocks);
    QSqlQuery q(c.db());
    c.db().transaction();
    for (int u = 0; u < units; ++u) {
        store->Blocks[0].Name = "bench unit " + QByteArray::number(u);
        const QByteArray config = UnitConfig::fromStore(*store, entries);
        q.prepare(QStringLiteral("INSERT INTO units (fingerprint, config, name, first_read, "
                                 "last_read) VALUES (?, ?, ?, 0, 0)"));
        q.addBindValue(QString::fromLatin1(UnitConfig::fingerprint(config)));
        q.addBindValue(config);
        q.addBindValue(UnitConfig::firstBlockName(config));
        if (!q.exec())
            return false;
    }
    // Each INSERT carries 100 rows. A row has seven columns but only six placeholders, because
    // occurrence is the literal 1.
    constexpr int Rows = 100;
    QStringList rows;
    for (int i = 0; i < Rows; ++i)
        rows << QStringLiteral("(?, ?, ?, 1, ?, ?, ?)");
    if (!q.prepare(QStringLiteral("INSERT INTO records VALUES ") + rows.join(QLatin1Char(','))))
        return false;
    // Spreads one unit's records evenly over the 366 days of 2024. For example, 1,000,000 records
    // give 100,000 a unit, and 31,622,400 s / 100,000 gives a step of 316 s. Both clamps keep the
    // step at least 1 s and avoid a division by zero when a unit has no records.
    const long perUnit = total / units;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    const qint64 step = std::max<qint64>(1, 366LL * 86400 / std::max<long>(1, perUnit));
    // Block numbers of the table's heads, for records of known blocks.
    std::vector<int> numbers;
    // Only head blocks are taken, so that every record names a block that starts an entry of the
    // table.
    for (int e = 0; e < entries; ++e)
        if (blocks.Blocks[size_t(e)].Type != ContinuationType)
            numbers.push_back(blocks.Blocks[size_t(e)].Number);
    int n = 0;
    for (int u = 0; u < units; ++u) {
        for (long i = 0; i < perUnit; ++i) {
            const QDateTime when = start.addSecs(i * step);
            const QDate d = when.date();
            const QTime t = when.time();
            // Seconds, minute, hour, day, month and year since 2000 form the record's last six
            // bytes and its event key.
            const uint8_t time[6] = {uint8_t(t.second()), uint8_t(t.minute()),
                                     uint8_t(t.hour()),   uint8_t(d.day()),
                                     uint8_t(d.month()),  uint8_t(d.year() - 2000)};
            // Nine records in ten are trips (i % 10 from 0 to 8). The tenth is a fault with code
            // bytes 0x01, 0xFF.
            const bool trip = i % 10 != 9;
            QByteArray raw(trip ? UnitMap::TripBytes : UnitMap::FaultBytes, '\0');
            raw[0] = char(numbers[size_t(i) % numbers.size()]);
            if (trip) {
                raw[2] = char(2 + i % 8); // inputs and the first outputs
                raw[3] = char(i % 2);     // RUN, STOP
            } else {
                raw[2] = char(0x01);
                raw[3] = char(0xFF); // connection lost
            }
            std::copy_n(reinterpret_cast<const char*>(time), 6, raw.data() + raw.size() - 6);
            // Row n of the batch uses bind positions 6n to 6n + 5. For example, row 3 uses
            // positions 18 to 23.
            const int base = n * 6;
            q.bindValue(base, u + 1);
            q.bindValue(base + 1, trip ? UnitMap::TripLog : UnitMap::FaultLog);
            q.bindValue(base + 2, raw);
            q.bindValue(base + 3, Archive::eventKey(time));
            q.bindValue(base + 4, int(i % 1600));
            q.bindValue(base + 5, when.toSecsSinceEpoch());
            // The statement runs only once all 100 rows are bound. Rows bound after the last full
            // batch never run, which is why main rounds RECORDS down to thousands.
            if (++n == Rows) {
                if (!q.exec()) {
                    std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                    return false;
                }
                n = 0;
            }
        }
    }
    // Releases the prepared statement before the transaction commits.
    q.finish();
    return c.db().commit(); // RECORDS a multiple of 1,000 fills the last statement
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_migrate"));
    QStringList args = app.arguments().mid(1);
    QString url;
    // --archive is recognised only as the first argument.
    if (args.size() >= 2 && args[0] == QLatin1String("--archive")) {
        url = args[1];
        args = args.mid(2);
    }
    // Rounds down to whole thousands, so that each of the ten units gets a multiple of 100 records
    // and every batch is full. For example, 1,234,567 becomes 1,234,000.
    const long total = (args.isEmpty() ? 1000000 : args[0].toLong()) / 1000 * 1000;
    QTemporaryDir dir;
    // With no URL, the archive is a SQLite file in the temporary directory, which is deleted when
    // dir goes out of scope.
    const bool sqlite = url.isEmpty();
    const QString path = dir.filePath(QStringLiteral("v1.sqlite"));
    if (sqlite)
        url = path;
    const ArchiveLocation where = ArchiveLocation::parse(url);

    QString error;
    const auto img =
        UnitImage::load(QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json"), &error);
    if (!img) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto blocks = std::make_unique<LogStore>();
    const int entries = fillBlocks(*blocks, *img);

    QElapsedTimer t;
    t.start();
    if (!writeVersion1(where, *blocks, entries, total))
        return 1;
    std::printf("version-1 archive of %ld records (10 units) written in %.1f s\n", total,
                double(t.elapsed()) / 1000);
    // PostgreSQL only. pg_total_relation_size counts the table together with its indexes and TOAST
    // data, and -1 means the query failed.
    const auto recordsSize = [&](const char* table) {
        Connection c(where);
        return c.number(
            QStringLiteral("SELECT pg_total_relation_size('%1')").arg(QLatin1String(table)));
    };
    if (sqlite) {
        const qint64 before = diskSize(path);
        std::printf("version 1 on disk: %.1f MB (%.0f bytes a record)\n", double(before) / 1e6,
                    double(before) / double(total));
    } else {
        const qint64 before = recordsSize("public.records");
        std::printf("version 1 records table with indexes: %.1f MB (%.0f bytes a record)\n",
                    double(before) / 1e6, double(before) / double(total));
    }

    {
        // With migration disallowed, the timed open shows how long the caller is held. The report
        // shows "opened", the migration handed over, or the error text.
        Archive a(where); // as the recorder opens it: the migration is the worker's
        a.setMigrationAllowed(false);
        t.restart();
        const bool opened = a.open();
        std::printf("open on the recorder's thread: %.1f ms (%s)\n", double(t.nsecsElapsed()) / 1e6,
                    opened             ? "opened"
                    : a.migrationDue() ? "migration left to the worker"
                                       : qPrintable(a.error()));
    }
    {
        // This second Archive does not call setMigrationAllowed(false), and its open is timed as
        // the migration.
        Archive a(where);
        t.restart();
        if (!a.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(a.error()));
            return 1;
        }
        // elapsed() gives whole seconds; nsecsElapsed() gives the per-record figure. For example,
        // 20 s for 1,000,000 records prints 20.0 us a record.
        std::printf("migration to version %d: %.1f s (%.1f us a record)\n", a.schemaVersion(),
                    double(t.elapsed()) / 1000, double(t.nsecsElapsed()) / 1e3 / double(total));
        // The migration must keep every record. Any other count ends the bench with an error.
        if (a.recordCount() != total) {
            std::fprintf(stderr, "%lld records after the migration\n", a.recordCount());
            return 1;
        }
    }
    {
        Connection c(where);
        const QString records =
            sqlite ? QStringLiteral("records") : where.schema + QStringLiteral(".records");
        // SQLite's length() counts the characters of a text, so the cast to BLOB is needed to
        // count bytes. PostgreSQL's octet_length counts bytes directly.
        const QString bytes = sqlite ? QStringLiteral("length(CAST(%1 AS BLOB))")
                                     : QStringLiteral("octet_length(%1)");
        std::printf("decoded texts: %lld + %lld bytes a record (Russian + English)\n",
                    c.number(QStringLiteral("SELECT avg(%1) FROM %2")
                                 .arg(bytes.arg(QStringLiteral("text_ru")), records)),
                    c.number(QStringLiteral("SELECT avg(%1) FROM %2")
                                 .arg(bytes.arg(QStringLiteral("text_en")), records)));
    }
    // Three opens in a row show what an open costs once no migration is left.
    for (int run = 0; run < 3; ++run) {
        Archive a(where);
        t.restart();
        a.open();
        std::printf("open of the migrated archive: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
    }
    // The first size still holds the pages freed from the version-1 table. VACUUM rebuilds the
    // file through the log, and the TRUNCATE checkpoint copies that log into the main file and
    // empties it, so diskSize then measures the compacted database alone.
    if (sqlite) {
        const qint64 after = diskSize(path);
        std::printf("version 2 on disk: %.1f MB (%.0f bytes a record)\n", double(after) / 1e6,
                    double(after) / double(total));
        Connection c(where);
        c.run(QStringLiteral("VACUUM"));
        c.run(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const qint64 vacuumed = diskSize(path);
        std::printf("version 2 after VACUUM: %.1f MB (%.0f bytes a record)\n",
                    double(vacuumed) / 1e6, double(vacuumed) / double(total));
    } else {
        // The migrated table is qualified by the location's schema, while the version-1 table was
        // measured in public.
        const qint64 after = recordsSize(qPrintable(where.schema + QStringLiteral(".records")));
        std::printf("version 2 records table with indexes: %.1f MB (%.0f bytes a record)\n",
                    double(after) / 1e6, double(after) / double(total));
    }
    return 0;
}
