// The event history's way to the archive: a thread of its own with its own connection, so
// that no call to the database ever holds a window (a server that went away answers within
// its connect, keepalive and statement timeouts). Work is run there in the order it was
// given; each piece hands its results back to an object of the caller's thread. Work that
// was overtaken by newer work of its kind (a filter changed again) may skip itself: see
// Generation.
//
// The archive is opened when work first needs it (an older archive is brought up to date
// then, and the indexes the history reads by are made), and opened anew after work failed.
//
// When the link goes, the work under way is asked to stop: a statement running on an SQLite
// file is interrupted (it fails), and long work (a report) sees Context::stopping().
#pragma once

#include "archive/Archive.h"
#include "history/EventQuery.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// A counter of asks of one kind: work compares the number it was given with the latest and
// does nothing when it was overtaken.
class Generation
{
public:
    int next() { return ++*m_latest; }
    bool current(int generation) const { return *m_latest == generation; }
    std::shared_ptr<std::atomic<int>> latest() const { return m_latest; }

private:
    std::shared_ptr<std::atomic<int>> m_latest = std::make_shared<std::atomic<int>>(0);
};

class HistoryLink : public QObject
{
    Q_OBJECT
public:
    // What work sees on the thread: the archive and its queries, both open, or why not.
    struct Context {
        Archive* archive = nullptr;
        EventQuery* query = nullptr;
        QString error; // why the archive could not be opened
        bool ready() const { return query != nullptr; }
        // The last step failed: the connection is opened anew for the next work.
        void failed();
        bool dropConnection = false;
        // The link is going: long work ends early, and fails (its result is not wanted).
        bool stopping() const { return stop && stop->load(); }
        const std::atomic<bool>* stop = nullptr;
    };
    using Work = std::function<void(Context&)>;

    explicit HistoryLink(const ArchiveLocation& location, QObject* parent = nullptr);
    ~HistoryLink() override; // waits for the work under way, not for the work waiting
    HistoryLink(const HistoryLink&) = delete;
    HistoryLink& operator=(const HistoryLink&) = delete;

    const ArchiveLocation& location() const { return m_location; }

    // Runs work on the thread after what was given before.
    void run(Work work);
    // Runs work on the thread, then done(result) on the application's thread (the receiver's),
    // unless the receiver went meanwhile.
    template <class T>
    void ask(std::function<T(Context&)> work, QObject* receiver, std::function<void(T)> done)
    {
        QPointer<QObject> to(receiver);
        run([work = std::move(work), to, done = std::move(done)](Context& c) mutable {
            T result = work(c);
            // Whether the receiver is still there is asked on its own thread (the
            // application's), where it would be deleted: never between a check and a call.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [to, done = std::move(done), result = std::move(result)]() mutable {
                    if (to)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

private:
    class Runner;
    struct Shared;
    ArchiveLocation m_location;
    std::shared_ptr<Shared> m_shared;
    QThread m_thread;
    Runner* m_runner = nullptr;
};
