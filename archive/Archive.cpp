#include "archive/Archive.h"

#include "archive/UnitConfig.h"
#include "unit/LogStore.h"
#include "unit/RecordText.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
QAtomicInt g_connections;

// A failure that is about the data given, not about reaching the database: SQLite's
// SQLITE_TOOBIG, SQLITE_CONSTRAINT (triggers' RAISE included) and SQLITE_MISMATCH (extended
// codes keep the primary one in their low byte); PostgreSQL's SQLSTATE classes 22 (data
// exception, such as a character the encoding cannot hold) and 23 (integrity constraint),
// and P0001 (raised by a trigger or function).
bool refusal(ArchiveLocation::Kind kind, const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    if (kind == ArchiveLocation::SQLite) {
        bool ok = false;
        const int primary = code.toInt(&ok) & 0xFF;
        return ok && (primary == 18 || primary == 19 || primary == 20);
    }
    return code.startsWith(QLatin1String("22")) || code.startsWith(QLatin1String("23")) ||
           code == QLatin1String("P0001");
}

// The schema, step by step: step k brings version k - 1 to version k. Types differ only in
// name between the two databases.
struct Dialect {
    QString blob, bigint, serialKey, withoutRowid, timestamp;
};
const Dialect SQLiteDialect{QStringLiteral("BLOB"), QStringLiteral("INTEGER"),
                            QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral(" WITHOUT ROWID"),
                            QStringLiteral("TEXT")};
const Dialect PostgresDialect{QStringLiteral("BYTEA"), QStringLiteral("BIGINT"),
                              QStringLiteral("BIGSERIAL PRIMARY KEY"), QString(),
                              QStringLiteral("TIMESTAMP")};

QStringList schemaStep(int version, const Dialect& d)
{
    switch (version) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE units ("
                           "id %1, fingerprint TEXT NOT NULL UNIQUE, config %2 NOT NULL, "
                           "name TEXT NOT NULL, first_read %3 NOT NULL, last_read %3 NOT NULL)")
                .arg(d.serialKey, d.blob, d.bigint),
            // The identity of a record is its primary key.
            QStringLiteral("CREATE TABLE records ("
                           "unit_id %1 NOT NULL REFERENCES units (id), log INTEGER NOT NULL, "
                           "raw %2 NOT NULL, occurrence INTEGER NOT NULL, "
                           "event_time %1 NOT NULL, position INTEGER NOT NULL, "
                           "read_at %1 NOT NULL, "
                           "PRIMARY KEY (unit_id, log, raw, occurrence))%3")
                .arg(d.bigint, d.blob, d.withoutRowid),
            QStringLiteral("CREATE INDEX records_by_time ON records (unit_id, log, event_time)"),
        };
    case 2: // the records table itself is rebuilt by Archive::rebuildRecords()
        return {
            QStringLiteral("ALTER TABLE units ADD COLUMN alias TEXT"),
            QStringLiteral("CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        };
    default:
        return {};
    }
}
// The records table of version 2 (also when it is rebuilt to decode its records again), its
// indexes and the view for people and tools that read the archive directly.
QString recordsTable(const Dialect& d)
{
    return QStringLiteral(
               "CREATE TABLE records ("
               "unit_id %1 NOT NULL REFERENCES units (id), "
               "log INTEGER NOT NULL CHECK (log IN (0, 1)), "
               "raw %2 NOT NULL, occurrence INTEGER NOT NULL, "
               "event_time %1 NOT NULL, occurred_at %4, "
               "kind TEXT CHECK (kind IN ('RUN', 'STOP')), block INTEGER, signal INTEGER, "
               "text_ru TEXT, text_en TEXT, "
               "position INTEGER NOT NULL, read_at %1 NOT NULL, "
               "read_host TEXT, read_user TEXT, read_program TEXT, "
               "PRIMARY KEY (unit_id, log, raw, occurrence))%3")
        .arg(d.bigint, d.blob, d.withoutRowid, d.timestamp);
}
// The collectors' own rows (see CollectorState.h): a table of version 2 made when it is
// missing, which programs that do not know it leave alone.
QString collectorsTable(const Dialect& d)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS collectors ("
                          "name TEXT NOT NULL PRIMARY KEY CHECK (name <> ''), "
                          "unit_id %1 REFERENCES units (id), state TEXT NOT NULL, "
                          "since %1 NOT NULL, last_poll %1, last_error TEXT, "
                          "records_today %1 NOT NULL CHECK (records_today >= 0), "
                          "host TEXT NOT NULL, updated_at %1 NOT NULL, "
                          "interval_s INTEGER NOT NULL CHECK (interval_s > 0))")
        .arg(d.bigint);
}
const char* const CollectorColumns = "name, unit_id, state, since, last_poll, last_error, "
                                     "records_today, host, updated_at, interval_s";
const char* const RecordsAfter[] = {
    "CREATE INDEX records_by_time ON records (unit_id, log, event_time)",
    "CREATE INDEX records_by_moment ON records (occurred_at)",
    "CREATE INDEX records_by_unit_time ON records (unit_id, event_time)",
    "CREATE INDEX records_by_event_time ON records (event_time)",
    "CREATE VIEW events AS SELECT r.unit_id, u.name AS unit_name, "
    "CASE r.log WHEN 1 THEN 'trips' ELSE 'faults' END AS log, r.occurred_at AS time, "
    "r.kind, r.block, r.signal, r.text_ru, r.text_en "
    "FROM records r JOIN units u ON u.id = r.unit_id",
};
// The columns of a record in version 2, in the order of recordsTable().
const char* const RecordColumns = "unit_id, log, raw, occurrence, event_time, occurred_at, kind, "
                                  "block, signal, text_ru, text_en, position, read_at, "
                                  "read_host, read_user, read_program";
constexpr int RecordColumnCount = 16;

// The comments of the tables, the view and their columns on a server.
const std::pair<const char*, const char*> Comments[] = {
    {"TABLE schema_version", "The version of the archive's tables (one row)."},
    {"COLUMN schema_version.version", "2: units, records, meta and the view events."},
    {"TABLE meta", "Facts about the archive: name = 'decoder', the version of the decoding "
                   "that filled the decoded columns of records."},
    {"COLUMN meta.name", "What the row tells."},
    {"COLUMN meta.value", "Its value."},
    {"TABLE units", "A control unit, recognised by the configuration its records were read "
                    "with."},
    {"COLUMN units.id", "The unit's number in this archive."},
    {"COLUMN units.fingerprint", "SHA-256 of config, lowercase hexadecimal."},
    {"COLUMN units.config", "The block table the records were read with (numbers, types, block "
                            "and signal names as the unit's raw bytes)."},
    {"COLUMN units.name", "The first block's name; empty when there is none."},
    {"COLUMN units.first_read", "When the unit was first read, seconds since 1970 (UTC)."},
    {"COLUMN units.last_read", "When the unit was last read, seconds since 1970 (UTC)."},
    {"COLUMN units.alias", "A name users gave the unit; NULL when none."},
    {"TABLE records", "Every trip and fault record read from a unit, once."},
    {"COLUMN records.unit_id", "The unit (units.id)."},
    {"COLUMN records.log", "1 trips, 0 faults."},
    {"COLUMN records.raw", "The 12-byte trip or 18-byte fault record as received."},
    {"COLUMN records.occurrence",
     "1 for the first record with these bytes in one download, 2 for the second, ..."},
    {"COLUMN records.event_time", "The record's own time as the number YYYYMMDDhhmmss (also "
                                  "for dates the unit got wrong)."},
    {"COLUMN records.occurred_at", "The record's own time (the unit's clock); NULL when the "
                                   "unit gave an impossible date or time."},
    {"COLUMN records.kind", "Trips: RUN or STOP; NULL for faults."},
    {"COLUMN records.block", "The block number of the record."},
    {"COLUMN records.signal", "Trips: the signal number; NULL for faults."},
    {"COLUMN records.text_ru", "The event text in Russian, as the tables show it; NULL for a "
                               "trip of a block the unit's configuration does not hold."},
    {"COLUMN records.text_en", "The event text in English, as the tables show it; NULL for a "
                               "trip of a block the unit's configuration does not hold."},
    {"COLUMN records.position", "The record's index in the unit's log when it was read."},
    {"COLUMN records.read_at", "When it was first read, seconds since 1970 (UTC)."},
    {"COLUMN records.read_host", "The computer that first read it; NULL before version 2."},
    {"COLUMN records.read_user", "The login name that first read it; NULL before version 2."},
    {"COLUMN records.read_program", "The program that first read it (lvu, lvu-read, ...); "
                                    "NULL before version 2."},
    {"VIEW events", "Every record with its unit, decoded, for people and tools."},
    {"COLUMN events.unit_id", "The unit (units.id)."},
    {"COLUMN events.unit_name", "The unit's first block's name."},
    {"COLUMN events.log", "trips or faults."},
    {"COLUMN events.time", "The record's own time; NULL for an impossible date."},
    {"COLUMN events.kind", "Trips: RUN or STOP; NULL for faults."},
    {"COLUMN events.block", "The block number."},
    {"COLUMN events.signal", "Trips: the signal number; NULL for faults."},
    {"COLUMN events.text_ru", "The event text in Russian."},
    {"COLUMN events.text_en", "The event text in English."},
};
const std::pair<const char*, const char*> CollectorComments[] = {
    {"TABLE collectors", "The collectors that poll a unit around the clock (lvu-read "
                         "--follow), one row each, as each last reported itself."},
    {"COLUMN collectors.name", "The unit's name in the collector's configuration (its service "
                               "instance)."},
    {"COLUMN collectors.unit_id", "The unit it polls (units.id); NULL until a download "
                                  "registered the unit."},
    {"COLUMN collectors.state", "starting, polling, unit lost, other unit or archive waiting."},
    {"COLUMN collectors.since", "When the state began, seconds since 1970 (UTC)."},
    {"COLUMN collectors.last_poll", "The last successful poll, seconds since 1970 (UTC); NULL "
                                    "before the first."},
    {"COLUMN collectors.last_error", "The last failure as the collector said it; NULL when "
                                     "none."},
    {"COLUMN collectors.records_today", "Records archived since the collector's midnight."},
    {"COLUMN collectors.host", "The computer the collector runs on."},
    {"COLUMN collectors.updated_at", "When the collector last wrote the row, seconds since 1970 "
                                     "(UTC)."},
    {"COLUMN collectors.interval_s", "The collector writes its row at least this often, in "
                                     "seconds; a row older than three intervals is a "
                                     "silent collector's."},
};

// The decoded columns of a record (occurred_at .. text_en), NULL where they do not apply.
struct Decoded {
    QVariant time, kind, block, signal, ru, en;
};

QString cleanText(QString t)
{
    t.replace(QChar(0), QLatin1Char(' ')); // a server's text cannot hold NUL
    return t;
}

Decoded decodeRecord(int log, const QByteArray& raw, const LogStore& blocks)
{
    Decoded d;
    const QVariant nullText(QMetaType::fromType<QString>());
    const QVariant nullInt(QMetaType::fromType<int>());
    d.time = d.kind = d.ru = d.en = nullText;
    d.block = d.signal = nullInt;
    const bool trip = log == UnitMap::TripLog;
    if (raw.size() != (trip ? UnitMap::TripBytes : UnitMap::FaultBytes))
        return d;
    const auto* t = reinterpret_cast<const uint8_t*>(raw.constData()) + raw.size() - 6;
    const QDate date(2000 + t[Year], t[Month], t[Day]);
    const QTime time(t[Hour], t[Minute], t[Second]);
    if (date.isValid() && time.isValid())
        d.time = QDateTime(date, time).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (trip) {
        TripRecord r;
        std::copy_n(raw.constData(), UnitMap::TripBytes, reinterpret_cast<char*>(r.bytes.data()));
        d.kind = QString::fromLatin1((r.Flags() & 1) ? "RUN" : "STOP");
        d.block = int(r.Block());
        d.signal = int(r.Signal());
        const auto ru = RecordText::decodeTrip(r, blocks, 0);
        const auto en = RecordText::decodeTrip(r, blocks, 1);
        if (ru && en) {
            d.ru = cleanText((*ru)[2]);
            d.en = cleanText((*en)[2]);
        }
    } else {
        FaultRecord r;
        std::copy_n(raw.constData(), UnitMap::FaultBytes, reinterpret_cast<char*>(r.bytes.data()));
        d.block = int(r.Block());
        d.ru = cleanText(RecordText::decodeFault(r, blocks, 0)[2]);
        d.en = cleanText(RecordText::decodeFault(r, blocks, 1)[2]);
    }
    return d;
}

} // namespace

QString Archive::loginName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
#ifdef Q_OS_UNIX
    if (name.isEmpty())
        if (const passwd* pw = ::getpwuid(::geteuid()))
            name = QString::fromLocal8Bit(pw->pw_name);
#endif
    return name;
}

namespace
{
// The placeholders of n rows of a record insert.
QString recordRows(int n)
{
    QString row = QStringLiteral("(?");
    for (int i = 1; i < RecordColumnCount; ++i)
        row += QStringLiteral(", ?");
    row += QLatin1Char(')');
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << row;
    return rows.join(QStringLiteral(", "));
}

// libpq options added to a server's URL unless it gives them.
const std::pair<const char*, const char*> PostgresDefaults[] = {
    {"connect_timeout", "3"},
    {"keepalives", "1"},
    {"keepalives_idle", "10"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "3"},
    {"tcp_user_timeout", "5000"},
    // A server that is up but slow, or a row another program's unfinished transaction holds,
    // ends a statement with an error instead of holding the writer. The server's notices
    // (such as a table that exists already when two programs create the schema at once)
    // are not sent: libpq would print them on the program's stderr.
    {"options", "'-c lock_timeout=5000 -c statement_timeout=10000 "
                "-c client_min_messages=warning'"},
};
} // namespace

// ---- Location -------------------------------------------------------------------------------

QString ArchiveLocation::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/TAVIN/LVU/archive.sqlite");
}

ArchiveLocation ArchiveLocation::parse(const QString& text)
{
    ArchiveLocation l;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        l.kind = SQLite;
        l.path = defaultPath();
        return l;
    }
    if (t.startsWith(QLatin1String("postgresql://")) ||
        t.startsWith(QLatin1String("postgres://"))) {
        QUrl u(t, QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty())
            return l;
        l.hadPassword = !u.password().isEmpty();
        u.setPassword(QString());
        l.kind = PostgreSQL;
        l.host = u.host();
        l.port = u.port(5432);
        l.user = u.userName();
        l.database = u.path().mid(1);
        QStringList opts, given;
        const auto items = QUrlQuery(u).queryItems(QUrl::FullyDecoded);
        for (const auto& [k, v] : items) {
            if (k == QLatin1String("password")) {
                l.hadPassword = true;
                continue;
            }
            if (k == QLatin1String("schema")) { // the archive's, not libpq's
                // Spliced into statements: a plain identifier only, never quoted text.
                static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
                if (!plain.match(v).hasMatch() || v.startsWith(QLatin1String("pg_")))
                    return ArchiveLocation();
                l.schema = v;
                continue;
            }
            opts << k + QLatin1Char('=') + v;
            given << k.toLower();
        }
        QUrlQuery kept;
        for (const auto& [k, v] : items)
            if (k != QLatin1String("password"))
                kept.addQueryItem(k, v);
        u.setQuery(kept);
        // Bounds on how long a dead or silent server can hold the program: a connection
        // attempt gives up after connect_timeout seconds; on an open connection, data the
        // server does not acknowledge for tcp_user_timeout ms, or keepalive probes left
        // unanswered, end the connection (a network that drops packets without a reset);
        // the server ends a statement that waits for a lock or runs too long.
        for (const auto& [k, v] : PostgresDefaults)
            if (!given.contains(QLatin1String(k)))
                opts << QLatin1String(k) + QLatin1Char('=') + QLatin1String(v);
        l.options = opts.join(QLatin1Char(';'));
        l.url = u.toString();
        return l;
    }
    l.kind = SQLite;
    l.path = t;
    if (t.startsWith(QLatin1String("sqlite:"))) {
        l.path = t.mid(7);
        if (l.path.startsWith(QLatin1String("//"))) // sqlite:///PATH: an empty host
            l.path = l.path.mid(2);
    }
    if (l.path.isEmpty())
        l.kind = Invalid;
    l.url = t;
    return l;
}

// ---- Transaction ----------------------------------------------------------------------------

// A transaction on the archive's connection: commit() ends it; one that was not committed
// (a step failed, or the commit itself) is rolled back when the guard goes, and the archive's
// error stays the one of what failed.
class Archive::Transaction
{
public:
    // Begins with the statement given (such as SQLite's BEGIN IMMEDIATE), or with the
    // driver's own when none; begun() tells whether it did (error() says why not).
    explicit Transaction(Archive& archive, const QString& begin = QString())
        : m_archive(archive), m_db(QSqlDatabase::database(archive.m_connection, false))
    {
        if (!begin.isEmpty())
            m_open = archive.exec(begin);
        else
            m_open = m_db.transaction() || archive.fail(QStringLiteral("begin"), m_db.lastError());
    }
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begun() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        if (!m_db.commit())
            return m_archive.fail(QStringLiteral("commit"), m_db.lastError());
        m_open = false;
        return true;
    }

private:
    Archive& m_archive;
    QSqlDatabase m_db;
    bool m_open = false;
};

// ---- Archive --------------------------------------------------------------------------------

Archive::Archive(const ArchiveLocation& location)
    : m_location(location),
      m_connection(QStringLiteral("lvu-archive-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

Archive::~Archive()
{
    close();
}

bool Archive::isOpen() const
{
    return m_open;
}

void Archive::close()
{
    m_file = m_wal = m_shm = FileId();
    m_insert.reset();
    m_touch.reset();
    m_lower.reset();
    m_blocks.clear();
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

bool Archive::fail(const QString& what, const QSqlError& e)
{
    m_error = what + QStringLiteral(": ") + e.text();
    m_refused = refusal(m_location.kind, e);
    bool numbered = false;
    m_readOnly = m_location.kind == ArchiveLocation::SQLite &&
                 (e.nativeErrorCode().toInt(&numbered) & 0xFF) == 8 && numbered; // SQLITE_READONLY
    return false;
}

Archive::FileId Archive::fileId(const QString& path)
{
    FileId id;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        id = {true, quint64(st.st_dev), quint64(st.st_ino)};
#else
    // Windows: SQLite opens its file without FILE_SHARE_DELETE, so the file can be neither
    // deleted nor renamed over while it is open, and QFileInfo offers no file identity: the
    // identity stays unknown and the file is taken as the one opened.
    Q_UNUSED(path);
#endif
    return id;
}

bool Archive::stillAtPath() const
{
    return !m_open || !m_file.known || fileId(m_location.path) == m_file;
}

void Archive::letGo()
{
    if (!m_open)
        return;
    if (m_location.kind == ArchiveLocation::SQLite)
        exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); // best effort: it is let go
    // Which companions at the path are this connection's, found while it still holds them
    // open (their inodes cannot have gone to other files yet).
    QStringList own;
    const std::pair<const char*, FileId> companions[] = {{"-wal", m_wal}, {"-shm", m_shm}};
    for (const auto& [suffix, id] : companions) {
        const QString path = m_location.path + QLatin1String(suffix);
        if (id.known && fileId(path) == id)
            own << path;
    }
    close();
    for (const QString& path : own)
        QFile::remove(path);
}

bool Archive::exec(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        return fail(sql.left(60), q.lastError());
    return true;
}

bool Archive::open()
{
    close();
    m_error.clear();
    m_refused = false;
    m_readOnly = false;
    m_migrationDue = false;
    QSqlDatabase db;
    switch (m_location.kind) {
    case ArchiveLocation::SQLite: {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            m_error = QStringLiteral("Qt SQL driver QSQLITE missing");
            return false;
        }
        const QFileInfo fi(m_location.path);
        QDir().mkpath(fi.absolutePath());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_location.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        break;
    }
    case ArchiveLocation::PostgreSQL:
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            m_error = QStringLiteral("Qt SQL driver QPSQL missing");
            return false;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connection);
        db.setHostName(m_location.host);
        db.setPort(m_location.port);
        db.setUserName(m_location.user);
        db.setDatabaseName(m_location.database);
        db.setConnectOptions(m_location.options);
        break;
    default:
        m_error = QStringLiteral("not an archive location");
        return false;
    }
    if (!db.open()) {
        fail(QStringLiteral("open"), db.lastError());
        db = QSqlDatabase();
        close();
        return false;
    }
    m_open = true;
    bool ok = true;
    if (m_location.kind == ArchiveLocation::SQLite) {
        // WAL: a commit is appended to the log file, so a killed program loses nothing it
        // committed, and readers never wait for the writer.
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
             q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        if (!ok)
            fail(QStringLiteral("journal_mode"), q.lastError());
        ok = ok && exec(QStringLiteral("PRAGMA synchronous=NORMAL")) &&
             exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    } else {
        // The URL set its own options: the server's notices are turned off here.
        if (!m_location.options.contains(QLatin1String("client_min_messages")))
            ok = exec(QStringLiteral("SET client_min_messages TO warning"));
        // The archive's schema alone: nothing is read from or written to another one.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT set_config('search_path', ?, false)"));
        q.addBindValue(m_location.schema);
        ok = ok && (q.exec() || fail(QStringLiteral("search_path"), q.lastError()));
    }
    m_host = QSysInfo::machineHostName();
    m_user = loginName();
    m_program = QCoreApplication::applicationName();
    ok = ok && migrate();
    if (ok && m_location.kind == ArchiveLocation::SQLite) {
        // What this connection opened (the log and its index exist once it has read).
        m_file = fileId(m_location.path);
        m_wal = fileId(m_location.path + QLatin1String("-wal"));
        m_shm = fileId(m_location.path + QLatin1String("-shm"));
    }
    if (!ok) {
        const QString e = m_error;
        db = QSqlDatabase();
        close();
        m_error = e;
    }
    return ok;
}

int Archive::schemaVersion()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

int Archive::decoderVersion()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE name = 'decoder'")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Archive::hasTable(const QString& schema, const QString& table)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (m_location.kind == ArchiveLocation::SQLite)
        return db.tables().contains(table);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM information_schema.tables "
                             "WHERE table_schema = ? AND table_name = ?"));
    q.addBindValue(schema);
    q.addBindValue(table);
    return q.exec() && q.next();
}

bool Archive::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    const QString& schema = m_location.schema;
    const auto newer = [this](int v) {
        m_error = QStringLiteral("the archive has schema version %1, newer than this "
                                 "program's %2")
                      .arg(v)
                      .arg(SchemaVersion);
        return false;
    };
    // An archive there already (on a server, also one of version 1 in public) is brought up
    // to date; a new one is made.
    bool existing = hasTable(schema, QStringLiteral("schema_version"));
    if (existing) {
        const int v = schemaVersion();
        if (v == SchemaVersion && decoderVersion() >= DecoderVersion) {
            // The usual case: nothing to lock, but for an archive made before the collectors'
            // table (quickly made: no migration).
            return hasTable(schema, QStringLiteral("collectors")) || addCollectors();
        }
        if (v > SchemaVersion)
            return newer(v);
    } else if (!sqlite && schema != QLatin1String("public")) {
        existing = hasTable(QStringLiteral("public"), QStringLiteral("records"));
    }
    if (existing && !m_migrationAllowed) {
        m_migrationDue = true;
        m_error = QStringLiteral("the archive is being brought up to date");
        return false;
    }
    // One writer migrates, in one transaction: a migration cut short leaves the archive as it
    // was. Others wait for it (SQLite's busy timeout, the server's lock), then find the work
    // done, or give up and say why.
    Transaction transaction(*this,
                            sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!transaction.begun())
        return false;
    bool ok = true;
    if (!sqlite) {
        // The schema name is a plain identifier (ArchiveLocation::parse). Rebuilding a large
        // archive may take longer than a statement is otherwise given.
        const QString quoted = QLatin1Char('"') + schema + QLatin1Char('"');
        ok = exec(QStringLiteral("SELECT pg_advisory_xact_lock(7161842)")) &&
             exec(QStringLiteral("SET LOCAL statement_timeout = 0")) &&
             exec(QStringLiteral("CREATE SCHEMA IF NOT EXISTS ") + quoted);
        // Version 1 kept its tables in public: they move, with their sequence and indexes.
        // A table that says version 2 stays there, so that programs of version 1 (which look
        // for their tables in public) refuse the archive instead of starting a new one.
        if (ok && schema != QLatin1String("public") &&
            !hasTable(schema, QStringLiteral("schema_version")) &&
            hasTable(QStringLiteral("public"), QStringLiteral("schema_version")) &&
            hasTable(QStringLiteral("public"), QStringLiteral("units")) &&
            hasTable(QStringLiteral("public"), QStringLiteral("records"))) {
            for (const char* table : {"schema_version", "units", "records"})
                ok = ok && exec(QStringLiteral("ALTER TABLE public.%1 SET SCHEMA %2")
                                    .arg(QLatin1String(table), quoted));
            ok = ok &&
                 exec(QStringLiteral("CREATE TABLE public.schema_version "
                                     "(version INTEGER NOT NULL)")) &&
                 exec(QStringLiteral("INSERT INTO public.schema_version VALUES (%1)")
                          .arg(SchemaVersion)) &&
                 exec(QStringLiteral("COMMENT ON TABLE public.schema_version IS 'The archive "
                                     "moved to schema %1 (version %2); this table keeps "
                                     "older programs from starting another one here.'")
                          .arg(schema)
                          .arg(SchemaVersion));
        }
    }
    ok = ok && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version "
                                   "(version INTEGER NOT NULL)"));
    const int from = ok ? schemaVersion() : 0;
    if (ok && from > SchemaVersion)
        return newer(from);
    const Dialect& d = sqlite ? SQLiteDialect : PostgresDialect;
    for (int v = from + 1; ok && v <= SchemaVersion; ++v) {
        for (const QString& sql : schemaStep(v, d))
            ok = ok && exec(sql);
        if (v == 2)
            ok = ok && rebuildRecords(true);
    }
    ok = ok && exec(collectorsTable(d));
    // Texts decoded by an older decoding are decoded again.
    if (ok && from == SchemaVersion && decoderVersion() < DecoderVersion)
        ok = rebuildRecords(false);
    if (ok && (from < SchemaVersion || decoderVersion() < DecoderVersion)) {
        QSqlQuery q(db);
        ok = exec(QStringLiteral("DELETE FROM schema_version")) &&
             exec(QStringLiteral("DELETE FROM meta WHERE name = 'decoder'"));
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(SchemaVersion);
        ok = ok && (q.exec() || fail(QStringLiteral("schema_version"), q.lastError()));
        q.prepare(QStringLiteral("INSERT INTO meta (name, value) VALUES ('decoder', ?)"));
        q.addBindValue(QString::number(DecoderVersion));
        ok = ok && (q.exec() || fail(QStringLiteral("decoder"), q.lastError()));
        ok = ok && (sqlite || (comment(Comments) && comment(CollectorComments)));
    }
    return ok && transaction.commit();
}

// The collectors' table in an archive of version 2 made before it, in a transaction of its
// own (on a server under the migration's lock: two programs opening the archive at once make
// it once).
bool Archive::addCollectors()
{
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    Transaction transaction(*this,
                            sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!transaction.begun())
        return false;
    bool ok = sqlite || exec(QStringLiteral("SELECT pg_advisory_xact_lock(7161842)"));
    ok = ok && exec(collectorsTable(sqlite ? SQLiteDialect : PostgresDialect));
    ok = ok && (sqlite || comment(CollectorComments));
    return ok && transaction.commit();
}

bool Archive::completeIndexes()
{
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        m_error = QStringLiteral("the archive is not open");
        return false;
    }
    const QStringList wanted = {QStringLiteral("records_by_unit_time"),
                                QStringLiteral("records_by_event_time")};
    QStringList missing;
    for (const QString& name : wanted) {
        QSqlQuery q(db);
        if (sqlite) {
            q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                     "name = ?"));
            q.addBindValue(name);
        } else {
            q.prepare(QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = ? AND "
                                     "indexname = ?"));
            q.addBindValue(m_location.schema);
            q.addBindValue(name);
        }
        if (!q.exec())
            return fail(QStringLiteral("indexes"), q.lastError());
        if (!q.next())
            missing << name;
    }
    if (missing.isEmpty())
        return true;
    Transaction transaction(*this,
                            sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!transaction.begun())
        return false;
    // Indexing a large archive takes longer than a statement is otherwise given.
    bool ok = sqlite || exec(QStringLiteral("SET LOCAL statement_timeout = 0"));
    for (const char* sql : RecordsAfter) {
        const QString text = QString::fromLatin1(sql);
        for (const QString& name : missing)
            if (text.startsWith(QStringLiteral("CREATE INDEX ") + name + QLatin1Char(' ')))
                ok = ok && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ") +
                                text.mid(int(qstrlen("CREATE INDEX "))));
    }
    return ok && transaction.commit();
}

bool Archive::comment(std::span<const std::pair<const char*, const char*>> comments)
{
    for (const auto& [what, text] : comments) {
        // Own texts: their quotes doubled, as an SQL literal wants them.
        if (!exec(QStringLiteral("COMMENT ON %1 IS '%2'")
                      .arg(QLatin1String(what), QString::fromUtf8(text).replace(
                                                    QLatin1Char('\''), QStringLiteral("''")))))
            return false;
    }
    return true;
}

// The records table made anew with every record of the old one, its decoded columns filled
// from the raw bytes with the unit's configuration: from version 1 (who read a record is not
// known: NULL), or from version 2 decoded by an older decoding. Within the caller's
// transaction.
bool Archive::rebuildRecords(bool fromVersion1)
{
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    const Dialect& d = sqlite ? SQLiteDialect : PostgresDialect;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    m_insert.reset(); // prepared against the table that goes
    m_touch.reset();
    m_lower.reset();
    bool ok = exec(QStringLiteral("DROP VIEW IF EXISTS events")) &&
              exec(QStringLiteral("ALTER TABLE records RENAME TO records_old")) &&
              exec(QStringLiteral("DROP INDEX IF EXISTS records_by_time")) &&
              exec(QStringLiteral("DROP INDEX IF EXISTS records_by_moment")) &&
              exec(QStringLiteral("DROP INDEX IF EXISTS records_by_unit_time")) &&
              exec(QStringLiteral("DROP INDEX IF EXISTS records_by_event_time"));
    // The old table's constraints keep their names, which the new table's take: its primary
    // key's index is renamed, the others go (nothing is written to it any more).
    if (ok && !sqlite)
        ok = exec(QStringLiteral("ALTER TABLE records_old RENAME CONSTRAINT records_pkey TO "
                                 "records_old_pkey")) &&
             exec(QStringLiteral("ALTER TABLE records_old "
                                 "DROP CONSTRAINT IF EXISTS records_unit_id_fkey, "
                                 "DROP CONSTRAINT IF EXISTS records_log_check, "
                                 "DROP CONSTRAINT IF EXISTS records_kind_check"));
    ok = ok && exec(recordsTable(d));
    if (!ok)
        return false;

    // Unit by unit, in pages of the primary key's order.
    constexpr int Page = 5000;
    constexpr int Rows = 50; // rows of one insert
    const QString provenance = fromVersion1 ? QStringLiteral("NULL, NULL, NULL")
                                            : QStringLiteral("read_host, read_user, read_program");
    const QString select = QStringLiteral("SELECT log, raw, occurrence, event_time, position, "
                                          "read_at, %1 FROM records_old WHERE unit_id = ? %2 "
                                          "ORDER BY log, raw, occurrence LIMIT %3")
                               .arg(provenance);
    QSqlQuery first(db), next(db), many(db), one(db), units(db);
    ok = first.prepare(select.arg(QString()).arg(Page)) &&
         next.prepare(
             select.arg(QStringLiteral("AND (log, raw, occurrence) > (?, ?, ?)")).arg(Page)) &&
         many.prepare(QStringLiteral("INSERT INTO records (%1) VALUES %2")
                          .arg(QLatin1String(RecordColumns), recordRows(Rows))) &&
         one.prepare(QStringLiteral("INSERT INTO records (%1) VALUES %2")
                         .arg(QLatin1String(RecordColumns), recordRows(1)));
    if (!ok)
        return fail(QStringLiteral("rebuild"), first.lastError().isValid()  ? first.lastError()
                                               : next.lastError().isValid() ? next.lastError()
                                                                            : many.lastError());
    units.setForwardOnly(true);
    if (!units.exec(QStringLiteral("SELECT id, config FROM units ORDER BY id")))
        return fail(QStringLiteral("rebuild units"), units.lastError());
    std::vector<std::pair<qint64, QByteArray>> configs;
    while (units.next())
        configs.emplace_back(units.value(0).toLongLong(), units.value(1).toByteArray());
    units.finish();
    const auto blocks = std::make_unique<LogStore>();
    std::vector<QVariantList> rows; // the records of one page, as bound
    for (const auto& [unitId, config] : configs) {
        UnitConfig::toStore(config, *blocks);
        QVariant lastLog, lastRaw, lastOccurrence;
        for (bool more = true; ok && more;) {
            QSqlQuery& q = lastLog.isValid() ? next : first;
            q.bindValue(0, unitId);
            if (lastLog.isValid()) {
                q.bindValue(1, lastLog);
                q.bindValue(2, lastRaw);
                q.bindValue(3, lastOccurrence);
            }
            if (!q.exec())
                return fail(QStringLiteral("rebuild read"), q.lastError());
            rows.clear();
            while (q.next()) {
                const int log = q.value(0).toInt();
                const QByteArray raw = q.value(1).toByteArray();
                const Decoded dec = decodeRecord(log, raw, *blocks);
                rows.push_back({unitId, log, raw, q.value(2), q.value(3), dec.time, dec.kind,
                                dec.block, dec.signal, dec.ru, dec.en, q.value(4), q.value(5),
                                q.value(6), q.value(7), q.value(8)});
            }
            q.finish();
            more = rows.size() == size_t(Page);
            if (!rows.empty()) {
                lastLog = rows.back()[1];
                lastRaw = rows.back()[2];
                lastOccurrence = rows.back()[3];
            }
            size_t i = 0;
            for (; ok && i + Rows <= rows.size(); i += Rows) {
                for (int r = 0; r < Rows; ++r)
                    for (int c = 0; c < RecordColumnCount; ++c)
                        many.bindValue(r * RecordColumnCount + c, rows[i + size_t(r)][c]);
                ok = many.exec() || fail(QStringLiteral("rebuild write"), many.lastError());
            }
            for (; ok && i < rows.size(); ++i) {
                for (int c = 0; c < RecordColumnCount; ++c)
                    one.bindValue(c, rows[i][c]);
                ok = one.exec() || fail(QStringLiteral("rebuild write"), one.lastError());
            }
        }
    }
    many.finish();
    one.finish();
    ok = ok && exec(QStringLiteral("DROP TABLE records_old"));
    for (const char* sql : RecordsAfter)
        ok = ok && exec(QLatin1String(sql));
    return ok;
}

const LogStore* Archive::blocks(qint64 unitId)
{
    auto it = m_blocks.find(unitId);
    if (it != m_blocks.end())
        return it->second.get();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("SELECT config FROM units WHERE id = ?"));
    q.addBindValue(unitId);
    if (!q.exec()) {
        fail(QStringLiteral("unit config"), q.lastError());
        return nullptr;
    }
    if (!q.next()) { // no such unit: the insert finds out (a refusal)
        static const auto none = std::make_unique<LogStore>();
        return none.get();
    }
    auto store = std::make_unique<LogStore>();
    UnitConfig::toStore(q.value(0).toByteArray(), *store);
    return m_blocks.emplace(unitId, std::move(store)).first->second.get();
}

qint64 Archive::registerUnit(const QByteArray& config, qint64 readAt)
{
    if (!m_open)
        return -1;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QString fp = QString::fromLatin1(UnitConfig::fingerprint(config));
    QSqlQuery q(db);
    const auto find = [&]() -> qint64 {
        q.prepare(QStringLiteral("SELECT id FROM units WHERE fingerprint = ?"));
        q.addBindValue(fp);
        if (!q.exec()) {
            fail(QStringLiteral("find unit"), q.lastError());
            return -2;
        }
        return q.next() ? q.value(0).toLongLong() : -1;
    };
    // Looked up first: a unit already there costs no number of the server's sequence (an
    // insert that conflicts would), so the ids have no gaps but those of a rare race.
    qint64 id = find();
    if (id == -2)
        return -1;
    if (id < 0) {
        q.prepare(QStringLiteral("INSERT INTO units (fingerprint, config, name, first_read, "
                                 "last_read) VALUES (?, ?, ?, ?, ?) "
                                 "ON CONFLICT (fingerprint) DO NOTHING"));
        // For lists only (the configuration keeps the raw bytes): never NULL, which the
        // column refuses, and without NUL characters, which a server's text cannot hold.
        QString name = UnitConfig::firstBlockName(config);
        name.replace(QChar(0), QLatin1Char(' '));
        if (name.isNull())
            name = QLatin1String("");
        q.addBindValue(fp);
        q.addBindValue(config);
        q.addBindValue(name);
        q.addBindValue(readAt);
        q.addBindValue(readAt);
        if (!q.exec()) {
            fail(QStringLiteral("register unit"), q.lastError());
            return -1;
        }
        id = find(); // another program's, when it registered the unit meanwhile
        if (id < 0) {
            if (id == -1)
                fail(QStringLiteral("find unit"), q.lastError());
            return -1;
        }
    }
    q.prepare(QStringLiteral("UPDATE units SET last_read = ? WHERE id = ?"));
    q.addBindValue(readAt);
    q.addBindValue(id);
    if (!q.exec()) {
        fail(QStringLiteral("register unit"), q.lastError());
        return -1;
    }
    if (m_blocks.find(id) == m_blocks.end()) {
        auto store = std::make_unique<LogStore>();
        UnitConfig::toStore(config, *store);
        m_blocks.emplace(id, std::move(store));
    }
    return id;
}

bool Archive::addRecords(qint64 unitId, const std::vector<ArchivedRecord>& records, qint64 readAt)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(db);
        m_touch = std::make_unique<QSqlQuery>(db);
        m_lower = std::make_unique<QSqlQuery>(db);
        if (!m_insert->prepare(
                QStringLiteral("INSERT INTO records (%1) VALUES %2 ON CONFLICT DO NOTHING")
                    .arg(QLatin1String(RecordColumns), recordRows(1))) ||
            !m_touch->prepare(QStringLiteral("UPDATE units SET last_read = ? WHERE id = ?")) ||
            !m_lower->prepare(QStringLiteral("UPDATE meta SET value = ? WHERE name = 'decoder' "
                                             "AND CAST(value AS INTEGER) > ?"))) {
            fail(QStringLiteral("prepare"), m_insert->lastError());
            m_insert.reset();
            m_touch.reset();
            m_lower.reset();
            return false;
        }
    }
    const LogStore* unitBlocks = blocks(unitId);
    if (!unitBlocks)
        return false;
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    QSqlQuery& q = *m_insert;
    bool ok = true;
    for (size_t i = 0; ok && i < records.size(); ++i) {
        const ArchivedRecord& r = records[i];
        const Decoded d = decodeRecord(r.log, r.raw, *unitBlocks);
        const QVariant values[RecordColumnCount] = {
            unitId,   r.log, r.raw, r.occurrence, r.eventKey, d.time, d.kind, d.block,
            d.signal, d.ru,  d.en,  r.position,   r.readAt,   m_host, m_user, m_program};
        for (int c = 0; c < RecordColumnCount; ++c)
            q.bindValue(c, values[c]);
        ok = q.exec() || fail(QStringLiteral("add records"), q.lastError());
    }
    if (ok) {
        m_touch->bindValue(0, readAt);
        m_touch->bindValue(1, unitId);
        ok = m_touch->exec() || fail(QStringLiteral("last read"), m_touch->lastError());
    }
    if (ok) {
        // Texts of this decoding in an archive a newer one decoded: the archive says so, and
        // the next program with the newer decoding decodes every record again.
        m_lower->bindValue(0, QString::number(DecoderVersion));
        m_lower->bindValue(1, DecoderVersion);
        ok = m_lower->exec() || fail(QStringLiteral("decoder"), m_lower->lastError());
    }
    q.finish();
    m_touch->finish();
    m_lower->finish();
    return ok && transaction.commit();
}

QList<ArchiveUnit> Archive::units()
{
    QList<ArchiveUnit> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, fingerprint, config, name, first_read, last_read, "
                               "alias FROM units ORDER BY last_read DESC, id"))) {
        fail(QStringLiteral("units"), q.lastError());
        return out;
    }
    while (q.next()) {
        ArchiveUnit u;
        u.id = q.value(0).toLongLong();
        u.fingerprint = q.value(1).toString().toLatin1();
        u.config = q.value(2).toByteArray();
        u.name = q.value(3).toString();
        u.firstRead = QDateTime::fromSecsSinceEpoch(q.value(4).toLongLong());
        u.lastRead = QDateTime::fromSecsSinceEpoch(q.value(5).toLongLong());
        u.alias = q.value(6).toString();
        out << u;
    }
    return out;
}

std::vector<ArchivedRecord> Archive::records(qint64 unitId, int log, qint64 fromKey, qint64 toKey)
{
    std::vector<ArchivedRecord> out;
    if (!m_open)
        return out;
    scanRecords(unitId, log, fromKey, toKey, [&out](const ArchivedRecord& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

bool Archive::scanRecords(qint64 unitId, int log, qint64 fromKey, qint64 toKey,
                          const RecordVisitor& visit)
{
    if (!m_open) {
        m_error = QStringLiteral("records: the archive is not open");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // A server's rows come as they are taken, so the statement lasts as long as whoever takes
    // them (an export to a pipe that is read slowly): the time limit that ends a statement
    // holding the writer does not apply to this read. Dead servers are still found by the
    // connection's keepalives and TCP timeout.
    std::optional<Transaction> transaction;
    if (m_location.kind == ArchiveLocation::PostgreSQL) {
        transaction.emplace(*this);
        if (!transaction->begun() || !exec(QStringLiteral("SET LOCAL statement_timeout TO 0")))
            return false;
    }
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Each log through its time index; both merged as the rows come (a merge of two
        // ordered reads, not a sort of everything: a short range of a large archive stays
        // quick, and memory stays the same).
        const QString one = QStringLiteral(
            "SELECT log, raw, occurrence, position, read_at, event_time FROM records "
            "WHERE unit_id = ? AND log = ? AND event_time >= ? AND event_time <= ?");
        const int logs[2] = {UnitMap::TripLog, UnitMap::FaultLog};
        const bool both = log == AllLogs;
        q.prepare(both ? one + QStringLiteral(" UNION ALL ") + one +
                             QStringLiteral(" ORDER BY event_time, log DESC, read_at, position")
                       : one + QStringLiteral(" ORDER BY event_time, read_at, position"));
        for (const int l : both ? std::span<const int>(logs) : std::span<const int>(&log, 1)) {
            q.addBindValue(unitId);
            q.addBindValue(l);
            q.addBindValue(fromKey);
            q.addBindValue(toKey);
        }
        if (!q.exec())
            return fail(QStringLiteral("records"), q.lastError());
        ArchivedRecord r;
        while (q.next()) {
            r.log = q.value(0).toInt();
            r.raw = q.value(1).toByteArray();
            r.occurrence = q.value(2).toInt();
            r.position = q.value(3).toInt();
            r.readAt = q.value(4).toLongLong();
            r.eventKey = q.value(5).toLongLong();
            if (!visit(r))
                break;
        }
        // next() is false at the end and on a failure alike.
        if (q.lastError().isValid())
            return fail(QStringLiteral("records"), q.lastError());
    }
    return !transaction || transaction->commit();
}

qint64 Archive::recordCount(qint64 unitId)
{
    if (!m_open)
        return -1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (unitId < 0) {
        q.exec(QStringLiteral("SELECT COUNT(*) FROM records"));
    } else {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM records WHERE unit_id = ?"));
        q.addBindValue(unitId);
        q.exec();
    }
    return q.next() ? q.value(0).toLongLong() : -1;
}

// ---- Collectors ------------------------------------------------------------------------------

bool Archive::reportCollector(const CollectorState& c)
{
    m_refused = false;
    if (!m_open) {
        m_error = QStringLiteral("report collector: the archive is not open");
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // A restarted collector does not know its unit or its last poll yet: the row keeps them.
    const bool prepared = q.prepare(
        QStringLiteral("INSERT INTO collectors (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (name) DO UPDATE SET "
                       "unit_id = COALESCE(excluded.unit_id, collectors.unit_id), "
                       "state = excluded.state, since = excluded.since, "
                       "last_poll = COALESCE(excluded.last_poll, collectors.last_poll), "
                       "last_error = excluded.last_error, records_today = excluded.records_today, "
                       "host = excluded.host, updated_at = excluded.updated_at, "
                       "interval_s = excluded.interval_s")
            .arg(QLatin1String(CollectorColumns)));
    if (!prepared)
        return fail(QStringLiteral("report collector"), q.lastError());
    const QVariant nullInt(QMetaType::fromType<qint64>());
    const QVariant nullText(QMetaType::fromType<QString>());
    const auto optional = [&](const std::optional<qint64>& v) {
        return v ? QVariant(*v) : nullInt;
    };
    const QString host = c.host.isEmpty() ? m_host : c.host;
    const QVariant values[] = {
        cleanText(c.name),
        optional(c.unitId),
        cleanText(c.state),
        c.since,
        optional(c.lastPoll),
        c.lastError.isEmpty() ? nullText : QVariant(cleanText(c.lastError)),
        c.recordsToday,
        cleanText(host),
        c.updatedAt != 0 ? c.updatedAt : QDateTime::currentSecsSinceEpoch(),
        c.intervalS,
    };
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return fail(QStringLiteral("report collector"), q.lastError());
    return true;
}

QList<CollectorState> Archive::collectors()
{
    QList<CollectorState> out;
    m_error.clear();
    if (!m_open) {
        m_error = QStringLiteral("collectors: the archive is not open");
        return out;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM collectors ORDER BY name")
                    .arg(QLatin1String(CollectorColumns)))) {
        fail(QStringLiteral("collectors"), q.lastError());
        return out;
    }
    const auto optional = [](const QVariant& v) {
        return v.isNull() ? std::nullopt : std::optional<qint64>(v.toLongLong());
    };
    while (q.next()) {
        CollectorState c;
        c.name = q.value(0).toString();
        c.unitId = optional(q.value(1));
        c.state = q.value(2).toString();
        c.since = q.value(3).toLongLong();
        c.lastPoll = optional(q.value(4));
        c.lastError = q.value(5).isNull() ? QString() : q.value(5).toString();
        c.recordsToday = q.value(6).toLongLong();
        c.host = q.value(7).toString();
        c.updatedAt = q.value(8).toLongLong();
        c.intervalS = q.value(9).toInt();
        out << c;
    }
    if (q.lastError().isValid()) {
        fail(QStringLiteral("collectors"), q.lastError());
        out.clear();
    }
    return out;
}

qint64 Archive::eventKey(const uint8_t* t)
{
    return ((((2000LL + t[5]) * 100 + t[4]) * 100 + t[3]) * 100 + t[2]) * 10000LL + t[1] * 100 +
           t[0];
}

qint64 Archive::eventKey(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return ((qint64(d.year()) * 100 + d.month()) * 100 + d.day()) * 1000000LL + t.hour() * 10000 +
           t.minute() * 100 + t.second();
}

// ---- Retention, backup, check ----------------------------------------------------------------

qint64 Archive::countBefore(qint64 beforeKey, qint64 unitId)
{
    if (!m_open)
        return -1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(
        unitId < 0
            ? QStringLiteral("SELECT COUNT(*) FROM records WHERE event_time < ?")
            : QStringLiteral("SELECT COUNT(*) FROM records WHERE event_time < ? AND unit_id = ?"));
    q.addBindValue(beforeKey);
    if (unitId >= 0)
        q.addBindValue(unitId);
    if (!q.exec() || !q.next()) {
        fail(QStringLiteral("count"), q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

qint64 Archive::purgeBefore(qint64 beforeKey, qint64 unitId)
{
    if (!m_open)
        return -1;
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    Transaction transaction(*this,
                            sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!transaction.begun())
        return -1;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(unitId < 0
                  ? QStringLiteral("DELETE FROM records WHERE event_time < ?")
                  : QStringLiteral("DELETE FROM records WHERE event_time < ? AND unit_id = ?"));
    q.addBindValue(beforeKey);
    if (unitId >= 0)
        q.addBindValue(unitId);
    if (!q.exec()) {
        fail(QStringLiteral("purge"), q.lastError());
        return -1;
    }
    const qint64 deleted = q.numRowsAffected();
    return transaction.commit() ? deleted : -1;
}

bool Archive::backupTo(const QString& path, bool* writeFailed)
{
    if (writeFailed)
        *writeFailed = false;
    if (!m_open)
        return false;
    if (m_location.kind != ArchiveLocation::SQLite) {
        m_error = QStringLiteral("a server's archive is copied with its own tools (pg_dump)");
        return false;
    }
    // VACUUM INTO writes a new file (or an empty one): a temporary file beside the target,
    // so that the rename at the end stays on one file system.
    const QFileInfo target(path);
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!part.open()) {
        m_error = part.errorString();
        if (writeFailed)
            *writeFailed = true;
        return false;
    }
    part.close();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(part.fileName());
    if (!q.exec()) {
        fail(QStringLiteral("backup"), q.lastError());
        // The archive was read, the copy could not be written (a full disk, say).
        if (writeFailed)
            *writeFailed = true;
        return false;
    }
    std::error_code e;
    std::filesystem::rename(std::filesystem::path(part.fileName().toStdString()),
                            std::filesystem::path(path.toStdString()), e);
    if (e) {
        m_error = QString::fromStdString(e.message());
        if (writeFailed)
            *writeFailed = true;
        return false;
    }
    part.setAutoRemove(false);
    return true;
}

bool Archive::check(Health* health)
{
    if (!m_open)
        return false;
    *health = {};
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    auto rows = [&](const QString& sql, QStringList* out) {
        if (!q.exec(sql))
            return fail(QStringLiteral("check"), q.lastError());
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            out->append(fields.join(QStringLiteral(" ")));
        }
        return true;
    };
    if (m_location.kind == ArchiveLocation::SQLite) {
        QStringList integrity;
        if (!rows(QStringLiteral("PRAGMA integrity_check"), &integrity))
            return false;
        if (integrity != QStringList{QStringLiteral("ok")})
            health->database += integrity;
        QStringList keys;
        if (!rows(QStringLiteral("PRAGMA foreign_key_check"), &keys))
            return false;
        for (const QString& k : keys)
            health->database << QStringLiteral("foreign key: ") + k;
    }
    const QString tripBytes = QString::number(UnitMap::TripBytes);
    const QString faultBytes = QString::number(UnitMap::FaultBytes);
    const QString trip = QString::number(UnitMap::TripLog);
    const QString fault = QString::number(UnitMap::FaultLog);
    const QString size = m_location.kind == ArchiveLocation::SQLite
                             ? QStringLiteral("LENGTH(raw)")
                             : QStringLiteral("OCTET_LENGTH(raw)");
    const struct {
        QString sql;
        qint64* count;
    } counts[] = {
        {QStringLiteral("SELECT COUNT(*) FROM records WHERE log NOT IN (%1, %2)").arg(trip, fault),
         &health->unknownLog},
        {QStringLiteral("SELECT COUNT(*) FROM records WHERE (log = %1 AND %3 <> %4) OR "
                        "(log = %2 AND %3 <> %5)")
             .arg(trip, fault, size, tripBytes, faultBytes),
         &health->wrongSize},
        {QStringLiteral("SELECT COUNT(*) FROM records r WHERE NOT EXISTS "
                        "(SELECT 1 FROM units u WHERE u.id = r.unit_id)"),
         &health->withoutUnit},
    };
    for (const auto& c : counts) {
        if (!q.exec(c.sql) || !q.next())
            return fail(QStringLiteral("check"), q.lastError());
        *c.count = q.value(0).toLongLong();
    }
    if (!q.exec(QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM units), (SELECT COUNT(*) FROM records)")) ||
        !q.next())
        return fail(QStringLiteral("check"), q.lastError());
    health->units = q.value(0).toLongLong();
    health->records = q.value(1).toLongLong();
    return true;
}
