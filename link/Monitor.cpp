// Monitoring: each poll asks for the trip count, reads the new trip records one by one, then
// the same for faults; the status bar says after every answer whether the unit is reachable.
//
// Choices made for the user:
// - A record is counted as soon as it is stored (TripCount / FaultCount follow PollIndex), so
//   a poll that fails in the middle of a log never reads a record twice and never shows a
//   row twice; the grid and, at the next poll, the summary are brought up to date.
// - Counts above the log capacities stop at the capacity.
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
#include "link/LinkNotices.h"
#include "link/LinkSteps.h"
#include "link/LvuCore.h"
#include "link/TagHub.h"
#include "link/UnitMap.h"

#include <algorithm>

namespace
{
constexpr int MinSeconds = 1;
constexpr int MaxSeconds = 1000;
// Status texts of polling.
constexpr int UnitReachable = 16;
constexpr int UnitLost = 17;
constexpr int OtherUnitAnswers = 28;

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
        return true;
    default:
        return false;
    }
}
} // namespace

Monitor::Monitor(LvuCore& core) : m_core(core) {}

void Monitor::setPanel(int text)
{
    if (m_core.view)
        m_core.view->setStatusPanel(m_core.StatusTexts()[text]);
}

void Monitor::reachable()
{
    if (m_cleared == 0) {
        setPanel(UnitReachable);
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
    setPanel(UnitLost);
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
    NewCount = std::min<int32_t>(reported, (trips ? TripCapacity : FaultCapacity) - base);
    if (NewCount <= held) {
        NewCount = 0;
        return false;
    }
    (trips ? store.TripFillPos : store.FaultFillPos) = count;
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
    if (usesUnit(link.LinkStep) && reconnected()) {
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
            finishRows();
            rearm(PollFaultCount);
            break;
        }
        reachable();
        record();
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
        if (startLog(UnitMap::TripLog, int32_t(link.word(0)))) {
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
        if (startLog(UnitMap::FaultLog, int32_t(link.word(0)))) {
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

void Monitor::checkAfterConnect()
{
    const int32_t step = m_core.Link.LinkStep;
    m_checkResume = step == LinkSteps::PollFaultCount ? step : LinkSteps::PollTripCount;
    m_checkThenPoll = false;
    beginCheck();
}

void Monitor::beginCheck()
{
    if (!m_configComplete) {
        foundOtherUnit(); // no configuration to compare with: only a download tells
        return;
    }
    m_checkOpens = TagHub::instance().opens();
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
    if (TagHub::instance().opens() != m_checkOpens) {
        beginCheck(); // opened again meanwhile: from the start
        return false;
    }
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
    // The unit downloaded.
    m_knownOpens = m_checkOpens;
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
    setPanel(OtherUnitAnswers);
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

void Monitor::record()
{
    LinkCommands& link = m_core.Link;
    LogStore& store = m_core.Store;
    const int size = std::min<int>(PollRecordSize, TagLayout::MaxResults * 2);
    for (int j = 0; j < size / 2; ++j) {
        const uint32_t w = link.word(j);
        PollBuffer[2 * j] = LinkCommands::hi(w);
        PollBuffer[2 * j + 1] = LinkCommands::lo(w);
    }
    if (PollLog == UnitMap::TripLog) {
        // PollIndex < NewCount <= capacity - base: the place is in the store.
        const int32_t at = m_tripBase + PollIndex;
        if (at < 0 || at >= TripCapacity)
            return;
        std::copy_n(PollBuffer.begin(), UnitMap::TripBytes, store.Trips[at].bytes.begin());
        if (m_core.recordSink)
            m_core.recordSink->recordRead(store, 1, at, true);
        m_core.Tables.DecodeTrip(store.Trips[at]);
        store.TripFillPos = at + 1;
        PollIndex += 1;
        store.TripCount = at + 1; // counted at once: never read twice
        m_tripSummaryDue = true;
        if (PollIndex < NewCount) {
            readRecord(LinkSteps::PollTripCount);
            return;
        }
        Reccord::FinishGrid(m_core.TripTable, store.TripRow);
        store.TripCount = m_tripBase + NewCount;
        NewCount = 0;
        readVariable(UnitMap::TripsSinceReset, LinkSteps::TripsSinceResetRead,
                     LinkSteps::PollTripCount);
    } else {
        const int32_t at = m_faultBase + PollIndex;
        if (at < 0 || at >= FaultCapacity)
            return;
        std::copy_n(PollBuffer.begin(), UnitMap::FaultBytes, store.Faults[at].bytes.begin());
        if (m_core.recordSink)
            m_core.recordSink->recordRead(store, 0, at, true);
        m_core.Tables.DecodeFault(store.Faults[at]);
        store.FaultFillPos = at + 1;
        PollIndex += 1;
        store.FaultCount = at + 1;
        m_faultSummaryDue = true;
        if (PollIndex < NewCount) {
            readRecord(LinkSteps::PollFaultCount);
            return;
        }
        Reccord::FinishGrid(m_core.FaultTable, store.FaultRow);
        store.FaultCount = m_faultBase + NewCount;
        NewCount = 0;
        readVariable(UnitMap::FaultsSinceReset, LinkSteps::FaultsSinceResetRead,
                     LinkSteps::PollFaultCount);
    }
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
    m_core.Link.LinkStep = LinkSteps::Idle;
    m_core.MonitoringTimer.stop();
}
