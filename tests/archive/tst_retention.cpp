// lvu-archive's care of an SQLite archive that lvu-read filled from the DEMO unit: purge says
// how many records lie before a time and deletes them only with --yes, of one unit or all,
// and refuses a bad time or an unknown unit with nothing deleted; backup makes a whole copy
// while another connection holds a write open, replaces an old copy only when complete and
// keeps it on a full disk; check reports the counts and every kind of damaged row.
#include "common/ArchiveSql.h"
#include "common/FileLimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace
{
const QString readPath = QStringLiteral(LVU_BINARY_DIR "/lvu-read");
const QString archivePath = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

struct Result {
    int code = -1; // -2: ended by a signal
    QString out, err;
};

Result exec(const QString& program, const QStringList& args, qint64 limit = -1)
{
    QProcess p;
    if (limit >= 0)
        filelimit::applyTo(p, limit, filelimit::Signal::Default);
    p.start(program, args);
    Result r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A statement on its own connection to an SQLite file: the value of its first column, or
// "error: " and the reason.
QVariant query(const QString& path, const QString& sql)
{
    Direct direct(path);
    // Damage as a tool that ignores the archive's CHECK constraints (log IN (0, 1)) could make
    // it, for check to find.
    direct.run({u"PRAGMA ignore_check_constraints = ON"_s});
    const QVariant value = direct.value(sql);
    return direct.error().isEmpty() ? value : QVariant(u"error: "_s + direct.error());
}

qint64 records(const QString& path)
{
    return query(path, u"SELECT COUNT(*) FROM records"_s).toLongLong();
}

// The rows of a table file with a date before the given day (dd.MM.yyyy;...).
int rowsBefore(const QString& tableFile, QDate day)
{
    QFile f(tableFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QDate d = QDate::fromString(QString::fromLatin1(line.left(10)), u"dd.MM.yyyy"_s);
        if (d.isValid() && d < day)
            ++n;
    }
    return n;
}
} // namespace

class TestRetention : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_filled; // the archive lvu-read filled; each case works on a copy
    qint64 m_total = 0;
    int m_beforeMarch = 0; // records of 2014 before 1 March

    QString fresh(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QFile::remove(path);
        return QFile::copy(m_filled, path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_filled = m_dir.filePath(u"filled.sqlite"_s);
        const QString trips = m_dir.filePath(u"t.csv"_s), faults = m_dir.filePath(u"f.csv"_s);
        const Result r = exec(readPath, {u"--port"_s, u"DEMO"_s, u"--archive"_s, m_filled,
                                         u"--quiet"_s, u"--trips"_s, trips, u"--faults"_s, faults});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Nothing is left in the write-ahead log: the copies below are whole.
        QVERIFY(query(m_filled, u"PRAGMA wal_checkpoint(TRUNCATE)"_s).isValid());
        m_total = records(m_filled);
        m_beforeMarch =
            rowsBefore(trips, QDate(2014, 3, 1)) + rowsBefore(faults, QDate(2014, 3, 1));
        QVERIFY(m_beforeMarch > 0 && m_beforeMarch < m_total);
    }

    void purge_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("deletes");
        QTest::addColumn<QString>("says");
        QTest::newRow("count only") << QStringList{u"--before"_s, u"2014-03-01"_s} << 0 << false
                                    << u"Records to delete: %1."_s;
        QTest::newRow("all units") << QStringList{u"--before"_s, u"2014-03-01"_s, u"--yes"_s} << 0
                                   << true << u"Records deleted: %1."_s;
        QTest::newRow("one unit") << QStringList{u"--before"_s, u"2014-03-01T00:00:00"_s,
                                                 u"--unit"_s, u"1"_s, u"--yes"_s}
                                  << 0 << true << u"Records deleted: %1."_s;
        QTest::newRow("impossible date") << QStringList{u"--before"_s, u"2014-02-30"_s, u"--yes"_s}
                                         << 1 << false << u"A time must be"_s;
        QTest::newRow("unknown unit")
            << QStringList{u"--before"_s, u"2014-03-01"_s, u"--unit"_s, u"9"_s, u"--yes"_s} << 1
            << false << u"No unit with the id 9"_s;
        QTest::newRow("no time") << QStringList{u"--yes"_s} << 1 << false << u"--before"_s;
        QTest::newRow("an export option")
            << QStringList{u"--before"_s, u"2014-03-01"_s, u"--output"_s, u"x"_s} << 1 << false
            << u"purge takes no --output"_s;
    }
    void purge()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(bool, deletes);
        QFETCH(QString, says);
        const QString path = fresh(u"purge.sqlite"_s);
        const Result r =
            exec(archivePath,
                 QStringList{u"--archive"_s, path, u"--lang"_s, u"en"_s, u"purge"_s} + args);
        QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        if (says.contains(u"%1"_s))
            says = says.arg(m_beforeMarch);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QCOMPARE(records(path), deletes ? m_total - m_beforeMarch : m_total);
        // The units stay, and a second purge finds nothing more to delete.
        QCOMPARE(query(path, u"SELECT COUNT(*) FROM units"_s).toInt(), 1);
        if (deletes) {
            const Result again = exec(archivePath, {u"--archive"_s, path, u"--lang"_s, u"en"_s,
                                                    u"purge"_s, u"--before"_s, u"2014-03-01"_s});
            QVERIFY2(again.err.contains(u"Records to delete: 0."_s), qPrintable(again.err));
        }
    }

    // A copy taken while another connection holds a write it has not committed holds what
    // was committed, and is a sound archive of its own; an old copy is replaced whole.
    void backupWhileWriting()
    {
        const QString path = fresh(u"busy.sqlite"_s);
        const QString copy = m_dir.filePath(u"copy.sqlite"_s);
        QFile::remove(copy);
        {
            QFile old(copy);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an old copy") > 0);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"writer"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"PRAGMA journal_mode=WAL"_s));
            QVERIFY(q.exec(u"BEGIN IMMEDIATE"_s));
            QVERIFY(q.exec(u"DELETE FROM records"_s));
            const Result r =
                exec(archivePath, {u"--archive"_s, path, u"--lang"_s, u"en"_s, u"backup"_s, copy});
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY(q.exec(u"ROLLBACK"_s));
        }
        QSqlDatabase::removeDatabase(u"writer"_s);
        QCOMPARE(records(copy), m_total);
        const Result check =
            exec(archivePath, {u"--archive"_s, copy, u"--lang"_s, u"en"_s, u"check"_s});
        QVERIFY2(check.code == 0, qPrintable(check.err));
        QCOMPARE(check.out, u"Units: 1, records: %1.\nThe archive is sound.\n"_s.arg(m_total));
        QCOMPARE(QDir(m_dir.path()).entryList({u".copy*"_s}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    // A full disk: exit 4, the old copy kept, no part of the new one left behind.
    void backupFullDisk()
    {
        // Large enough that half of it holds the write-ahead log and its index, which
        // opening the archive writes under the limit too.
        const QString path = fresh(u"full.sqlite"_s);
        QVERIFY(!query(path, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 4000) INSERT INTO records (unit_id, log, raw, "
                             "occurrence, event_time, position, read_at) SELECT 1, 1, "
                             "randomblob(12), 1, 20140101000000, 0, 0 FROM n"_s)
                     .toString()
                     .startsWith(u"error"_s));
        QVERIFY(query(path, u"PRAGMA wal_checkpoint(TRUNCATE)"_s).isValid());
        const QString copy = m_dir.filePath(u"kept.sqlite"_s);
        {
            QFile old(copy);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an old copy") > 0);
        }
        const qint64 limit = QFileInfo(path).size() / 2;
        QVERIFY2(limit > 100000, qPrintable(QString::number(limit)));
        const Result r = exec(
            archivePath, {u"--archive"_s, path, u"--lang"_s, u"en"_s, u"backup"_s, copy}, limit);
        QVERIFY2(r.code == 4, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(copy), qPrintable(r.err));
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an old copy"));
        QCOMPARE(QDir(m_dir.path()).entryList({u".kept*"_s}, QDir::Hidden | QDir::Files),
                 QStringList());
    }

    void backupRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("a server") << QStringList{u"--archive"_s,
                                                 u"postgresql://lvu@127.0.0.1:1/none"_s,
                                                 u"backup"_s, u"x.sqlite"_s}
                                  << 1 << u"pg_dump"_s;
        QTest::newRow("a folder") << QStringList{u"backup"_s, QDir::tempPath()} << 1
                                  << u"Cannot make the copy"_s;
        QTest::newRow("no file") << QStringList{u"backup"_s} << 1 << u"Usage"_s;
        QTest::newRow("the archive itself")
            << QStringList{u"backup"_s, u"%archive"_s} << 1 << u"the archive itself"_s;
        QTest::newRow("its log") << QStringList{u"backup"_s, u"%archive-wal"_s} << 1
                                 << u"the archive itself"_s;
        QTest::newRow("an option")
            << QStringList{u"backup"_s, u"x"_s, u"--yes"_s} << 1 << u"backup takes no --yes"_s;
    }
    void backupRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        const QString path = fresh(u"refused.sqlite"_s);
        QStringList all{u"--lang"_s, u"en"_s};
        if (!args.contains(u"--archive"_s))
            all << u"--archive"_s << path;
        args.replaceInStrings(u"%archive"_s, path);
        const Result r = exec(archivePath, all + args);
        QVERIFY2(r.code == code, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
    }

    // Rows the archive cannot hold as they are: exit 5 and one line per kind of damage.
    void checkFindsDamage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("says");
        QTest::newRow("a record cut short")
            << u"UPDATE records SET raw = substr(raw, 1, 5) WHERE (unit_id, log, raw, occurrence) "
               u"IN "
               "(SELECT unit_id, log, raw, occurrence FROM records WHERE log = 1 LIMIT 2)"_s
            << u"Records of a wrong size: 2."_s;
        QTest::newRow("an unknown log")
            << u"UPDATE records SET log = 7 WHERE (unit_id, log, raw, occurrence) IN "
               "(SELECT unit_id, log, raw, occurrence FROM records WHERE log = 0 LIMIT 1)"_s
            << u"Records of an unknown log: 1."_s;
        QTest::newRow("a unit gone")
            << u"UPDATE records SET unit_id = 42 WHERE (unit_id, log, raw, occurrence) IN "
               "(SELECT unit_id, log, raw, occurrence FROM records LIMIT 3)"_s
            << u"Records without their unit: 3."_s;
    }
    void checkFindsDamage()
    {
        QFETCH(QString, damage);
        QFETCH(QString, says);
        const QString path = fresh(u"damaged.sqlite"_s);
        QVERIFY(!query(path, damage).toString().startsWith(u"error"_s));
        const Result r =
            exec(archivePath, {u"--archive"_s, path, u"--lang"_s, u"en"_s, u"check"_s});
        QVERIFY2(r.code == 5, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY2(r.out.contains(says), qPrintable(r.out));
        QVERIFY2(!r.out.contains(u"sound"_s), qPrintable(r.out));
    }

    // A file that is no database cannot be checked: exit 2, said why.
    void checkOfNoDatabase()
    {
        const QString path = m_dir.filePath(u"junk.sqlite"_s);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        }
        const Result r =
            exec(archivePath, {u"--archive"_s, path, u"--lang"_s, u"en"_s, u"check"_s});
        QVERIFY2(r.code == 2, qPrintable(u"exit %1: %2"_s.arg(r.code).arg(r.err)));
        QVERIFY(!r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"
