// Monitoring: each poll asks for the trip count, reads the new trip records one by one, then
// the same for faults; the status bar says after every answer whether the unit is reachable.
//
// Choices made for the user:
// - A record is counted as soon as it is stored (TripCount / FaultCount follow PollIndex), so
//   a poll that fails in the middle of a log never reads a record twice and never shows a
//   row twice; the grid and, at the next poll, the summary are brought up to date.
// - A log whose count is at its capacity may still log: a unit overwrites its oldest records,
//   the others move down one index, and its since-reset count grows by the records logged
//   (modulo 65536). The poll reads that count; grown by k, it reads the log's last k records
//   (at most the capacity; when the count stands at 65535, where a unit may stop it, the last
//   record alone first, and the whole log if that one is new), then the count (still at the
//   capacity, or nothing is taken) and the since-reset count again (changed, and the records
//   not all held: they may have moved under the reads, read again). It stores those records
//   that do not continue the records held: the longest run at their start that equals the
//   end of what is held is left out. So a unit that keeps its records and drops the new ones
//   gets nothing appended. When fewer were stored than the unit logged, the status bar says
//   how many were not read.
// - The store holds as many records as the unit: a record stored into a full store pushes
//   the store's oldest out, as on the unit (the rows shown stay until the tables are rebuilt).
// - A connect asked for while a poll command is outstanding waits for that command's notice;
//   the poll then stops at the next command and resumes one interval after the connect.
// - A count below the count read from the unit means the unit's log was cleared: the user is
//   told in the status bar, the rows already shown stay, and the unit's records from its new
//   start are read and added after them (the store keeps them after the held records).
// - After any reconnect (the connection dialog's connect, or a lost port opened again by a
//   command: TagHub::opens() changed) nothing the unit answers is used before the unit has
//   been read again where the download read its configuration, and every word compared. The
//   same unit: polling goes on (the poll from its start). Another unit, or the same one
//   configured anew: polling stops, the status bar says a download is needed, and nothing of
//   that unit is decoded with the names held or handed to the archive.
// - One poll at a time, whoever starts it: a tick (or a start by the monitoring dialog) that
//   comes while this machine has a command out never sends a second command and never takes
//   that command's answer for its own. A poll under way goes on as it was; the notice of a
//   command left out by a poll switched off or cancelled is awaited, its answer unused, and
//   the poll begins there.
#include "link/Monitor.h"

#include "files/Settings.h"
#include "link/Download.h"
#include "link/LinkNotices.h"
#include "link/LinkSteps.h"
#include "link/LvuCore.h"
#include "taghub/TagHub.h"
#include "unit/UnitMap.h"

#include <QStringList>

#include <algorithm>

namespace
{
constexpr int MinSeconds = 1;
constexpr int MaxSeconds = 1000;
// A since-reset count at this value may have stopped there: it says nothing of records logged.
constexpr uint16_t SinceResetTop = 0xFFFF;
// Reads of a full log's last records that a record logged meanwhile may spoil, in one poll.
constexpr int MaxFullRounds = 3;

// The steps whose handling uses what the unit answers (or, at a tick, starts asking it).
bool usesUnit(int32_t step)
{
    using namespace LinkSteps;
    switch (step) {
    case RecordRead:
    case FaultsSinceResetRead:
    case TripsSinceResetRead:
    case PollTripCount:
    case TripCountPolled:
    case PollFaultCount:
    case FaultCountPolled:
    case PollAfterNotice:
    case FullSinceResetRead:
    case FullCountRead:
    case FullSinceResetAgain:
        return true;
    default:
        return false;
    }
}
} // namespace

Monitor::Monitor(LvuCore& core) : m_core(core) {}

void Monitor::setPanel(StatusText text)
{
    if (m_core.view)
        m_core.view->setStatusPanel(m_core.StatusTexts()[text]);
}

void Monitor::reachable()
{
    if (m_missedTrips > 0 || m_missedFaults > 0) {
        if (!m_core.view)
            return;
        const StatusTextTable& t = m_core.StatusTexts();
        QStringList told;
        if (m_missedTrips > 0)
            told << t[TripsNotReadText] + QString::number(m_missedTrips);
        if (m_missedFaults > 0)
            told << t[FaultsNotReadText] + QString::number(m_missedFaults);
        m_core.view->setStatusPanel(told.join(QStringLiteral("; ")));
        return;
    }
    if (m_cleared == 0) {
        setPanel(UnitReachableText);
        return;
    }
    if (m_core.view) {
        const LinkNoticeIndex k = m_cleared == 1   ? TripLogCleared
                                  : m_cleared == 2 ? FaultLogCleared
                                                   : BothLogsCleared;
        m_core.view->setStatusPanel(linkNoticesFor(m_core.LanguageFlag)[k]);
    }
}

void Monitor::lost()
{
    m_cleared = 0;
    m_missedTrips = 0;
    m_missedFaults = 0;
    setPanel(LinkLostText);
}

bool Monitor::startLog(int log, int32_t reported)
{
    LogStore& store = m_core.Store;
    const bool trips = log == UnitMap::TripLog;
    const int32_t count = trips ? store.TripCount : store.FaultCount;
    int32_t& base = trips ? m_tripBase : m_faultBase;
    if (base > count)
        base = 0; // the counts were set back behind the poll (a table file was loaded)
    if (reported < count - base) {
        // Fewer records than were read from the unit: its log was cleared. What was read
        // stays; the records from the new start follow it.
        base = count;
        m_cleared |= trips ? 1 : 2;
        reachable();
    }
    const int32_t held = count - base;
    NewCount = reported; // below the capacity: a full log is read by beginFull()
    if (NewCount <= held) {
        NewCount = 0;
        return false;
    }
    (trips ? store.TripFillPos : store.FaultFillPos) = count;
    m_full = Full::Off;
    PollIndex = held;
    PollRecordSize = uint8_t(UnitMap::logOf(log).bytes());
    PollLog = log;
    return true;
}

void Monitor::rearm(int step)
{
    m_core.MonitoringTimer.setInterval(m_core.PollIntervalMs);
    m_core.MonitoringTimer.start();
    m_core.Link.LinkStep = step;
}

bool Monitor::parkForConnect(int resumeStep)
{
    if (!m_core.connectPending())
        return false;
    rearm(resumeStep); // the core issues the connect once this notice is handled
    return true;
}

void Monitor::issued(int step)
{
    commandOut = true;
    m_liveStep = step;
}

void Monitor::readVariable(int variable, int step, int resumeStep)
{
    if (parkForConnect(resumeStep))
        return;
    issued(step);
    m_core.Link.CmdReadVariable(variable, step);
}

void Monitor::setAddress(uint32_t address, int step, int resumeStep)
{
    if (parkForConnect(resumeStep))
        return;
    issued(step);
    m_core.Link.CmdSetAddress(address, step);
}

void Monitor::readRecord(int resumeStep)
{
    if (parkForConnect(resumeStep)) {
        finishRows();
        return;
    }
    issued(LinkSteps::RecordRead);
    m_core.Link.CmdReadRecord(PollLog, PollIndex, PollRecordSize, LinkSteps::RecordRead);
}

void Monitor::finishRows()
{
    LogStore& store = m_core.Store;
    if (PollLog == UnitMap::TripLog)
        Reccord::FinishGrid(m_core.TripTable, store.TripRow);
    else
        Reccord::FinishGrid(m_core.FaultTable, store.FaultRow);
}

void Monitor::MonitoringTimerTimer()
{
    LinkCommands& link = m_core.Link;
    m_core.MonitoringTimer.stop();
    link.DownloadMode = 0;
    if (m_core.connectOutstanding()) {
        // The connect's answer (found by the core) starts the poll, after the check that the
        // unit is the one downloaded: nothing goes out behind the connect.
        m_startAfterConnect = true;
        return;
    }
    if (commandOut) {
        if (m_liveStep >= 0) {
            // A poll is under way: it goes on at its own step, whatever a caller set.
            link.LinkStep = m_liveStep;
            return;
        }
        // The notice of a command left out is still to come: the poll begins with it.
        link.LinkStep = LinkSteps::PollAfterNotice;
        m_liveStep = LinkSteps::PollAfterNotice;
        return;
    }
    link.dropHeld();
    m_checkedThisPoll = false;
    MonitorStep();
}

// One poll: 24 -> 25 -> 20 for each new trip -> 23 -> 27 -> 20 for each new fault -> 22, then
// re-armed with 24. A count that has not grown skips its records and since-reset count.
void Monitor::MonitorStep()
{
    using namespace LinkSteps;
    LinkCommands& link = m_core.Link;
    LogStore& store = m_core.Store;
    const bool ok = link.ok();
    m_liveStep = -1; // a notice, or a tick with no command out
    if (usesUnit(link.LinkStep) && reconnected() && !m_checkedThisPoll) {
        // The unit may be another one since: nothing it said is used until it is known.
        if (link.LinkStep == RecordRead)
            finishRows();
        m_checkThenPoll = true;
        beginCheck();
        return;
    }
    switch (link.LinkStep) {
    case UnitAddressSet: // an address of the configuration set: read its words
        if (!checkGoesOn(ok) || parkForConnect(PollTripCount))
            break;
        issued(UnitWordsRead);
        link.CmdReadWords(m_config[m_checkAt].words, UnitWordsRead);
        break;
    case UnitWordsRead: // the words: the same as the download's, or another unit
        if (checkGoesOn(ok))
            checkWords();
        break;
    case RecordRead: // a record: the next one, or the log's since-reset count
        if (!ok) {
            lost();
            if (m_full == Full::Off)
                finishRows();
            m_full = Full::Off; // nothing collected is stored
            rearm(PollFaultCount);
            break;
        }
        reachable();
        if (m_full == Full::Off)
            record();
        else
            fullRecord();
        break;
    case FullSinceResetRead: // a full log's since-reset count: its last records, or go on
        if (!ok) {
            lost();
            rearm(resumeOf(PollLog));
            break;
        }
        reachable();
        fullSinceReset(uint16_t(link.word(0)));
        break;
    case FullCountRead:       // a full log's count after its records: still full, or nothing
    case FullSinceResetAgain: // its since-reset count again: unchanged, the records are stored
        if (m_full != Full::Collect) { // a notice no read of a full log asked for
            rearm(resumeOf(PollLog));
            break;
        }
        if (!ok) {
            lost();
            m_full = Full::Off;
            rearm(resumeOf(PollLog));
            break;
        }
        reachable();
        if (link.LinkStep == FullCountRead)
            fullCount(int32_t(link.word(0)));
        else
            fullSinceResetAgain(uint16_t(link.word(0)));
        break;
    case FaultsSinceResetRead: // faults since reset: the fault summary; the poll is over
        if (!ok) {
            lost();
            rearm(PollTripCount);
            break;
        }
        store.FaultsSinceReset = link.word(0);
        m_faultSummaryDue = false;
        setSummary(1);
        rearm(PollTripCount);
        break;
    case TripsSinceResetRead: // trips since reset: the trip summary; then the fault count
        if (!ok) {
            lost();
            rearm(PollTripCount);
            break;
        }
        store.TripsSinceReset = link.word(0);
        m_tripSummaryDue = false;
        setSummary(0);
        readVariable(UnitMap::FaultCount, FaultCountPolled, PollFaultCount);
        break;
    case PollAfterNotice: // the answer to a command left out: not used; the poll begins
        link.dropHeld();
        readVariable(UnitMap::TripCount, TripCountPolled, PollTripCount);
        break;
    case PollTripCount: // a tick: ask the trip count (no status to test)
        readVariable(UnitMap::TripCount, TripCountPolled, PollTripCount);
        break;
    case TripCountPolled: // the trip count: new trips, their summary, or the fault count
        if (!ok) {
            lost();
            rearm(PollTripCount);
            break;
        }
        reachable();
        if (int32_t(link.word(0)) >= TripCapacity) {
            beginFull(UnitMap::TripLog);
        } else if (startLog(UnitMap::TripLog, int32_t(link.word(0)))) {
            readRecord(PollTripCount);
        } else if (m_tripSummaryDue) { // records of an interrupted poll: their summary
            readVariable(UnitMap::TripsSinceReset, TripsSinceResetRead, PollTripCount);
        } else {
            readVariable(UnitMap::FaultCount, FaultCountPolled, PollFaultCount);
        }
        break;
    case PollFaultCount: // a tick: ask the fault count (no status to test)
        readVariable(UnitMap::FaultCount, FaultCountPolled, PollFaultCount);
        break;
    case FaultCountPolled: // the fault count: new faults, their summary, or the poll is over
        if (!ok) {
            lost();
            rearm(PollFaultCount);
            break;
        }
        reachable();
        if (int32_t(link.word(0)) >= FaultCapacity) {
            beginFull(UnitMap::FaultLog);
        } else if (startLog(UnitMap::FaultLog, int32_t(link.word(0)))) {
            readRecord(PollFaultCount);
        } else if (m_faultSummaryDue) {
            readVariable(UnitMap::FaultsSinceReset, FaultsSinceResetRead, PollFaultCount);
        } else {
            rearm(PollTripCount);
        }
        break;
    default: // Idle, or a download's step: polling stops
        m_core.MonitoringTimer.stop();
        break;
    }
}

bool Monitor::reconnected() const
{
    return TagHub::instance().opens() != m_knownOpens;
}

void Monitor::connectAnswered(bool pollingWasArmed)
{
    const bool startNow = m_startAfterConnect;
    m_startAfterConnect = false;
    if ((!pollingWasArmed && !startNow) || m_core.Link.DownloadMode != 0 ||
        m_core.Link.LinkStep == LinkSteps::Idle || commandOut)
        return; // polling off or cancelled, or a download goes on
    if (m_core.Link.ok())
        checkAfterConnect(startNow); // the unit may be another one
    else if (startNow)
        MonitoringTimerTimer(); // tries the port again
    else
        rearm(m_core.Link.LinkStep);
}

void Monitor::checkAfterConnect(bool pollNow)
{
    const int32_t step = m_core.Link.LinkStep;
    m_checkResume = step == LinkSteps::PollFaultCount ? step : LinkSteps::PollTripCount;
    m_checkThenPoll = pollNow;
    beginCheck();
}

void Monitor::beginCheck()
{
    if (!m_configComplete) {
        foundOtherUnit(); // no configuration to compare with: only a download tells
        return;
    }
    m_checkAt = 0;
    m_core.Link.dropHeld();
    setAddress(m_config.front().address, LinkSteps::UnitAddressSet, LinkSteps::PollTripCount);
}

bool Monitor::checkGoesOn(bool ok)
{
    if (!ok) {
        lost(); // checked again at the next tick
        rearm(LinkSteps::PollTripCount);
        return false;
    }
    // A port lost under a command failed it (above). One opened again meanwhile without a
    // failure was closed by the other end while idle (a gateway that closes idle connections,
    // or each after its reply): the check goes on over the new connection, since every window
    // still to come is compared with the unit now answering.
    return true;
}

void Monitor::checkWords()
{
    const WindowRead& read = m_config[m_checkAt];
    for (int k = 0; k < read.words; ++k) {
        if (uint16_t(m_core.Link.word(k)) != read.values[size_t(k)]) {
            foundOtherUnit();
            return;
        }
    }
    if (++m_checkAt < m_config.size()) {
        setAddress(m_config[m_checkAt].address, LinkSteps::UnitAddressSet,
                   LinkSteps::PollTripCount);
        return;
    }
    // The unit downloaded. A gateway may close the connection after each reply: the rest of
    // this poll goes on over the connections opened for it, once checked.
    m_knownOpens = TagHub::instance().opens();
    m_checkedThisPoll = true;
    m_otherUnit = false;
    reachable();
    if (m_checkThenPoll)
        readVariable(UnitMap::TripCount, LinkSteps::TripCountPolled, LinkSteps::PollTripCount);
    else
        rearm(m_checkResume);
}

void Monitor::foundOtherUnit()
{
    m_otherUnit = true;
    m_core.MonitoringTimer.stop();
    m_core.Link.LinkStep = LinkSteps::Idle;
    setPanel(OtherUnitText);
}

void Monitor::noteDownloadAnswer()
{
    using namespace LinkSteps;
    const LinkCommands& link = m_core.Link;
    const int32_t step = link.LinkStep;
    if (step == TripCountRead) { // every block was read: the logs follow
        m_configComplete = !m_config.empty();
        return;
    }
    if (!link.area || !link.ok() || step < DirectoryAddressSet || step > OutputAddressRead)
        return;
    if (step == DirectoryAddressSet) { // the download's first answer: the unit it reads
        m_config.clear();
        m_configKeys.clear();
        m_configComplete = false;
        m_knownOpens = TagHub::instance().opens();
        return;
    }
    if (step == IgnoreNotice || step == SlotAddressSet || step == DescriptorAddressSet ||
        step == ChunkAddressSet)
        return; // no command, or a set address: what it set is in tag 5 for the read after it
    // A window read: its words at the address tag 5 was set to.
    const uint32_t* tags = tagWords(link.area);
    WindowRead read;
    read.address = tags[TagLayout::tagWord(5)];
    read.words =
        std::clamp(UnitMap::wordsOf(tags[TagLayout::tagWord(4)]), 0, UnitMap::MaxCommandWords);
    const quint64 key = quint64(read.address) << 8 | quint64(read.words);
    if (read.words == 0 || m_configKeys.contains(key))
        return;
    m_configKeys.insert(key);
    for (int k = 0; k < read.words; ++k)
        read.values[size_t(k)] = uint16_t(link.word(k));
    m_config.push_back(read);
}

void Monitor::setSummary(int table)
{
    if (m_core.view)
        m_core.view->setSummary(table, m_core.summaryText(table));
}

void Monitor::pollRecordWords()
{
    LinkCommands& link = m_core.Link;
    const int size = std::min<int>(PollRecordSize, TagLayout::MaxResults * 2);
    for (int j = 0; j < size / 2; ++j) {
        const uint32_t w = link.word(j);
        PollBuffer[2 * j] = LinkCommands::hi(w);
        PollBuffer[2 * j + 1] = LinkCommands::lo(w);
    }
}

// Stores a record after those held, handed to the archive before its row is added; a full
// store first lets its oldest record go. Returns where it went.
int32_t Monitor::appendRecord(int log, const uint8_t* bytes)
{
    LogStore& store = m_core.Store;
    const bool trips = log == UnitMap::TripLog;
    const int32_t capacity = trips ? TripCapacity : FaultCapacity;
    int32_t& count = trips ? store.TripCount : store.FaultCount;
    int32_t& base = trips ? m_tripBase : m_faultBase;
    count = std::clamp<int32_t>(count, 0, capacity);
    if (count == capacity) {
        if (trips)
            std::move(store.Trips.begin() + 1, store.Trips.end(), store.Trips.begin());
        else
            std::move(store.Faults.begin() + 1, store.Faults.end(), store.Faults.begin());
        count -= 1;
        base -= 1;
    }
    const int32_t at = count;
    if (trips) {
        std::copy_n(bytes, UnitMap::TripBytes, store.Trips[size_t(at)].bytes.begin());
        if (m_core.recordSink)
            m_core.recordSink->recordRead(store, log, at, true);
        m_core.Tables.DecodeTrip(store.Trips[size_t(at)]);
        store.TripFillPos = at + 1;
        m_tripSummaryDue = true;
    } else {
        std::copy_n(bytes, UnitMap::FaultBytes, store.Faults[size_t(at)].bytes.begin());
        if (m_core.recordSink)
            m_core.recordSink->recordRead(store, log, at, true);
        m_core.Tables.DecodeFault(store.Faults[size_t(at)]);
        store.FaultFillPos = at + 1;
        m_faultSummaryDue = true;
    }
    count = at + 1; // counted at once: never read twice
    return at;
}

void Monitor::record()
{
    pollRecordWords();
    appendRecord(PollLog, PollBuffer.data());
    PollIndex += 1;
    const bool trips = PollLog == UnitMap::TripLog;
    const int resume = trips ? LinkSteps::PollTripCount : LinkSteps::PollFaultCount;
    if (PollIndex < NewCount) {
        readRecord(resume);
        return;
    }
    finishRows();
    NewCount = 0;
    if (trips)
        readVariable(UnitMap::TripsSinceReset, LinkSteps::TripsSinceResetRead, resume);
    else
        readVariable(UnitMap::FaultsSinceReset, LinkSteps::FaultsSinceResetRead, resume);
}

int Monitor::resumeOf(int log) const
{
    return log == UnitMap::TripLog ? LinkSteps::PollTripCount : LinkSteps::PollFaultCount;
}

// A log is done for this poll: trips go on with the fault count, faults end the poll.
void Monitor::logDone(int log)
{
    if (log == UnitMap::TripLog)
        readVariable(UnitMap::FaultCount, LinkSteps::FaultCountPolled, LinkSteps::PollFaultCount);
    else
        rearm(LinkSteps::PollTripCount);
}

void Monitor::summaryRead(int log, uint32_t sinceReset)
{
    LogStore& store = m_core.Store;
    if (log == UnitMap::TripLog) {
        store.TripsSinceReset = sinceReset;
        m_tripSummaryDue = false;
        setSummary(0);
    } else {
        store.FaultsSinceReset = sinceReset;
        m_faultSummaryDue = false;
        setSummary(1);
    }
}

void Monitor::beginFull(int log)
{
    PollLog = log;
    PollRecordSize = uint8_t(UnitMap::logOf(log).bytes());
    m_full = Full::Off;
    m_fullRounds = 0;
    readVariable(UnitMap::logOf(log).sinceResetVariable, LinkSteps::FullSinceResetRead,
                 resumeOf(log));
}

void Monitor::fullSinceReset(uint16_t sinceReset)
{
    const LogStore& store = m_core.Store;
    const bool trips = PollLog == UnitMap::TripLog;
    const int32_t capacity = trips ? TripCapacity : FaultCapacity;
    const int32_t count = trips ? store.TripCount : store.FaultCount;
    const int32_t base = trips ? m_tripBase : m_faultBase;
    const uint32_t before = trips ? store.TripsSinceReset : store.FaultsSinceReset;
    PollRecordSize = uint8_t(UnitMap::logOf(PollLog).bytes());
    // The records the count grew by since the last poll are new in any case.
    const int32_t grown = std::max(0, capacity - std::clamp(count - base, 0, capacity));
    m_fullSinceReset = sinceReset;
    if (sinceReset == SinceResetTop) {
        m_fullLogged = -1; // how many were logged is not known
        if (grown == 0 && before == SinceResetTop && count > 0) {
            m_full = Full::Probe; // the last record alone first: the same, nothing new
            readFull(1);
        } else {
            m_full = Full::Collect;
            readFull(capacity);
        }
        return;
    }
    m_fullLogged = int32_t(uint16_t(sinceReset - uint16_t(before)));
    const int32_t records = std::min(std::max(m_fullLogged, grown), capacity);
    if (records == 0) {
        if (trips ? m_tripSummaryDue : m_faultSummaryDue)
            summaryRead(PollLog, sinceReset);
        logDone(PollLog);
        return;
    }
    m_full = Full::Collect;
    readFull(records);
}

// Reads the last `records` records of the full log, into m_collected.
void Monitor::readFull(int32_t records)
{
    const int32_t capacity = UnitMap::logOf(PollLog).capacity;
    m_collected.clear();
    m_collected.reserve(size_t(records) * PollRecordSize);
    PollIndex = capacity - records;
    NewCount = capacity;
    readRecord(resumeOf(PollLog));
}

void Monitor::fullRecord()
{
    pollRecordWords();
    if (m_full == Full::Probe) {
        const LogStore& store = m_core.Store;
        const bool trips = PollLog == UnitMap::TripLog;
        const int32_t last = (trips ? store.TripCount : store.FaultCount) - 1;
        const uint8_t* held = trips ? store.Trips[size_t(last)].bytes.data()
                                    : store.Faults[size_t(last)].bytes.data();
        if (std::equal(held, held + PollRecordSize, PollBuffer.begin())) {
            m_full = Full::Off; // the last record is the one held: nothing new
            logDone(PollLog);
            return;
        }
        m_full = Full::Collect;
        readFull(UnitMap::logOf(PollLog).capacity);
        return;
    }
    m_collected.insert(m_collected.end(), PollBuffer.begin(), PollBuffer.begin() + PollRecordSize);
    PollIndex += 1;
    if (PollIndex < NewCount) {
        readRecord(resumeOf(PollLog));
        return;
    }
    // Still full? A log cleared while it was read serves zeros past its new count.
    readVariable(UnitMap::logOf(PollLog).countVariable, LinkSteps::FullCountRead,
                 resumeOf(PollLog));
}

void Monitor::fullCount(int32_t reported)
{
    if (reported < UnitMap::logOf(PollLog).capacity) {
        m_full = Full::Off;
        m_collected.clear();
        logDone(PollLog); // the log was cleared while it was read: the next poll sees it
        return;
    }
    readVariable(UnitMap::logOf(PollLog).sinceResetVariable, LinkSteps::FullSinceResetAgain,
                 resumeOf(PollLog));
}

void Monitor::fullSinceResetAgain(uint16_t sinceReset)
{
    m_full = Full::Off;
    const int32_t read = int32_t(m_collected.size() / PollRecordSize);
    if (sinceReset != m_fullSinceReset && heldOverlap() < read) {
        // Logged while the records were read, and they are not all held: they may have moved
        // under the reads. Read again (a few times at most; else the next poll does). Records
        // that are all held did not move (a unit that keeps its records): they stand.
        m_collected.clear();
        if (++m_fullRounds < MaxFullRounds)
            fullSinceReset(sinceReset);
        else
            logDone(PollLog);
        return;
    }
    appendCollected();
    summaryRead(PollLog, m_fullSinceReset);
    reachable();
    logDone(PollLog);
}

// The longest run at the start of the records collected that equals the last records held
// (of the unit's records held, so never rows kept from before a clear).
int32_t Monitor::heldOverlap() const
{
    const LogStore& store = m_core.Store;
    const bool trips = PollLog == UnitMap::TripLog;
    const size_t size = PollRecordSize;
    const int32_t read = int32_t(m_collected.size() / size);
    const int32_t count = trips ? store.TripCount : store.FaultCount;
    const int32_t held = std::clamp(count - (trips ? m_tripBase : m_faultBase), 0, count);
    auto heldRecord = [&](int32_t i) {
        return trips ? store.Trips[size_t(i)].bytes.data() : store.Faults[size_t(i)].bytes.data();
    };
    int32_t overlap = std::min(read, held);
    for (; overlap > 0; --overlap) {
        bool same = true;
        for (int32_t i = 0; same && i < overlap; ++i) {
            const uint8_t* r = m_collected.data() + size_t(i) * size;
            same = std::equal(r, r + size, heldRecord(count - overlap + i));
        }
        if (same)
            break;
    }
    return overlap;
}

// Stores the records collected that do not continue what is held (heldOverlap() is left out).
void Monitor::appendCollected()
{
    LogStore& store = m_core.Store;
    const bool trips = PollLog == UnitMap::TripLog;
    const int32_t capacity = trips ? TripCapacity : FaultCapacity;
    const size_t size = PollRecordSize;
    const int32_t read = int32_t(m_collected.size() / size);
    const int32_t count = trips ? store.TripCount : store.FaultCount;
    int32_t& base = trips ? m_tripBase : m_faultBase;
    const int32_t overlap = heldOverlap();
    (trips ? store.TripFillPos : store.FaultFillPos) = count;
    for (int32_t i = overlap; i < read; ++i)
        appendRecord(PollLog, m_collected.data() + size_t(i) * size);
    const int32_t stored = read - overlap;
    if (stored > 0)
        finishRows();
    // Every record the unit holds is held now.
    base = (trips ? store.TripCount : store.FaultCount) - capacity;
    m_collected.clear();
    // Logged and not stored: unless the since-reset count is not to be trusted (not known, or
    // more than the log holds while records held are still in it: the count was reset).
    if (m_fullLogged > stored && !(m_fullLogged > capacity && overlap > 0))
        (trips ? m_missedTrips : m_missedFaults) += m_fullLogged - stored;
}

void Monitor::applyChoice(int seconds)
{
    LvuCore& c = m_core;
    bool download = false;
    {
        Settings key; // opened (created when absent) and closed in this block
        c.PollSeconds = std::clamp(seconds, MinSeconds, MaxSeconds);
        const bool held = c.Store.TripCount != 0 || c.Store.FaultCount != 0;
        const bool on = c.PollingOn == 1;
        if (held && on) {
            c.MonitoringTimer.stop();
            // An outstanding notice goes to the download, which ignores the step.
            m_liveStep = -1;
            m_startAfterConnect = false;
            c.Link.LinkStep = LinkSteps::PollingOff;
            c.Link.DownloadMode = 1;
            key.setValue(Stored::MonitoringOnOff.name, QStringLiteral("0"));
            c.PollingOn = 0;
        } else if (held) {
            c.PollIntervalMs = c.PollSeconds * 1000;
            c.Link.LinkStep = LinkSteps::PollTripCount;
            MonitoringTimerTimer();
            key.setValue(Stored::MonitoringTime.name, QString::number(c.PollSeconds));
            key.setValue(Stored::MonitoringOnOff.name, QStringLiteral("1"));
            c.PollingOn = 1;
        } else if (on) {
            m_liveStep = -1;
            m_startAfterConnect = false;
            c.Link.LinkStep = LinkSteps::Idle;
            c.MonitoringTimer.stop();
            key.setValue(Stored::MonitoringOnOff.name, QStringLiteral("0"));
            c.PollingOn = 0;
        } else {
            c.PollIntervalMs = c.PollSeconds * 1000;
            key.setValue(Stored::MonitoringTime.name, QString::number(c.PollSeconds));
            key.setValue(Stored::MonitoringOnOff.name, QStringLiteral("1"));
            c.PollingOn = 1;
            download = true;
        }
    }
    // The key is closed before the download, whose progress window is modal.
    if (download)
        c.Loader.FileNew1Execute();
}

void Monitor::resetPoll()
{
    m_liveStep = -1;
    m_startAfterConnect = false;
    m_full = Full::Off;
    m_collected.clear();
    m_missedTrips = 0;
    m_missedFaults = 0;
    m_config.clear();
    m_configKeys.clear();
    m_configComplete = false;
    m_otherUnit = false;
    m_tripSummaryDue = false;
    m_faultSummaryDue = false;
    NewCount = 0;
    m_tripBase = 0;
    m_faultBase = 0;
    m_cleared = 0;
}

void Monitor::cancel()
{
    m_liveStep = -1;
    m_startAfterConnect = false;
    m_core.Link.LinkStep = LinkSteps::Idle;
    m_core.MonitoringTimer.stop();
}
