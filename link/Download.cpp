// The download: the unit's configuration (directory, block descriptors, block and signal
// names), the trip log, the fault log and the two since-reset counts, one command per notice.
//
// A unit may report more than the store holds. Nothing it reports is used as an index
// unchecked: entries beyond the block table's capacity and names beyond the six inputs and
// twenty outputs of an entry are read past but not stored; block numbers above 111 get no
// BlockIndex slot; texts are cut at 99 bytes (the ReceiveBuffer); record counts above the
// log capacities stop the reading at the capacity, and the count is what was stored.
//
// A log may change while it is read (an engineer clears it on the unit): records past its new
// end then read as zeros. So its count is read again after every BatchRecords records and
// after its last record, and only the records below that count are taken: handed to the
// record sink (the archive writes them then), counted and shown. A count that fell ends the
// log there (records taken by an earlier batch stay), and the finished text says that a log
// changed. Records not yet taken when the download fails or is cancelled are dropped.
#include "link/Download.h"

#include "link/LinkNotices.h"
#include "link/LinkSteps.h"
#include "link/LvuCore.h"
#include "link/Monitor.h"
#include "unit/UnitMap.h"
#include "unit/UnitText.h"

#include <algorithm>

namespace
{
// Result words per text chunk, and the longest text the ReceiveBuffer holds.
constexpr int ChunkWords = 5;
constexpr int MaxText = 99;

// The failure text a step shows when its command failed. Step 0 reports the connection
// instead, and step 3 never has a command of its own.
struct StepFailure {
    int32_t step;
    FailureIndex failure;
};
constexpr StepFailure StepFailures[] = {
    {LinkSteps::DirectoryAddressSet, FailedConnect},
    {LinkSteps::DirectoryRead, FailedBlockTotal},
    {LinkSteps::SlotAddressSet, FailedBlockAddress},
    {LinkSteps::SlotRead, FailedDescriptorAddress},
    {LinkSteps::DescriptorAddressSet, FailedBlockType},
    {LinkSteps::DescriptorRead, FailedBlockType},
    {LinkSteps::ChunkAddressSet, FailedDescriptionAddress},
    {LinkSteps::BlockNameStart, FailedDescriptionAddress},
    {LinkSteps::BlockNameChunk, FailedBlockName},
    {LinkSteps::InputCountRead, FailedInputCount},
    {LinkSteps::InputNameStart, FailedInputName},
    {LinkSteps::InputNameChunk, FailedInputName},
    {LinkSteps::InputAddressRead, FailedInputName},
    {LinkSteps::OutputCountRead, FailedOutputCount},
    {LinkSteps::OutputNameStart, FailedOutputName},
    {LinkSteps::OutputNameChunk, FailedOutputName},
    {LinkSteps::OutputAddressRead, FailedOutputName},
    {LinkSteps::TripCountRead, FailedTripCount},
    {LinkSteps::RecordRead, FailedRecord},
    {LinkSteps::FaultCountRead, FailedFaultCount},
    {LinkSteps::FaultsSinceResetRead, FailedFaultsSinceReset},
    {LinkSteps::TripsSinceResetRead, FailedTripsSinceReset},
};

int failureOf(int32_t step)
{
    for (const StepFailure& f : StepFailures)
        if (f.step == step)
            return f.failure;
    return -1;
}

// Words read at once: the directory, a descriptor pointer slot, a descriptor's head.
constexpr int DirectoryWords = 3;
constexpr int SlotWords = 2;
constexpr int HeadWords = 3;
} // namespace

Download::Download(LvuCore& core) : m_core(core)
{
    connect(&m_core.Tables, &Reccord::tripFillTakenOver, this, &Download::tripFillTakenOver);
    connect(&m_core.Tables, &Reccord::tripFillEnded, this, &Download::tripFillEnded);
}

void Download::tripFillTakenOver()
{
    m_fillTakenOver = true;
    m_waitingAtTakeOver = m_core.Link.LinkStep == LinkSteps::Idle;
}

void Download::tripFillEnded()
{
    // The download waits for the trip tables once it has read everything (step 0, all faults
    // filled). When a refill took over the rest before the download came to wait, the
    // download found the tables complete and finished by itself.
    const LogStore& store = m_core.Store;
    bool downloadWaits =
        store.FaultFillPos >= std::clamp(int(store.FaultCount), 0, FaultCapacity) &&
        m_core.Link.LinkStep == LinkSteps::Idle;
    if (m_fillTakenOver && !m_waitingAtTakeOver)
        downloadWaits = false;
    m_fillTakenOver = false;
    m_waitingAtTakeOver = false;
    if (downloadWaits) {
        Q_EMIT fillerFinishedDownload();
        FinishDownload();
    }
}

const StatusTextTable& Download::texts() const
{
    return m_core.StatusTexts();
}

void Download::show(const QString& text)
{
    if (m_core.view)
        m_core.view->setInfoText(text);
}

void Download::animate(int kind)
{
    if (m_core.view)
        m_core.view->ShowAnimation(kind);
}

void Download::setPanel(const QString& text)
{
    if (m_core.view)
        m_core.view->setStatusPanel(text);
}

void Download::setSummary(int table, const QString& text)
{
    m_summary[table] = text;
    if (m_core.view)
        m_core.view->setSummary(table, text);
}

QString Download::summary(int table) const
{
    return m_core.view ? m_core.view->summary(table) : m_summary[table];
}

void Download::FileNew1Execute()
{
    LinkCommands& link = m_core.Link;
    // The notice of a cancelled download's last command is still to come.
    const bool cancelling = m_state == State::Running && m_cancelRequested;
    m_state = State::Running;
    m_cancelRequested = false;
    m_changedLogs = 0;

    link.LinkStep = LinkSteps::Idle;
    m_core.resetCounts();
    setSummary(0, QString());
    setSummary(1, QString());
    m_core.MonitoringTimer.stop();
    m_core.Poller.resetPoll();
    link.DownloadMode = 1;
    m_core.Tables.ClearTables();
    m_fillTakenOver = false;
    m_waitingAtTakeOver = false;
    setPanel(texts()[DownloadingText]);
    if (m_core.Poller.commandOut || m_core.connectOutstanding() || cancelling) {
        // A poll, connect or cancelled download's command is still out: its notice must not
        // be taken for the answer to the first command. Step 3 ignores it; then the core
        // starts the sequence.
        m_startPending = true;
        link.LinkStep = LinkSteps::IgnoreNotice;
    } else {
        link.dropHeld();
        link.CmdSetAddress(UnitMap::DirectoryAddress, LinkSteps::DirectoryAddressSet);
    }
    show(StatusTextsRu[ConnectingText]); // the Russian text in both languages
    animate(0);
    if (m_core.view)
        m_core.view->openProgress();
}

void Download::startNow()
{
    if (!m_startPending)
        return;
    m_startPending = false;
    m_core.Link.dropHeld();
    m_core.Link.CmdSetAddress(UnitMap::DirectoryAddress, LinkSteps::DirectoryAddressSet);
}

void Download::cancel()
{
    if (m_state == State::Complete) {
        endCancelled(); // no command out: only the trip tables are still filling
        return;
    }
    if (m_state != State::Running || m_cancelRequested)
        return;
    m_cancelRequested = true; // the next notice ends the download
}

void Download::endCancelled()
{
    m_cancelRequested = false;
    m_startPending = false;
    m_state = State::Failed;
    if (m_core.recordSink) // records taken before the cancel (those read since are dropped)
        m_core.recordSink->recordsDue();
    m_core.Link.LinkStep = LinkSteps::Idle;
    if (m_core.view)
        m_core.view->closeProgress(); // closing leaves the status bar blank: the text follows
    setPanel(linkNoticesFor(m_core.LanguageFlag)[DownloadCancelled]);
    Q_EMIT ended(false);
}

void Download::ShowFailure(int k)
{
    m_state = State::Failed;
    if (m_core.recordSink) // records taken before the failure (those read since are dropped)
        m_core.recordSink->recordsDue();
    if (m_core.view)
        m_core.view->showFailureText(FailureTexts[std::clamp(k, 0, int(FailureTexts.size()) - 1)]);
    m_core.Link.LinkStep = LinkSteps::Idle;
    setPanel(texts()[LinkLostText]);
    Q_EMIT ended(false);
}

void Download::ShowFinished()
{
    const QString& text = texts()[m_changedLogs ? LogChangedText : ConfigurationDoneText];
    if (m_core.view)
        m_core.view->showFinishedText(text);
    setPanel(text);
}

void Download::reportConnect()
{
    const bool ok = m_core.Link.ok();
    setPanel(texts()[ok ? SerialConnectedText : SerialFailedText]);
    if (m_core.view)
        m_core.view->setDownloadEnabled(ok);
    Q_EMIT connectReported(ok);
}

bool Download::commandOutstanding() const
{
    // Waiting for the trip tables (LinkStep 0) has no command out.
    return m_state == State::Running && m_core.Link.LinkStep != LinkSteps::Idle;
}

void Download::DownloadStep()
{
    using namespace LinkSteps;
    LinkCommands& link = m_core.Link;
    const int step = link.LinkStep;
    if (m_cancelRequested && m_state == State::Running && step > Idle && downloadStep(step)) {
        endCancelled(); // the answer to the last command: nothing more is asked
        return;
    }
    if (!downloadStep(step) || step == IgnoreNotice)
        return;
    if (step == Idle) {
        reportConnect();
        return;
    }
    if (m_state != State::Running)
        return; // a stray notice after the end: nothing to continue
    if (step == DirectoryRead) {
        BlocksDone = 0;
        Entry = 0;
        m_entryPos = 0;
    }
    if (!link.ok()) {
        if (step == LogCountChecked)
            ShowFailure(LogSelector == UnitMap::TripLog ? FailedTripCount : FailedFaultCount);
        else
            ShowFailure(failureOf(step));
        return;
    }
    switch (step) {
    case DirectoryAddressSet: // read the directory
        link.CmdReadWords(DirectoryWords, DirectoryRead);
        break;
    case DirectoryRead: // the block total; then the first block, or the trip count
        directory();
        break;
    case SlotAddressSet: // read the block's descriptor pointer slot
        link.CmdReadWords(SlotWords, SlotRead);
        break;
    case SlotRead: // the descriptor's address (w1 is not used): address it
        DescriptorAddress = int32_t(word(0));
        link.CmdSetAddress(uint32_t(DescriptorAddress), DescriptorAddressSet);
        break;
    case DescriptorAddressSet: // read the descriptor's head
        link.CmdReadWords(HeadWords, DescriptorRead);
        break;
    case DescriptorRead: // number, type, name address: the block entry; address the name
        blockEntry();
        break;
    case ChunkAddressSet: // read 5 words for the step in ReturnStep
        link.CmdReadWords(ChunkWords, ReturnStep);
        break;
    case BlockNameStart: // the block name's length and first character
        textStart(BlockNameChunk);
        break;
    case BlockNameChunk: // the block name's characters; then the signal counts
        textChunk(step);
        break;
    case InputCountRead: // the input count; the first input name, or the outputs
        signalCounts();
        break;
    case InputNameStart: // an input name's length and first character
        textStart(InputNameChunk);
        break;
    case InputNameChunk: // an input name's characters; then the next input or the outputs
        textChunk(step);
        break;
    case InputAddressRead: // the next input name's address: address the name
        nameAddress(InputNameStart);
        break;
    case OutputCountRead: // the output count; the first output name, or the next block
        outputCount();
        break;
    case OutputNameStart: // an output name's length and first character
        textStart(OutputNameChunk);
        break;
    case OutputNameChunk: // an output name's characters; then the next output or block
        textChunk(step);
        break;
    case OutputAddressRead: // the next output name's address: address the name
        nameAddress(OutputNameStart);
        break;
    case TripCountRead: // the trip count: read trip record 0
        logStart(UnitMap::TripLog);
        break;
    case RecordRead: // a record: the next, or the other log's count, or trips since reset
        record();
        break;
    case FaultCountRead: // the fault count: read fault record 0
        logStart(UnitMap::FaultLog);
        break;
    case LogCountChecked: // the log's count again: take the records below it; go on or end
        countChecked();
        break;
    case FaultsSinceResetRead: // faults since reset: the download ends
        faultsSinceReset();
        break;
    case TripsSinceResetRead: // trips since reset: read faults since reset
        tripsSinceReset();
        break;
    default:
        break;
    }
}

uint32_t Download::word(int k) const
{
    return m_core.Link.word(k);
}

void Download::directory()
{
    DescriptorSlot = int32_t(word(0));
    BlockTotal = LinkCommands::lo(word(2));
    if (BlockTotal > UnitMap::MaxBlockTotal) {
        ShowFailure(FailedBlockTotal);
        return;
    }
    show(texts()[FoundText] + QString::number(BlockTotal) + texts()[BlocksText]);
    m_core.Link.LinkStep = LinkSteps::IgnoreNotice;
    NextBlock();
}

void Download::NextBlock()
{
    LinkCommands& link = m_core.Link;
    if (BlocksDone >= BlockTotal) {
        if (m_core.recordSink)
            m_core.recordSink->configurationRead(m_core.Store, std::min(m_entryPos, BlockCapacity));
        link.CmdReadVariable(UnitMap::TripCount, LinkSteps::TripCountRead);
        animate(1);
        return;
    }
    show(texts()[SearchBlockText] + QString::number(BlocksDone + 1));
    animate(0);
    link.CmdSetAddress(uint32_t(DescriptorSlot), LinkSteps::SlotAddressSet);
}

void Download::blockEntry()
{
    const uint32_t w0 = word(0);
    uint8_t number = LinkCommands::lo(w0);
    const uint8_t type = LinkCommands::hi(w0);
    storeEntry(m_entryPos, number, type);
    NextEntry = m_entryPos + 1;
    for (int c = ContinuationCount(type); c > 0; --c) {
        number = uint8_t(number + 1); // 8-bit, as the field
        storeEntry(NextEntry, number, ContinuationType);
        NextEntry += 1;
        DescriptorSlot += 4;
    }
    ReadAddress = word(1) + (word(2) << 16);
    ReturnStep = LinkSteps::BlockNameStart;
    m_core.Link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
}

void Download::storeEntry(int position, uint8_t number, uint8_t type)
{
    if (position < 0 || position >= BlockCapacity)
        return; // beyond the block table: not stored
    LogStore& store = m_core.Store;
    BlockRecord& b = store.Blocks[position];
    b.Number = number;
    b.Type = type;
    // Every entry starts without names; a head entry gets its own as they are read.
    b.Name.clear();
    for (auto& n : b.Inputs)
        n.clear();
    for (auto& n : b.Outputs)
        n.clear();
    if (number < BlockNumberSlots)
        store.BlockIndex[number] = uint8_t(position);
}

BlockRecord* Download::currentBlock()
{
    if (m_entryPos < 0 || m_entryPos >= BlockCapacity)
        return nullptr;
    return &m_core.Store.Blocks[m_entryPos];
}

void Download::textStart(int chunkStep)
{
    const uint32_t w0 = word(0);
    TextLength = uint8_t(std::min<int>(LinkCommands::lo(w0), MaxText));
    ReceiveBuffer[0] = LinkCommands::hi(w0);
    HeldBytes = 1;
    TagCursor = 1;
    m_core.Link.LinkStep = chunkStep;
    DownloadStep(); // the chunk step runs at once on the same words
}

void Download::textChunk(int step)
{
    LinkCommands& link = m_core.Link;
    while (HeldBytes < TextLength && TagCursor < ChunkWords) {
        const uint32_t w = word(TagCursor);
        if (HeldBytes < TextLength)
            ReceiveBuffer[HeldBytes++] = LinkCommands::lo(w);
        if (HeldBytes < TextLength)
            ReceiveBuffer[HeldBytes++] = LinkCommands::hi(w);
        TagCursor += 1;
    }
    if (HeldBytes < TextLength) {
        ReadAddress += 2 * ChunkWords;
        ReturnStep = step;
        TagCursor = 0;
        link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
        return;
    }
    const QByteArray text(reinterpret_cast<const char*>(ReceiveBuffer.data()), TextLength);
    BlockRecord* block = currentBlock();
    const int32_t d = DescriptorAddress;
    switch (step) {
    case LinkSteps::BlockNameChunk:
        if (block)
            block->Name = text;
        show(texts()[FoundBlockText] + fromUnit(text));
        animate(1);
        ReturnStep = LinkSteps::InputCountRead;
        link.CmdSetAddress(uint32_t(d + 6), LinkSteps::ChunkAddressSet);
        break;
    case LinkSteps::InputNameChunk:
        if (block && ListIndex < uint32_t(InputNames))
            block->Inputs[ListIndex] = text;
        show(texts()[InputNameText] + fromUnit(text));
        ListIndex += 1;
        ReturnStep =
            ListIndex < ListCount ? LinkSteps::InputAddressRead : LinkSteps::OutputCountRead;
        link.CmdSetAddress(uint32_t(d + AddressOffset + 4 * int32_t(ListIndex)),
                           LinkSteps::ChunkAddressSet);
        if (ListIndex >= ListCount)
            AddressOffset += 4 * int32_t(ListIndex) + 1;
        break;
    case LinkSteps::OutputNameChunk:
        if (block && ListIndex < uint32_t(OutputNames))
            block->Outputs[ListIndex] = text;
        show(texts()[OutputNameText] + fromUnit(text));
        ListIndex += 1;
        if (ListIndex >= ListCount) {
            blockComplete();
        } else {
            ReturnStep = LinkSteps::OutputAddressRead;
            link.CmdSetAddress(uint32_t(d + AddressOffset + 4 * int32_t(ListIndex)),
                               LinkSteps::ChunkAddressSet);
        }
        break;
    default:
        break;
    }
}

// The four bytes hi(w0), lo(w1), hi(w1), lo(w2), lowest first: an address at an odd offset.
static uint32_t oddAddress(uint32_t w0, uint32_t w1, uint32_t w2)
{
    return uint32_t(LinkCommands::hi(w0)) | uint32_t(LinkCommands::lo(w1)) << 8 |
           uint32_t(LinkCommands::hi(w1)) << 16 | uint32_t(LinkCommands::lo(w2)) << 24;
}

void Download::signalCounts()
{
    LinkCommands& link = m_core.Link;
    const uint32_t w0 = word(0), w1 = word(1), w2 = word(2);
    ListCount = LinkCommands::lo(w0);
    ListIndex = 0;
    if (ListCount > 0) {
        ReadAddress = oddAddress(w0, w1, w2);
        ReturnStep = LinkSteps::InputNameStart;
        link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
        AddressOffset = 7;
        return;
    }
    ListCount = LinkCommands::hi(w0);
    if (ListCount > 0) {
        ReadAddress = w1 + (w2 << 16);
        ReturnStep = LinkSteps::OutputNameStart;
        link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
        AddressOffset = 8;
        return;
    }
    blockComplete();
}

void Download::outputCount()
{
    const uint32_t w0 = word(0), w1 = word(1), w2 = word(2);
    ListCount = LinkCommands::lo(w0);
    ListIndex = 0;
    if (ListCount == 0) {
        blockComplete();
        return;
    }
    ReadAddress = oddAddress(w0, w1, w2);
    ReturnStep = LinkSteps::OutputNameStart;
    m_core.Link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
}

// Steps 14 and 18: a name's address (w0 low, w1 high word); the name is read by startStep.
void Download::nameAddress(int startStep)
{
    ReadAddress = word(0) + (word(1) << 16);
    ReturnStep = startStep;
    m_core.Link.CmdSetAddress(ReadAddress, LinkSteps::ChunkAddressSet);
}

void Download::blockComplete()
{
    m_entryPos = NextEntry;
    Entry = uint8_t(NextEntry); // the 8-bit field wraps; m_entryPos does not
    DescriptorSlot += 4;
    m_core.Link.LinkStep = LinkSteps::IgnoreNotice;
    BlocksDone += 1;
    NextBlock();
}

void Download::logStart(int selector)
{
    RecordTotal = word(0);
    const StatusText table = selector == UnitMap::TripLog ? TripRecordsText : FaultRecordsText;
    show(texts()[ReadText] + QString::number(RecordTotal) + texts()[table]);
    RecordIndex = 0;
    m_taken = 0;
    RecordSize = uint8_t(UnitMap::logOf(selector).bytes());
    LogSelector = selector;
    m_core.Link.CmdReadRecord(selector, 0, RecordSize, LinkSteps::RecordRead);
}

void Download::record()
{
    LinkCommands& link = m_core.Link;
    LogStore& store = m_core.Store;
    const int size = std::min<int>(RecordSize, TagLayout::MaxResults * 2);
    for (int j = 0; j < size / 2; ++j) {
        const uint32_t w = word(j);
        ReceiveBuffer[2 * j] = LinkCommands::hi(w);
        ReceiveBuffer[2 * j + 1] = LinkCommands::lo(w);
    }
    const bool trips = LogSelector == UnitMap::TripLog;
    const uint32_t capacity = trips ? TripCapacity : FaultCapacity;
    if (RecordIndex < capacity) {
        uint8_t* to =
            trips ? store.Trips[RecordIndex].bytes.data() : store.Faults[RecordIndex].bytes.data();
        std::copy_n(ReceiveBuffer.begin(), trips ? UnitMap::TripBytes : UnitMap::FaultBytes, to);
    }
    RecordIndex += 1;
    const uint32_t limit = std::min(RecordTotal, capacity);
    if (limit == 0) { // record 0 of an empty log: nothing to take
        takeRecords(0);
        logComplete();
        return;
    }
    if (RecordIndex < limit)
        show(texts()[ReadText] + QString::number(RecordIndex) +
             texts()[trips ? TripRecordsText : FaultRecordsText]);
    if (RecordIndex >= limit || RecordIndex - m_taken >= BatchRecords) {
        // Are the records read still the log's? Its count again before they are taken.
        link.CmdReadVariable(UnitMap::logOf(LogSelector).countVariable, LinkSteps::LogCountChecked);
        return;
    }
    link.CmdReadRecord(LogSelector, int(RecordIndex), RecordSize, LinkSteps::RecordRead);
}

void Download::countChecked()
{
    const uint32_t count = word(0);
    const bool trips = LogSelector == UnitMap::TripLog;
    uint32_t limit = std::min<uint32_t>(RecordTotal, trips ? TripCapacity : FaultCapacity);
    if (count < limit) {
        // The log was cleared or cut while it was read: the records at or past its new end
        // may be from its erased part. None of them is taken, and the log ends there.
        m_changedLogs |= trips ? 1 : 2;
        RecordTotal = count;
        limit = count;
    }
    takeRecords(std::max(m_taken, std::min(RecordIndex, limit)));
    if (RecordIndex < limit) {
        m_core.Link.CmdReadRecord(LogSelector, int(RecordIndex), RecordSize, LinkSteps::RecordRead);
        return;
    }
    logComplete();
}

// Hands records m_taken .. end - 1 of the log under way to the record sink, which writes them
// before this returns.
void Download::takeRecords(uint32_t end)
{
    RecordSink* sink = m_core.recordSink;
    if (sink) {
        for (uint32_t i = m_taken; i < end; ++i)
            sink->recordRead(m_core.Store, LogSelector, int(i), false);
        sink->recordsDue();
    }
    m_taken = std::max(m_taken, end);
}

// The log's records are taken: its count, then its rows (trips) or the since-reset counts.
void Download::logComplete()
{
    LinkCommands& link = m_core.Link;
    LogStore& store = m_core.Store;
    if (LogSelector == UnitMap::TripLog) {
        store.TripFillPos = 0;
        store.TripCount = int32_t(m_taken);
        setSummary(0, m_core.summaryCount(0));
        m_core.Tables.WriteTimer.start();
        store.FaultFillPos = 0;
        store.TripRow = 1;
        show(texts()[TripsDoneText]);
        link.CmdReadVariable(UnitMap::FaultCount, LinkSteps::FaultCountRead);
    } else {
        store.FaultCount = int32_t(m_taken);
        show(texts()[FaultsDoneText]);
        setSummary(1, m_core.summaryCount(1));
        link.CmdReadVariable(UnitMap::TripsSinceReset, LinkSteps::TripsSinceResetRead);
    }
}

void Download::tripsSinceReset()
{
    m_core.Store.TripsSinceReset = word(0);
    setSummary(0, summary(0) + m_core.summarySinceReset(0));
    m_core.Link.CmdReadVariable(UnitMap::FaultsSinceReset, LinkSteps::FaultsSinceResetRead);
}

void Download::faultsSinceReset()
{
    LogStore& store = m_core.Store;
    store.FaultsSinceReset = word(0);
    setSummary(1, summary(1) + m_core.summarySinceReset(1));
    m_core.Tables.RefillFaults();
    m_state = State::Complete;
    if (store.TripFillPos < store.TripCount) {
        m_core.Link.LinkStep = LinkSteps::Idle;
        show(texts()[PleaseWaitText]);
        return; // the trip table filler runs FinishDownload when it reaches the end
    }
    FinishDownload();
}

void Download::FinishDownload()
{
    // Runs once per download, and only after the sequence has read everything: the filler
    // also calls it after a failure, which must stay visible.
    if (m_state != State::Complete)
        return;
    m_state = State::Finished;
    ShowFinished();
    if (m_core.PollingOn == 1) {
        // A log that changed is told in the progress window, left open until its OK: the
        // status bar soon shows the polls.
        if (m_core.view && !m_changedLogs)
            m_core.view->closeProgress();
        m_core.Link.LinkStep = LinkSteps::PollTripCount;
        m_core.Poller.MonitoringTimerTimer();
        Q_EMIT ended(true);
        return;
    }
    m_core.Link.LinkStep = LinkSteps::Idle;
    Q_EMIT ended(true);
}
