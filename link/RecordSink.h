// Where the download and polling hand every record they read, as they store it (the archive
// listens here when it is switched on; nothing listens when it is off).
#pragma once

struct LogStore;

class RecordSink
{
public:
    virtual ~RecordSink() = default;
    // The configuration of a download is complete: entries 0 .. entries - 1 of the block
    // table were written by it. Records that follow were read with this configuration.
    virtual void configurationRead(const LogStore& store, int entries) = 0;
    // Record `index` of a log (1 trips, 0 faults: the unit's log selector) has just been stored
    // in the store. rowNow: its row is added as soon as this returns (polling), so it must be
    // written by then; otherwise its row waits for recordsDue() (the download adds the rows of
    // a log once the log is complete).
    virtual void recordRead(const LogStore& store, int log, int index, bool rowNow) = 0;
    // The rows of the records handed so far are about to appear, or the download ended:
    // everything handed must be written before this returns.
    virtual void recordsDue() = 0;
};
