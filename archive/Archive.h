// The archive: every record a unit ever reported, kept once. A database reached through Qt
// SQL: an SQLite file in the user's data folder by default, or a PostgreSQL server named by a
// connection URL. Records are kept as raw bytes with the configuration they were read with,
// so they can be decoded again in either language; beside them, what they decode to (time,
// kind, block, signal, the texts in both languages) for those who query the database itself,
// decoded again from the raw bytes whenever the decoding changes (DecoderVersion).
//
// What identifies a record: its unit, its log, its raw bytes and, for identical raw records
// within one download, their occurrence number (1 for the first). Reading a unit again adds
// only what is new; records the unit has overwritten since stay.
#pragma once

#include "archive/CollectorState.h"
#include "unit/UnitMap.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class QSqlQuery;
struct LogStore;

// Where an archive lives, from a connection URL:
//   (empty)                              the default SQLite file
//   sqlite:PATH, sqlite:///PATH, PATH    an SQLite file
//   postgresql://[USER@]HOST[:PORT]/DB[?OPTION=VALUE&...]   a PostgreSQL database (libpq
//   options such as sslmode pass through); the password comes from PGPASSFILE or ~/.pgpass,
//   never from the URL. schema=NAME (not passed on to libpq) names the database schema the
//   tables live in, lvu by default: a plain lowercase identifier, or the URL is invalid.
struct ArchiveLocation {
    enum Kind { Invalid, SQLite, PostgreSQL };
    Kind kind = Invalid;
    QString path; // SQLite
    QString host, user, database, options;
    QString schema = QStringLiteral("lvu"); // PostgreSQL
    int port = 5432;
    bool hadPassword = false; // the URL carried a password (not kept)
    QString url;              // the URL without a password

    static ArchiveLocation parse(const QString& url);
    // QStandardPaths::AppDataLocation of the program (TAVIN/LVU), whatever program asks.
    static QString defaultPath();
};

struct ArchiveUnit {
    qint64 id = 0;
    QByteArray fingerprint;
    QByteArray config;
    QString name;  // the first block's name
    QString alias; // the name users gave the unit; null when none
    QDateTime firstRead, lastRead;
};

struct ArchivedRecord {
    int log = UnitMap::TripLog; // the unit's log number, as the log column stores it
    QByteArray raw;
    int occurrence = 1;
    int position = 0;    // the record's index in the unit's log when it was read
    qint64 readAt = 0;   // seconds since 1970 (UTC)
    qint64 eventKey = 0; // the record's own time, see Archive::eventKey
};

class Archive
{
public:
    static constexpr int SchemaVersion = 2;
    // What decodes the stored columns of a record (time, kind, block, signal, texts): raise
    // it whenever unit/RecordText or the decoding here reads a record differently. An archive
    // decoded by an older one is decoded again from the raw bytes when it is opened; writing
    // to an archive a newer one decoded marks it as decoded by this one.
    static constexpr int DecoderVersion = 1;
    // The log column stores the unit's own log numbers (UnitMap::TripLog, UnitMap::FaultLog).
    // They are part of the file format: should the unit's numbering ever change, a mapping
    // belongs here, never new stored values.
    static_assert(UnitMap::TripLog == 1 && UnitMap::FaultLog == 0,
                  "the archive stores trips as log 1 and faults as log 0");

    explicit Archive(const ArchiveLocation& location);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens the database (an SQLite file and its folder are created), brings its schema to
    // SchemaVersion. False with error() on failure.
    bool open();
    // Whether open() may bring an older schema up to date (the default). When not, open()
    // fails with migrationDue() for an archive that needs it, for a worker thread to migrate
    // (a large archive takes a while), and makes a new archive as usual.
    void setMigrationAllowed(bool allowed) { m_migrationAllowed = allowed; }
    bool migrationDue() const { return m_migrationDue; }
    bool isOpen() const;
    void close();
    QString error() const { return m_error; }
    // The last failure was the database refusing the data it was given (a constraint, a
    // value it cannot hold), not the database being out of reach, locked or full: the same
    // call with other data may go through.
    bool refused() const { return m_refused; }
    // The last failure was an SQLite connection that may only read (the file or its folder was
    // read-only when it was opened): it stays so, whatever the file's permissions are now.
    bool readOnly() const { return m_readOnly; }
    // An SQLite file is still the file that was opened at its path (the same device and
    // inode): false once it was deleted or replaced under the program, when what is written
    // would go to a file without a name. Always true for a server.
    bool stillAtPath() const;
    // Closes an SQLite file that is no longer the one at its path (stillAtPath() false): what
    // its write-ahead log holds goes into the file first (wherever it lives now, for a file
    // that was moved away), and the log and its index at the path, when they are still the
    // ones this connection used, are removed: they belong to the old file, and the file now
    // at the path would otherwise take them for its own.
    void letGo();
    const ArchiveLocation& location() const { return m_location; }
    // The Qt SQL connection of the open archive, for the queries of the layers above, on the
    // thread that opened it.
    QString connectionName() const { return m_connection; }
    // Creates the indexes that archives of version 2 made before them lack (by unit and
    // time across both logs, and by time across units), for reading the records in time
    // order. Does nothing when they are there; indexing a large archive takes a while.
    bool completeIndexes();
    int schemaVersion();  // of the open database; 0 when none
    int decoderVersion(); // what decoded the open database's texts; 0 when none

    // The unit of a configuration, registered when new (a unit without blocks or whose first
    // block has no name is listed with an empty name); its last-read time becomes readAt.
    // -1 on failure.
    qint64 registerUnit(const QByteArray& config, qint64 readAt);
    // Adds the records of one unit in one transaction; records already there are skipped.
    // The unit's last-read time becomes readAt. False on failure (nothing written).
    bool addRecords(qint64 unitId, const std::vector<ArchivedRecord>& records, qint64 readAt);

    QList<ArchiveUnit> units();
    // Records of a unit's log with eventKey within [fromKey, toKey], by time.
    std::vector<ArchivedRecord> records(qint64 unitId, int log, qint64 fromKey, qint64 toKey);
    // The same one record at a time, for as many records as there are: each row is fetched
    // when visit has taken the one before (a forward-only query, also from a server), so
    // memory does not grow with their number. log: UnitMap::TripLog or FaultLog, or
    // AllLogs for both merged by time (within one second trips before faults), each log in
    // the order records() gives. visit returns false to stop early. False with error() when
    // the archive cannot be read (records visited until then stay visited).
    static constexpr int AllLogs = -1;
    using RecordVisitor = std::function<bool(const ArchivedRecord&)>;
    bool scanRecords(qint64 unitId, int log, qint64 fromKey, qint64 toKey,
                     const RecordVisitor& visit);
    qint64 recordCount(qint64 unitId = -1);

    // The collectors' own rows (table collectors, one per collector by its name): report
    // writes the collector's row, or replaces it, in one statement (several collectors write
    // at once). A report without a unit or a last poll keeps the ones the row had (a
    // collector started anew knows neither yet); an empty host stands for this computer's
    // name, an updatedAt of 0 for now. False with error() on failure (refused() for a name
    // or a value the table does not take: an empty name, an interval under 1 s, a negative
    // count, a unit the archive does not list).
    bool reportCollector(const CollectorState& state);
    // Every collector's row, by name; empty with error() on failure.
    QList<CollectorState> collectors();

    // Retention: the records whose eventKey lies before beforeKey, of one unit or of all
    // (unitId -1). countBefore() tells how many, purgeBefore() deletes them in one transaction
    // and tells how many it deleted; -1 on failure (nothing deleted). Units stay listed.
    qint64 countBefore(qint64 beforeKey, qint64 unitId = -1);
    qint64 purgeBefore(qint64 beforeKey, qint64 unitId = -1);

    // A consistent copy of an SQLite archive at path, taken while other programs write to it
    // (VACUUM INTO a temporary file beside path, which then replaces path: a copy is there
    // whole or not at all). False with error() for a server, or when the copy failed (nothing
    // changed at path); *writeFailed tells whether the failure was the copy's rather than the
    // archive's.
    bool backupTo(const QString& path, bool* writeFailed = nullptr);

    // The database's own check (SQLite's integrity and foreign key checks), and what the
    // archive itself requires of its rows (a log of 0 or 1, a record of its log's size, a
    // unit for every record), with the counts. False with error() when it could not run.
    struct Health {
        qint64 units = 0;
        qint64 records = 0;
        QStringList database;   // what the database's own check found, as it says it
        qint64 unknownLog = 0;  // records of a log other than trips and faults
        qint64 wrongSize = 0;   // records not of their log's size
        qint64 withoutUnit = 0; // records whose unit is not listed
        bool sound() const
        {
            return database.isEmpty() && unknownLog == 0 && wrongSize == 0 && withoutUnit == 0;
        }
    };
    bool check(Health* health);

    // A sortable number for the six time bytes of a record (second, minute, hour, day, month,
    // year after 2000): YYYYMMDDhhmmss.
    static qint64 eventKey(const uint8_t* time);
    static qint64 eventKey(const QDateTime& t);
    // The login name of the program's user (USER, USERNAME, else the system's user database),
    // as the records it reads first name their reader.
    static QString loginName();

private:
    class Transaction;
    bool exec(const QString& sql);
    bool migrate();
    bool hasTable(const QString& schema, const QString& table);
    bool rebuildRecords(bool fromVersion1);
    bool comment(std::span<const std::pair<const char*, const char*>> comments);
    bool addCollectors();
    const LogStore* blocks(qint64 unitId);
    bool fail(const QString& what, const class QSqlError& e);

    ArchiveLocation m_location;
    QString m_connection;
    QString m_error;
    bool m_refused = false;
    bool m_readOnly = false;
    bool m_open = false;
    bool m_migrationAllowed = true;
    bool m_migrationDue = false;
    struct FileId {
        bool known = false;
        quint64 device = 0, inode = 0;
        bool operator==(const FileId&) const = default;
    };
    static FileId fileId(const QString& path);
    FileId m_file, m_wal, m_shm; // the SQLite file, its log and the log's index as opened
    std::unique_ptr<QSqlQuery> m_insert, m_touch, m_lower; // prepared once per connection
    std::map<qint64, std::unique_ptr<LogStore>> m_blocks;  // unit id -> its block table
    QString m_host, m_user, m_program;                     // who reads, for new records
};
