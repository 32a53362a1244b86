// The steps of the link's two state machines, by number: LinkStep holds the step that handles
// the next notice, DownloadMode says which machine takes it (1 the download, 0 polling).
// The numbers are the link's protocol: tests and docs/link-steps.md name them as they are.
#pragma once

#include <cstdint>

namespace LinkSteps
{

enum : int32_t {
    // ---- Both machines ---------------------------------------------------------------------
    // No command outstanding. The download takes a notice here as a connect's answer; polling
    // switches its timer off.
    Idle = 0,

    // ---- The download: 1-19, 21 and 32, with 20, 22 and 23 below -------------------------
    DirectoryAddressSet = 1,  // address 2048 set: read the directory
    DirectoryRead = 2,        // directory read: block total, then the first block
    IgnoreNotice = 3,         // a notice is ignored: between blocks, or before the first command
    SlotAddressSet = 4,       // block's descriptor pointer slot addressed: read it
    SlotRead = 5,             // slot read: address the descriptor
    DescriptorAddressSet = 6, // descriptor addressed: read its head
    DescriptorRead = 7,       // number, type, name address: the block entry
    ChunkAddressSet = 8,      // any address before 5 words: read them, then ReturnStep
    BlockNameStart = 9,       // first words of the block name
    BlockNameChunk = 10,      // further words of the block name
    InputCountRead = 11,      // input count (or output count when there are no inputs)
    InputNameStart = 12,      // first words of an input name
    InputNameChunk = 13,      // further words of an input name
    InputAddressRead = 14,    // address of the next input name
    OutputCountRead = 15,     // output count after the input name addresses
    OutputNameStart = 16,     // first words of an output name
    OutputNameChunk = 17,     // further words of an output name
    OutputAddressRead = 18,   // address of the next output name
    TripCountRead = 19,       // trip count: read trip record 0
    FaultCountRead = 21,      // fault count: read fault record 0

    // ---- Both machines: the same command's answer, taken by the machine DownloadMode names -
    RecordRead = 20,           // a trip or fault record
    FaultsSinceResetRead = 22, // faults since reset: the download ends; a poll re-arms
    TripsSinceResetRead = 23,  // trips since reset: next the faults since reset (download)
                               // or the fault count (poll)
    LastDownloadStep = 23,     // the last of the download's steps in one run (32 below)

    // ---- Polling: 24-27, with 20, 22 and 23 above -----------------------------------------
    PollTripCount = 24,    // a tick: ask the trip count
    TripCountPolled = 25,  // trip count: new trip records, or the fault count
    PollFaultCount = 26,   // a tick: ask the fault count
    FaultCountPolled = 27, // fault count: new fault records, or re-arm
    PollAfterNotice = 28,  // a poll started while a command left out by polling switched off
                           // or cancelled was still to come: its answer is not used; ask the
                           // trip count

    // Polling switched off with a command out: its notice goes to the download, which
    // ignores any step that is not its own.
    PollingOff = 29,

    // ---- Polling: the unit checked after a reconnect ---------------------------------------
    UnitAddressSet = 30, // an address the download read its configuration at is set: read
    UnitWordsRead = 31,  // the words read there: compared with the download's

    // ---- The download, after a batch of records -------------------------------------------
    // The log's count read again: the records read below it are taken (handed to the record
    // sink); then the next record, or the log is complete.
    LogCountChecked = 32,

    // ---- Polling: a full log ----------------------------------------------------------------
    FullSinceResetRead = 33,  // the since-reset count of a log whose count is at its capacity:
                              // its last records, or the log is done
    FullCountRead = 34,       // the count again after those records: still full, or nothing
    FullSinceResetAgain = 35, // the since-reset count again: unchanged, the records not held
                              // yet are stored; changed, they are read again
};

// The steps whose notices the download handles (step 0 reports a connect, step 3 is ignored).
constexpr bool downloadStep(int32_t step)
{
    return (step >= Idle && step <= LastDownloadStep) || step == LogCountChecked;
}

} // namespace LinkSteps
