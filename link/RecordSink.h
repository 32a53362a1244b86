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
    // Record `index` of a log (1 trips, 0 faults: the unit's log selector), stored in the
    // store, is the log's. rowNow: its row is added as soon as this returns (polling), so it
    // must be written by then; otherwise a recordsDue() follows. The download hands a log's
    // records in batches, each once the log's count read after the batch covers it (a record
    // past a count that fell may be from the log's erased part, and is never handed), and
    // calls recordsDue() after each batch: at least every Download::BatchRecords records, and
    // before the rows of a log appear.
    virtual void recordRead(const LogStore& store, int log, int index, bool rowNow) = 0;
    // The rows of the records handed so far are about to appear, a batch of the download was
    // handed, or the download ended: everything handed must be written before this returns.
    virtual void recordsDue() = 0;
};
