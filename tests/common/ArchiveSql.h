// A connection of a test's own to an archive's database, beside the archive's: statements
// run as they are, rows read back. For tests that damage, inspect or hold an archive.
#pragma once

#include "archive/Archive.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

// A connection of the test's own to an archive's database (on a server, the archive's
// schema first, then public).
class Direct
{
public:
    explicit Direct(const QString& url)
    {
        const ArchiveLocation l = ArchiveLocation::parse(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(
            l.kind == ArchiveLocation::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
            m_name);
        if (l.kind == ArchiveLocation::SQLite) {
            db.setDatabaseName(l.path);
        } else {
            db.setHostName(l.host);
            db.setPort(l.port);
            db.setUserName(l.user);
            db.setDatabaseName(l.database);
        }
        if (!db.open())
            m_error = db.lastError().text();
        else if (l.kind == ArchiveLocation::PostgreSQL)
            run({QStringLiteral("SET search_path TO %1, public").arg(l.schema)});
    }
    ~Direct() { QSqlDatabase::removeDatabase(m_name); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Runs statements; the first failure's text, or an empty text.
    QString run(const QStringList& statements)
    {
        QSqlQuery q(db());
        for (const QString& sql : statements)
            if (m_error.isEmpty() && !q.exec(sql))
                m_error = sql + QStringLiteral(": ") + q.lastError().text();
        return m_error;
    }
    QList<QVariantList> rows(const QString& sql)
    {
        QList<QVariantList> out;
        QSqlQuery q(db());
        if (!q.exec(sql)) {
            m_error = sql + QStringLiteral(": ") + q.lastError().text();
            return out;
        }
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    QVariant value(const QString& sql)
    {
        const auto r = rows(sql);
        return r.isEmpty() ? QVariant() : r[0].value(0);
    }
    QString error() const { return m_error; }

private:
    QString m_name = QStringLiteral("direct-%1").arg(quintptr(this));
    QString m_error;
};
