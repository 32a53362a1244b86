#include "history/HistoryLink.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <mutex>
#include <sqlite3.h>

// What the link's thread shares with the link: the SQLite connection to interrupt (kept
// while it is open, under the mutex) and whether the link is going.
struct HistoryLink::Shared {
    std::mutex mutex;
    sqlite3* sqlite = nullptr;
    std::atomic<bool> stopping{false};
};

class HistoryLink::Runner : public QObject
{
public:
    Runner(const ArchiveLocation& location, std::shared_ptr<Shared> shared)
        : m_location(location), m_shared(std::move(shared))
    {
    }
    ~Runner() override
    {
        close(); // its connection goes with the thread that used it
    }

    void run(const Work& work)
    {
        if (m_shared->stopping)
            return; // the work waiting when the link goes is not done
        Context c;
        c.stop = &m_shared->stopping;
        if (!m_query) {
            m_archive = std::make_unique<Archive>(m_location);
            if (m_archive->open() && m_archive->completeIndexes()) {
                m_query = std::make_unique<EventQuery>(*m_archive);
                const QVariant v =
                    QSqlDatabase::database(m_archive->connectionName(), false).driver()->handle();
                if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) {
                    const std::lock_guard lock(m_shared->mutex);
                    m_shared->sqlite = *static_cast<sqlite3* const*>(v.data());
                }
            } else {
                c.error = m_archive->error();
                m_archive.reset();
            }
        }
        c.archive = m_archive.get();
        c.query = m_query.get();
        work(c);
        if (c.dropConnection)
            close();
    }

private:
    void close()
    {
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->sqlite = nullptr;
        }
        m_query.reset();
        m_archive.reset();
    }

    ArchiveLocation m_location;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Archive> m_archive;
    std::unique_ptr<EventQuery> m_query;
};

void HistoryLink::Context::failed()
{
    dropConnection = true;
}

HistoryLink::HistoryLink(const ArchiveLocation& location, QObject* parent)
    : QObject(parent), m_location(location), m_shared(std::make_shared<Shared>()),
      m_runner(new Runner(location, m_shared))
{
    m_thread.setObjectName(QStringLiteral("history"));
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    m_thread.start();
}

HistoryLink::~HistoryLink()
{
    m_shared->stopping = true;
    {
        // A search of a large file would otherwise be waited for to its end.
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->sqlite)
            sqlite3_interrupt(m_shared->sqlite);
    }
    m_thread.quit();
    m_thread.wait();
}

void HistoryLink::run(Work work)
{
    Runner* runner = m_runner;
    QMetaObject::invokeMethod(
        runner, [runner, work = std::move(work)] { runner->run(work); }, Qt::QueuedConnection);
}
