#include "history/HistoryLink.h"

class HistoryLink::Runner : public QObject
{
public:
    explicit Runner(const ArchiveLocation& location) : m_location(location) {}
    ~Runner() override
    {
        m_query.reset();
        m_archive.reset(); // its connection goes with the thread that used it
    }

    void run(const Work& work)
    {
        Context c;
        if (!m_query) {
            m_archive = std::make_unique<Archive>(m_location);
            if (m_archive->open() && m_archive->completeIndexes()) {
                m_query = std::make_unique<EventQuery>(*m_archive);
            } else {
                c.error = m_archive->error();
                m_archive.reset();
            }
        }
        c.archive = m_archive.get();
        c.query = m_query.get();
        work(c);
        if (c.dropConnection) {
            m_query.reset();
            m_archive.reset();
        }
    }

private:
    ArchiveLocation m_location;
    std::unique_ptr<Archive> m_archive;
    std::unique_ptr<EventQuery> m_query;
};

void HistoryLink::Context::failed()
{
    dropConnection = true;
}

HistoryLink::HistoryLink(const ArchiveLocation& location, QObject* parent)
    : QObject(parent), m_location(location), m_runner(new Runner(location))
{
    m_thread.setObjectName(QStringLiteral("history"));
    m_runner->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_runner, &QObject::deleteLater);
    m_thread.start();
}

HistoryLink::~HistoryLink()
{
    m_thread.quit();
    m_thread.wait();
}

void HistoryLink::run(Work work)
{
    Runner* runner = m_runner;
    QMetaObject::invokeMethod(
        runner, [runner, work = std::move(work)] { runner->run(work); }, Qt::QueuedConnection);
}
