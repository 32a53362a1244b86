#include "archive/Archive.h"

#include "archive/UnitConfig.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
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
    QString blob, bigint, serialKey, withoutRowid;
};
const Dialect SQLiteDialect{QStringLiteral("BLOB"), QStringLiteral("INTEGER"),
                            QStringLiteral("INTEGER PRIMARY KEY"),
                            QStringLiteral(" WITHOUT ROWID")};
const Dialect PostgresDialect{QStringLiteral("BYTEA"), QStringLiteral("BIGINT"),
                              QStringLiteral("BIGSERIAL PRIMARY KEY"), QString()};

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
    default:
        return {};
    }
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
    } else if (!m_location.options.contains(QLatin1String("client_min_messages"))) {
        // The URL set its own options: the server's notices are turned off here.
        ok = exec(QStringLiteral("SET client_min_messages TO warning"));
    }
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

bool Archive::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool sqlite = m_location.kind == ArchiveLocation::SQLite;
    if (db.tables().contains(QStringLiteral("schema_version"))) {
        const int v = schemaVersion();
        if (v == SchemaVersion)
            return true; // the usual case: nothing to lock
        if (v > SchemaVersion) {
            m_error = QStringLiteral("the archive has schema version %1, newer than this "
                                     "program's %2")
                          .arg(v)
                          .arg(SchemaVersion);
            return false;
        }
    }
    // One writer migrates; others wait for it, then find the work done.
    Transaction transaction(*this,
                            sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    if (!transaction.begun())
        return false;
    bool ok = sqlite || exec(QStringLiteral("SELECT pg_advisory_xact_lock(7161842)"));
    ok = ok && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version "
                                   "(version INTEGER NOT NULL)"));
    const int from = ok ? schemaVersion() : 0;
    if (ok && from > SchemaVersion) {
        m_error = QStringLiteral("the archive has schema version %1, newer than this "
                                 "program's %2")
                      .arg(from)
                      .arg(SchemaVersion);
        ok = false;
    }
    const Dialect& d = sqlite ? SQLiteDialect : PostgresDialect;
    for (int v = from + 1; ok && v <= SchemaVersion; ++v)
        for (const QString& sql : schemaStep(v, d))
            ok = ok && exec(sql);
    if (ok && from < SchemaVersion) {
        ok = exec(QStringLiteral("DELETE FROM schema_version"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        q.addBindValue(SchemaVersion);
        ok = ok && (q.exec() || fail(QStringLiteral("schema_version"), q.lastError()));
    }
    return ok && transaction.commit();
}

qint64 Archive::registerUnit(const QByteArray& config, qint64 readAt)
{
    if (!m_open)
        return -1;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const QByteArray fp = UnitConfig::fingerprint(config);
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("INSERT INTO units (fingerprint, config, name, first_read, last_read) "
                       "VALUES (?, ?, ?, ?, ?) ON CONFLICT (fingerprint) DO UPDATE SET last_read = "
                       "EXCLUDED.last_read"));
    // For lists only (the configuration keeps the raw bytes): never NULL, which the column
    // refuses, and without NUL characters, which a server's text cannot hold.
    QString name = UnitConfig::firstBlockName(config);
    name.replace(QChar(0), QLatin1Char(' '));
    if (name.isNull())
        name = QLatin1String("");
    q.addBindValue(QString::fromLatin1(fp));
    q.addBindValue(config);
    q.addBindValue(name);
    q.addBindValue(readAt);
    q.addBindValue(readAt);
    if (!q.exec()) {
        fail(QStringLiteral("register unit"), q.lastError());
        return -1;
    }
    q.prepare(QStringLiteral("SELECT id FROM units WHERE fingerprint = ?"));
    q.addBindValue(QString::fromLatin1(fp));
    if (!q.exec() || !q.next()) {
        fail(QStringLiteral("find unit"), q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

bool Archive::addRecords(qint64 unitId, const std::vector<ArchivedRecord>& records, qint64 readAt)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(db);
        m_touch = std::make_unique<QSqlQuery>(db);
        if (!m_insert->prepare(QStringLiteral(
                "INSERT INTO records (unit_id, log, raw, occurrence, event_time, position, "
                "read_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING")) ||
            !m_touch->prepare(QStringLiteral("UPDATE units SET last_read = ? WHERE id = ?"))) {
            fail(QStringLiteral("prepare"), m_insert->lastError());
            m_insert.reset();
            m_touch.reset();
            return false;
        }
    }
    Transaction transaction(*this);
    if (!transaction.begun())
        return false;
    QSqlQuery& q = *m_insert;
    bool ok = true;
    for (size_t i = 0; ok && i < records.size(); ++i) {
        const ArchivedRecord& r = records[i];
        q.bindValue(0, unitId);
        q.bindValue(1, r.log);
        q.bindValue(2, r.raw);
        q.bindValue(3, r.occurrence);
        q.bindValue(4, r.eventKey);
        q.bindValue(5, r.position);
        q.bindValue(6, r.readAt);
        ok = q.exec() || fail(QStringLiteral("add records"), q.lastError());
    }
    if (ok) {
        m_touch->bindValue(0, readAt);
        m_touch->bindValue(1, unitId);
        ok = m_touch->exec() || fail(QStringLiteral("last read"), m_touch->lastError());
    }
    q.finish();
    m_touch->finish();
    return ok && transaction.commit();
}

QList<ArchiveUnit> Archive::units()
{
    QList<ArchiveUnit> out;
    if (!m_open)
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, fingerprint, config, name, first_read, last_read "
                               "FROM units ORDER BY last_read DESC, id"))) {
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
