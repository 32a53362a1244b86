// The archive's record sink: every record the download and polling read is written to the
// archive before its row appears: a polled record at once, the records of a download batch by
// batch as the download hands them over (one transaction for many records keeps a full
// download cheap). An archive that cannot be opened or written never stops them: the records
// wait in memory and are written, oldest first, once the archive is back (tried at most every
// retry interval).
//
// A unit the archive refuses (a value it cannot hold) keeps its own records waiting, never
// those of another unit. An SQLite file deleted or replaced under the program is noticed
// before the next write: the path is opened anew (a new archive created there if need be),
// so that no record goes to a file that no longer has a name.
//
// An SQLite file is opened and written on the calling thread; one whose schema is older is
// brought up to date by a probe on the worker thread first (the records wait meanwhile). A
// PostgreSQL server is written on the calling thread only while it is known to answer: the first
// connection and every attempt after a failure are made by a probe on a worker thread (its own
// connection), and only once a probe got through does the recorder connect on its own thread and
// write what waits. So the calling (GUI) thread never waits for a server that is down or silent; a
// server that fails in the middle of a write holds it at most for the libpq bounds of the
// connection URL.
#pragma once

#include "archive/Archive.h"
#include "archive/CollectorState.h"
#include "link/RecordSink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

class ArchiveRecorder : public QObject, public RecordSink
{
    Q_OBJECT
public:
    explicit ArchiveRecorder(const ArchiveLocation& location, QObject* parent = nullptr);
    ~ArchiveRecorder() override;

    // The recorder the settings ask for (ARCHIVE_ON_OFF, ARCHIVE_URL): nullptr when the
    // archive is switched off. A password found in ARCHIVE_URL is removed from the settings
    // at once (passwords live in ~/.pgpass or PGPASSFILE); *passwordRemoved tells.
    static std::unique_ptr<ArchiveRecorder> fromSettings(bool* passwordRemoved = nullptr);

    void configurationRead(const LogStore& store, int entries) override;
    void recordRead(const LogStore& store, int log, int index, bool rowNow) override;
    void recordsDue() override { flush(); }

    // Writes what waits (records and the unit of the last configuration). True when nothing
    // waits afterwards. Never connects to a server: while the server is not connected, false
    // (a probe on the worker thread connects; the records wait for it).
    bool flush();
    // Writes a collector's state row on the recorder's own connection (one connection per
    // collector on a shared server), unless the archive failed: false then, or when the write
    // failed (the records' next write finds out what is wrong). A server is never connected
    // here: its probe does that.
    bool reportCollector(const CollectorState& state);
    // One last try for a program that is about to end: like flush(), but connects at once on
    // this thread whatever failed before (may wait up to the URL's connect_timeout).
    bool lastTry();
    // Tries what waits now, without waiting out the retry interval: an SQLite file is opened
    // and written on this thread; a server is probed on the worker thread, and written once
    // it answers.
    void retryNow();

    bool available() const { return m_available; }
    // Where the records go.
    const ArchiveLocation& location() const { return m_archive->location(); }
    // A probe for the server is under way on the worker thread.
    bool probing() const { return m_probing; }
    bool connected() const { return m_archive->isOpen(); }
    QString lastError() const { return m_error; }
    int pending() const { return int(m_pending.size()); }
    // The archive's id of the unit whose records are read now: -1 before a configuration was
    // read or while the archive has not registered it (it is unavailable, or refused it).
    qint64 unitId() const { return m_current < 0 ? -1 : m_configs[size_t(m_current)].id; }
    // How long after a failure the archive is left alone (default 5 s).
    void setRetryInterval(int ms);
    // Records kept in memory while the archive is unavailable; the oldest go beyond it.
    static constexpr int MaxPending = 200000;
    void setMaxPending(int records) { m_maxPending = std::max(1, records); }
    int maxPending() const { return m_maxPending; }
    // Records dropped since the archive last took everything that waited (they are still on
    // the unit: a download brings them back).
    qint64 dropped() const { return m_dropped; }

    // The occurrence number of record `index` of a log in the store: 1 + the number of
    // identical records before it.
    static int occurrence(const LogStore& store, int log, int index);

Q_SIGNALS:
    // The archive became unavailable (false: records wait) or could be written again (true).
    void availabilityChanged(bool available);
    // A write left nothing waiting.
    void drained();
    // Records of a unit reached the archive (a window that shows them reads them anew).
    void written(qint64 unitId);
    // The SQLite file was deleted or replaced under the program: its path was opened anew.
    void reopened();
    // More records wait than are kept: from now on the oldest are dropped (once per spell of
    // the archive being away).
    void dropping();
    // The archive took everything that waited, after `count` records had been dropped
    // (emitted before drained()).
    void droppedWhileWaiting(qint64 count);

private:
    struct Pending {
        int unit; // index into m_configs
        ArchivedRecord record;
    };
    struct Config {
        QByteArray config;
        qint64 id = -1;     // in the open archive; -1 not yet registered
        bool touch = false; // a download read it: its last-read time is due
    };
    void setAvailable(bool on);
    bool ensureOpen();
    bool openNow();    // opens the archive whatever failed before; false after failed()
    bool followPath(); // an SQLite file deleted or replaced: its path opened anew
    bool due() const;  // records or a unit wait
    bool write();
    void retry(); // the retry timer: what waits is tried again
    void failed(const QString& error);
    void startProbe();
    void probeDone(bool ok, const QString& error);
    // A server, and an SQLite file while a probe brings its schema up to date.
    bool viaProbe() const
    {
        return m_migrating || m_archive->location().kind == ArchiveLocation::PostgreSQL;
    }

    std::unique_ptr<Archive> m_archive;
    std::vector<Config> m_configs;
    QHash<QByteArray, int> m_configIndex; // fingerprint -> m_configs
    int m_current = -1;                   // the configuration of the records now read
    std::deque<Pending> m_pending;        // oldest first; the oldest go beyond m_maxPending
    int m_maxPending = MaxPending;
    qint64 m_dropped = 0;
    bool m_available = true;
    bool m_down = false; // the archive itself failed (not one unit's records)
    QString m_error;
    QElapsedTimer m_sinceFailure;
    int m_retryMs = 5000;
    bool m_probing = false;
    bool m_migrating = false; // an SQLite file's schema is brought up to date by the probe
    QTimer m_retry;           // after a failure: the next probe, or the next write of what waits
    QThreadPool m_pool;       // the probe's thread; last, so that it ends first
};
