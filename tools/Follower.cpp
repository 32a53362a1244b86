#include "tools/Follower.h"

#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "files/SaveFile.h"
#include "link/Download.h"
#include "link/LinkSteps.h"
#include "link/LvuCore.h"
#include "link/Monitor.h"
#include "unit/UnitMap.h"

#include <algorithm>
#include <array>

namespace
{
enum Text { PauseText, DownloadAgainText, PollingStoppedText, TextCount };
// Russian, then English.
const std::array<std::array<QString, TextCount>, 2> Texts{{
    {
        QStringLiteral("Следующая попытка через %1 с."),
        QStringLiteral("Журналы загружаются заново."),
        QStringLiteral("Опрос остановился: журналы загружаются заново."),
    },
    {
        QStringLiteral("Next try in %1 s."),
        QStringLiteral("The logs are downloaded anew."),
        QStringLiteral("Polling stopped: the logs are downloaded anew."),
    },
}};

// How often the follower looks whether polling is still under way.
constexpr int WatchMs = 5000;
// Rows a table may grow to by polls before it is built anew from the store (which holds as
// many records as the unit): a follow that runs for years keeps its memory.
constexpr int RowsKept = 2;
} // namespace

Follower::Follower(LvuCore& core, ArchiveRecorder* archive, const Options& options, Say say)
    : m_core(core), m_archive(archive), m_options(options), m_say(std::move(say))
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Follower::tryAgain);
    m_watch.setInterval(WatchMs);
    connect(&m_watch, &QTimer::timeout, this, &Follower::housekeeping);
    connect(&m_core.Loader, &Download::connectReported, this, &Follower::connected);
    connect(&m_core.Loader, &Download::ended, this, &Follower::downloadEnded);
    m_core.recordSink = this;
    if (m_archive) {
        connect(m_archive, &ArchiveRecorder::dropping, this, &Follower::archiveDropping);
        connect(m_archive, &ArchiveRecorder::droppedWhileWaiting, this, &Follower::archiveDropped);
    }
    if (!m_options.name.isEmpty() && m_archive) {
        m_row.name = m_options.name;
        m_row.state = QString::fromLatin1(CollectorState::Starting);
        m_row.since = QDateTime::currentSecsSinceEpoch();
        m_row.intervalS = std::max(ReportMs, m_options.intervalMs) / 1000;
        m_report.setInterval(m_row.intervalS * 1000);
        connect(&m_report, &QTimer::timeout, this, &Follower::report);
    }
}

QString Follower::state() const
{
    if (m_archive && !m_archive->available())
        return QString::fromLatin1(CollectorState::ArchiveWaiting);
    if (m_phase == Phase::Polling)
        return QString::fromLatin1(m_lost ? CollectorState::UnitLost : CollectorState::Polling);
    if (m_phase == Phase::Waiting || (m_phase == Phase::Connecting && m_downloaded))
        return QString::fromLatin1(CollectorState::UnitLost);
    return QString::fromLatin1(m_downloaded ? CollectorState::OtherUnit : CollectorState::Starting);
}

void Follower::report()
{
    if (m_row.name.isEmpty())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString s = state();
    if (s != m_row.state) {
        m_row.state = s;
        m_row.since = now;
    }
    if (s == QLatin1String(CollectorState::Polling))
        m_row.lastPoll = now;
    if (m_day != QDate::currentDate()) {
        m_day = QDate::currentDate();
        m_row.recordsToday = 0;
    }
    const qint64 unit = m_archive->unitId();
    m_row.unitId = unit >= 0 ? std::optional<qint64>(unit) : std::nullopt;
    m_row.updatedAt = now;
    m_report.start(); // the next row at the latest one period on
    // The row goes on the recorder's connection, and only while the archive takes records:
    // otherwise it would wait for the same archive, and the next one tells.
    m_archive->reportCollector(m_row);
}

const QString& Follower::text(int index) const
{
    return Texts[m_core.LanguageFlag == 0 ? 0 : 1][size_t(index)];
}

void Follower::start()
{
    m_phase = Phase::Connecting;
    m_watch.start();
    m_core.connectUnit();
    if (!m_row.name.isEmpty()) {
        m_day = QDate::currentDate();
        report();
    }
}

void Follower::connected(bool ok)
{
    if (m_phase != Phase::Connecting)
        return;
    if (ok) {
        m_connectFailure.clear();
        download();
        return;
    }
    // Why, once for a spell of failures (the status bar tells: the port, the unit silent).
    if (!m_panel.isEmpty() && m_panel != m_connectFailure) {
        m_connectFailure = m_panel;
        m_say(m_panel, true);
    }
    m_row.lastError = m_panel;
    tryAgainLater();
}

void Follower::download()
{
    m_phase = Phase::Downloading;
    m_downloadDue = false;
    m_seenTrips = m_sameUnit ? m_core.Store.TripCount : -1;
    m_seenFaults = m_sameUnit ? m_core.Store.FaultCount : -1;
    m_sameUnit = false;
    m_lost = false;
    m_status.clear();
    m_core.Loader.FileNew1Execute();
}

void Follower::downloadEnded(bool finished)
{
    if (m_phase != Phase::Downloading)
        return;
    if (!finished) {
        tryAgainLater();
        return;
    }
    // Polling began with the download's end (PollingOn): its first poll is out.
    m_phase = Phase::Polling;
    m_seenTrips = m_seenFaults = -1;
    m_pauseMs = FirstPauseMs;
    m_core.PollIntervalMs = m_options.intervalMs;
    m_row.lastError.clear();
    QTimer::singleShot(0, this, &Follower::report);
    if (!m_downloaded) {
        m_downloaded = true;
        if (m_options.format == ArchiveExport::Format::Csv)
            write(ArchiveExport::csvHeader());
        Q_EMIT firstDownload();
    }
    if (m_downloadDue)
        downloadAgain(); // records were dropped while this download ran
}

void Follower::downloadAgain()
{
    // Polling stops with the download's start; a poll's command still out is waited for.
    m_phase = Phase::Downloading;
    m_sameUnit = true;
    m_say(text(DownloadAgainText), false);
    QTimer::singleShot(0, this, &Follower::download);
}

void Follower::archiveDropping()
{
    const QString said = archiveTextsFor(m_core.LanguageFlag).Dropping.arg(m_archive->maxPending());
    m_say(said, true);
    m_row.lastError = said;
    QTimer::singleShot(0, this, &Follower::report);
}

void Follower::archiveDropped(qint64 count)
{
    m_say(archiveTextsFor(m_core.LanguageFlag).Dropped.arg(count), true);
    // They are still on the unit: a download reads them again, and the archive keeps each
    // record once. A download under way may have read its records before they were dropped,
    // and one to come (after a failure) reads them anyway.
    m_downloadDue = true;
    if (m_phase == Phase::Polling)
        downloadAgain();
}

int Follower::takePause()
{
    const int pause = m_pauseMs;
    m_pauseMs = std::min(2 * m_pauseMs, LastPauseMs);
    return pause;
}

void Follower::tryAgainLater()
{
    m_phase = Phase::Waiting;
    if (!m_status.isEmpty())
        m_row.lastError = m_status;
    QTimer::singleShot(0, this, &Follower::report);
    const int pause = takePause();
    m_say(text(PauseText).arg(QString::number(pause / 1000.0)), false);
    m_retry.start(pause);
}

void Follower::tryAgain()
{
    // After a failed connect or download no command is out: the start-up connect again, whose
    // notice step 0 handles.
    m_phase = Phase::Connecting;
    m_core.Link.DownloadMode = 1;
    m_core.Link.LinkStep = LinkSteps::Idle;
    m_core.connectUnit();
}

void Follower::statusChanged(const QString& status)
{
    m_panel = status;
    if (m_phase != Phase::Polling)
        return; // the download tells its own progress and failure
    const StatusTextTable& st = m_core.StatusTexts();
    if (status == st[LinkLostText]) {
        // Polling re-arms with the interval just set: the pauses grow while the unit is away.
        const int pause = std::max(takePause(), m_options.intervalMs);
        m_core.PollIntervalMs = pause;
        if (!m_lost) {
            m_say(status, true);
            m_row.lastError = status;
            QTimer::singleShot(0, this, &Follower::report);
        }
        m_lost = true;
        m_status = status;
        m_say(text(PauseText).arg(QString::number(pause / 1000.0)), false);
        return;
    }
    if (m_lost) {
        m_lost = false;
        m_pauseMs = FirstPauseMs;
        m_core.PollIntervalMs = m_options.intervalMs;
        QTimer::singleShot(0, this, &Follower::report);
    }
    if (status != m_status) {
        m_status = status;
        m_say(status, false);
    }
    if (m_core.Poller.otherUnit()) {
        // Polling stopped at this unit: the download starts once this notice is handled.
        m_phase = Phase::Downloading;
        m_say(text(DownloadAgainText), false);
        QTimer::singleShot(0, this, &Follower::download);
    }
}

void Follower::housekeeping()
{
    if (m_phase != Phase::Polling || m_core.Poller.commandOut || m_core.connectOutstanding())
        return;
    if (!m_core.MonitoringTimer.isActive()) {
        m_say(text(PollingStoppedText), true);
        download();
        return;
    }
    // Between two polls: the rows polls added are built anew from the store.
    LogStore& store = m_core.Store;
    if (store.TripRow > RowsKept * TripCapacity)
        m_core.Tables.RefillTrips();
    if (store.FaultRow > RowsKept * FaultCapacity)
        m_core.Tables.RefillFaults();
}

void Follower::configurationRead(const LogStore& store, int entries)
{
    if (m_archive)
        m_archive->configurationRead(store, entries);
}

void Follower::recordRead(const LogStore& store, int log, int index, bool rowNow)
{
    // The archive first: a line written is a record the archive has (or holds waiting).
    if (m_archive)
        m_archive->recordRead(store, log, index, rowNow);
    const UnitMap::Log& which = UnitMap::logOf(log);
    const int seen = which.number == UnitMap::TripLog ? m_seenTrips : m_seenFaults;
    if (!rowNow && (seen < 0 || index < seen))
        return; // a download's record, not new since the last poll
    ++m_row.recordsToday;
    if (index < 0 || index >= which.capacity)
        return;
    const uint8_t* bytes = which.number == UnitMap::TripLog
                               ? store.Trips[size_t(index)].bytes.data()
                               : store.Faults[size_t(index)].bytes.data();
    const std::optional<ArchiveExport::Row> row = ArchiveExport::decodeRecord(
        which.number, QByteArrayView(bytes, which.bytes()), store, m_core.LanguageFlag);
    if (!row)
        return; // a trip of a block the configuration does not hold: no row, as in the tables
    const qint64 unit = m_archive ? m_archive->unitId() : -1;
    QByteArray line;
    ArchiveExport::appendStreamLine(line, m_options.format, *row,
                                    unit >= 0 ? QByteArray::number(unit) : QByteArray());
    write(line);
}

void Follower::recordsDue()
{
    if (m_archive)
        m_archive->recordsDue();
}

void Follower::write(const QByteArray& bytes)
{
    if (m_outputBroken)
        return;
    QString reason;
    if (SaveFile::writeAll(m_options.outputFd, bytes.constData(), bytes.size(), &reason))
        return;
    m_outputBroken = true;
    Q_EMIT outputFailed(reason);
}
