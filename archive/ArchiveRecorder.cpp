#include "archive/ArchiveRecorder.h"

#include "archive/ArchiveTexts.h"
#include "archive/UnitConfig.h"
#include "files/Settings.h"
#include "unit/LogStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}
} // namespace

ArchiveRecorder::ArchiveRecorder(const ArchiveLocation& location, QObject* parent)
    : QObject(parent), m_archive(std::make_unique<Archive>(location))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ArchiveRecorder::retry);
    m_pool.setMaxThreadCount(1);
    // Migrating a large archive takes a while: never on this thread.
    m_archive->setMigrationAllowed(false);
    if (viaProbe())
        startProbe(); // the first connection, in the background
}

ArchiveRecorder::~ArchiveRecorder()
{
    // A probe under way ends within the URL's connect_timeout; its answer is dropped.
    m_pool.waitForDone();
}

void ArchiveRecorder::setRetryInterval(int ms)
{
    m_retryMs = ms;
    if (m_retry.isActive())
        m_retry.start(ms);
}

std::unique_ptr<ArchiveRecorder> ArchiveRecorder::fromSettings(bool* passwordRemoved)
{
    if (passwordRemoved)
        *passwordRemoved = false;
    Settings key;
    if (key.value(Stored::ArchiveOnOff) == QLatin1String("0"))
        return nullptr;
    const ArchiveLocation l = ArchiveLocation::parse(key.value(Stored::ArchiveUrl));
    if (l.hadPassword) {
        key.setValue(Stored::ArchiveUrl, l.url);
        if (passwordRemoved)
            *passwordRemoved = true;
    }
    return std::make_unique<ArchiveRecorder>(l);
}

int ArchiveRecorder::occurrence(const LogStore& store, int log, int index)
{
    int n = 1;
    if (log == UnitMap::TripLog) {
        const auto& r = store.Trips[size_t(index)].bytes;
        for (int i = 0; i < index; ++i)
            n += store.Trips[size_t(i)].bytes == r;
    } else {
        const auto& r = store.Faults[size_t(index)].bytes;
        for (int i = 0; i < index; ++i)
            n += store.Faults[size_t(i)].bytes == r;
    }
    return n;
}

void ArchiveRecorder::configurationRead(const LogStore& store, int entries)
{
    const QByteArray config = UnitConfig::fromStore(store, entries);
    const QByteArray fp = UnitConfig::fingerprint(config);
    auto it = m_configIndex.constFind(fp);
    if (it == m_configIndex.constEnd()) {
        it = m_configIndex.insert(fp, int(m_configs.size()));
        m_configs.push_back({config, -1, false});
    }
    m_current = *it;
    m_configs[size_t(m_current)].touch = true;
    flush();
}

void ArchiveRecorder::recordRead(const LogStore& store, int log, int index, bool rowNow)
{
    if (m_current < 0 || index < 0)
        return; // no configuration read: nothing to decode the record with
    const UnitMap::Log& which = UnitMap::logOf(log);
    if (index >= which.capacity)
        return;
    Pending p;
    p.unit = m_current;
    p.record.log = which.number;
    const uint8_t* bytes = which.number == UnitMap::TripLog
                               ? store.Trips[size_t(index)].bytes.data()
                               : store.Faults[size_t(index)].bytes.data();
    const int size = which.bytes();
    p.record.raw = QByteArray(reinterpret_cast<const char*>(bytes), size);
    p.record.occurrence = occurrence(store, log, index);
    p.record.position = index;
    p.record.readAt = now();
    p.record.eventKey = Archive::eventKey(bytes + size - 6);
    if (m_pending.size() >= size_t(m_maxPending) && m_available)
        flush(); // a download's batch beyond what is kept: written now, while the archive takes it
    if (m_pending.size() >= size_t(m_maxPending)) {
        m_pending.pop_front();
        if (m_dropped++ == 0)
            Q_EMIT dropping();
    }
    m_pending.push_back(std::move(p));
    if (rowNow)
        flush();
}

bool ArchiveRecorder::ensureOpen()
{
    if (m_archive->isOpen())
        return true;
    if (m_down && m_sinceFailure.isValid() && m_sinceFailure.elapsed() < m_retryMs)
        return false;
    return openNow();
}

bool ArchiveRecorder::openNow()
{
    if (m_archive->isOpen())
        return true;
    if (!m_archive->open()) {
        if (m_archive->migrationDue()) {
            m_migrating = true; // the probe migrates; the records wait for it
            startProbe();
            return false;
        }
        failed(m_archive->error());
        return false;
    }
    for (Config& c : m_configs)
        c.id = -1; // ids belong to one database
    return true;
}

bool ArchiveRecorder::followPath()
{
    if (!m_archive->isOpen() || m_archive->stillAtPath())
        return true;
    // The old connection goes first, with its write-ahead log, and the new one starts on
    // what is at the path now.
    m_archive->letGo();
    if (!openNow())
        return false;
    Q_EMIT reopened();
    return true;
}

void ArchiveRecorder::failed(const QString& error)
{
    m_error = error;
    m_down = true;
    m_sinceFailure.start();
    if (viaProbe()) {
        // A lost server connection is made anew, by the next probe. A locked or full SQLite
        // file keeps its connection.
        m_archive->close();
        if (!m_probing)
            m_retry.start(m_retryMs);
    } else {
        // A connection that may only read stays so: the file is opened anew at the next try,
        // for writing once it can be written.
        if (m_archive->readOnly())
            m_archive->close();
        if (!m_retry.isActive())
            m_retry.start(m_retryMs); // what waits is tried again, also without a later record
    }
    setAvailable(false);
}

void ArchiveRecorder::retry()
{
    if (viaProbe() && !m_archive->isOpen()) {
        startProbe();
        return;
    }
    if (due() && openNow())
        write();
}

void ArchiveRecorder::retryNow()
{
    m_retry.stop();
    if (viaProbe() && !m_archive->isOpen()) {
        if (!m_probing)
            startProbe();
        return;
    }
    retry();
}

void ArchiveRecorder::startProbe()
{
    if (m_probing)
        return;
    m_retry.stop();
    m_probing = true;
    const ArchiveLocation where = m_archive->location();
    m_pool.start([this, where] {
        // A connection of this thread's own, which also brings the schema up to date.
        bool ok = false;
        QString error;
        {
            Archive probe(where);
            ok = probe.open();
            error = probe.error();
        }
        QMetaObject::invokeMethod(
            this, [this, ok, error] { probeDone(ok, error); }, Qt::QueuedConnection);
    });
}

void ArchiveRecorder::probeDone(bool ok, const QString& error)
{
    m_probing = false;
    if (m_archive->isOpen())
        return; // lastTry() connected meanwhile
    if (!ok) {
        failed(error);
        return;
    }
    m_migrating = false;
    // The server answered a moment ago: connect on this thread, then write what waits.
    if (openNow())
        write(); // available again once it went through
}

bool ArchiveRecorder::due() const
{
    bool due = !m_pending.empty();
    for (const Config& c : m_configs)
        due = due || c.touch;
    return due;
}

bool ArchiveRecorder::flush()
{
    if (!due())
        return true;
    if (viaProbe()) {
        if (!m_archive->isOpen()) {
            if (!m_probing && !m_retry.isActive())
                startProbe();
            return false; // the records wait for the probe
        }
    } else {
        if (m_down && m_archive->isOpen() && m_sinceFailure.elapsed() < m_retryMs)
            return false;
        if (!ensureOpen())
            return false;
    }
    return write();
}

bool ArchiveRecorder::reportCollector(const CollectorState& state)
{
    if (m_down)
        return false; // records wait for the archive; the row would too
    if (!m_archive->isOpen() && (viaProbe() || !ensureOpen()))
        return false; // a server is connected by the probe, never here
    return followPath() && m_archive->reportCollector(state);
}

bool ArchiveRecorder::lastTry()
{
    if (!due())
        return true;
    m_retry.stop();
    // The program ends: an older schema is brought up to date here and now.
    m_archive->setMigrationAllowed(true);
    const bool ok = openNow() && write();
    m_archive->setMigrationAllowed(false);
    return ok;
}

bool ArchiveRecorder::write()
{
    if (!followPath())
        return false;
    const qint64 t = now();
    QString refusal; // why the archive refused a unit or its records
    // Units first (a download's registers the unit even when its logs are empty). A unit
    // the archive refuses stays unregistered; the others go on.
    for (Config& c : m_configs) {
        if (c.id >= 0 && !c.touch)
            continue;
        const qint64 id = m_archive->registerUnit(c.config, t);
        if (id >= 0) {
            c.id = id;
            c.touch = false;
        } else if (m_archive->refused()) {
            refusal = m_archive->error();
        } else {
            failed(m_archive->error());
            return false;
        }
    }
    // Then the records, one transaction per run of one unit's records. The runs of a unit
    // that is not registered, or whose records the archive refuses, keep waiting in order.
    std::deque<Pending> kept;
    size_t done = 0;
    bool down = false;
    while (done < m_pending.size()) {
        const int unit = m_pending[done].unit;
        Config& c = m_configs[size_t(unit)];
        size_t end = done;
        while (end < m_pending.size() && m_pending[end].unit == unit)
            ++end;
        bool keep = c.id < 0;
        if (!keep) {
            std::vector<ArchivedRecord> batch;
            batch.reserve(end - done);
            for (size_t i = done; i < end; ++i)
                batch.push_back(m_pending[i].record);
            if (!m_archive->addRecords(c.id, batch, t)) {
                if (!m_archive->refused()) {
                    down = true;
                    break;
                }
                refusal = m_archive->error();
                c.id = -1; // registered again at the next try (its row may be gone)
                keep = true;
            } else {
                Q_EMIT written(c.id);
            }
        }
        if (keep)
            std::move(m_pending.begin() + qsizetype(done), m_pending.begin() + qsizetype(end),
                      std::back_inserter(kept));
        done = end;
    }
    kept.insert(kept.end(), std::make_move_iterator(m_pending.begin() + qsizetype(done)),
                std::make_move_iterator(m_pending.end()));
    m_pending = std::move(kept);
    if (down) {
        failed(m_archive->error());
        return false;
    }
    m_down = false;
    if (due()) {
        // Only what the archive refused waits: it is tried again later, the rest went on.
        m_error = refusal;
        if (!m_retry.isActive())
            m_retry.start(m_retryMs);
        setAvailable(false);
        return false;
    }
    setAvailable(true);
    if (m_dropped > 0) {
        const qint64 count = m_dropped;
        m_dropped = 0;
        Q_EMIT droppedWhileWaiting(count);
    }
    Q_EMIT drained();
    return true;
}

void ArchiveRecorder::setAvailable(bool on)
{
    if (on == m_available)
        return;
    m_available = on;
    Q_EMIT availabilityChanged(on);
}
