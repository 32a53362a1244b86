// A throwaway PostgreSQL cluster for the archive tests: initdb in a temporary folder, started
// on a free loopback port as an unprivileged user (nobody when the tests run as root), with
// trust authentication for the user lvu, stopped and removed at the end. Not available when
// the PostgreSQL server binaries are missing.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <unistd.h>

class PgCluster
{
public:
    PgCluster()
    {
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& v : versions)
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(v);
    }
    ~PgCluster() { stop(); }

    bool binariesFound() const { return !m_bin.isEmpty(); }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    bool start()
    {
        if (!m_dir.isValid() || !binariesFound())
            return fail(QStringLiteral("no folder or no binaries"));
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther);
        {
            QTcpServer probe; // a free port, given back at once
            if (!probe.listen(QHostAddress::LocalHost))
                return fail(QStringLiteral("no free port"));
            m_port = probe.serverPort();
        }
        const QString data = m_dir.filePath(QStringLiteral("data"));
        if (!runAsOwner(QStringLiteral("initdb"),
                        {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                         QStringLiteral("-U"), QStringLiteral("lvu"), QStringLiteral("-E"),
                         QStringLiteral("UTF8"), QStringLiteral("--no-sync")}))
            return false;
        m_data = data;
        return restart();
    }

    // Stopped hard, as a crash would: every connection is cut at once (pg_ctl stop -m
    // immediate). The data stays for restart().
    void stop()
    {
        if (!m_running)
            return;
        runAsOwner(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), m_data, QStringLiteral("-m"),
                                              QStringLiteral("immediate"), QStringLiteral("stop")});
        m_running = false;
    }

    // Starts the cluster again on its port, after stop().
    bool restart()
    {
        if (m_data.isEmpty())
            return fail(QStringLiteral("no cluster"));
        if (!runAsOwner(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), m_data, QStringLiteral("-w"), QStringLiteral("-l"),
                         m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
                         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                             .arg(m_port)
                             .arg(m_dir.path()),
                         QStringLiteral("start")}))
            return false;
        m_running = true;
        return true;
    }
    bool running() const { return m_running; }

    // A new empty database; its URL.
    QString createDatabase(const QString& name)
    {
        const QString conn = QStringLiteral("pg-admin");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(QStringLiteral("lvu"));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (db.open()) {
                QSqlQuery q(db);
                ok = q.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
                if (!ok)
                    m_error = q.lastError().text();
            } else {
                m_error = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(conn);
        return ok ? QStringLiteral("postgresql://lvu@127.0.0.1:%1/%2").arg(m_port).arg(name)
                  : QString();
    }

private:
    bool fail(const QString& e)
    {
        m_error = e;
        return false;
    }
    bool runAsOwner(const QString& tool, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(m_dir.path());
        if (::geteuid() == 0) {
            // The server refuses to run as root: an unprivileged user owns the cluster.
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody"), m_dir.path()});
            p.start(QStringLiteral("runuser"),
                    QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                QStringLiteral("--"), m_bin + tool} +
                        args);
        } else {
            p.start(m_bin + tool, args);
        }
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return fail(tool + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()));
        return true;
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/lvu-pg-XXXXXX")};
    QString m_bin, m_data, m_error;
    int m_port = 0;
    bool m_running = false;
};
