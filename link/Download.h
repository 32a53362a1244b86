// The download: one pass over the unit's configuration, trip log, fault log and since-reset
// counts, one command per notice, driven by LinkStep. A log's records are taken in batches:
// each is handed to the record sink only once the log's count, read again after it, shows
// that its records are still the log's.
#pragma once

#include "link/StatusTexts.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>

class LvuCore;
struct BlockRecord;

class Download : public QObject
{
    Q_OBJECT
public:
    explicit Download(LvuCore& core);

    void FileNew1Execute();
    void DownloadStep();
    void NextBlock();
    void FinishDownload();

    // The core part of the progress window's ShowFailure (k: failure index) and ShowFinished.
    void ShowFailure(int k);
    void ShowFinished();
    // Step 0: the connection state in the status bar and the download button.
    void reportConnect();
    // True while a command of the download is outstanding.
    bool commandOutstanding() const;
    // The user ends a running download: the command out is let finish, and its notice ends
    // the download as a failure would (what was stored stays, the counts of logs not yet
    // complete stay 0), without a further command. With no command out (the trip tables
    // still filling) it ends at once. The progress window closes; the status bar says the
    // download was cancelled. Nothing happens once the download has finished or failed.
    void cancel();
    bool cancelRequested() const { return m_cancelRequested; }
    // The download waits for another command's notice before its first command.
    bool startPending() const { return m_startPending; }
    void startNow();

    // Fields of the link.
    int32_t DescriptorSlot = 0;
    uint32_t BlockTotal = 0;
    int32_t DescriptorAddress = 0;
    uint32_t BlocksDone = 0;
    // The download cursor.
    uint8_t Entry = 0;
    int32_t NextEntry = 0;
    uint32_t ReadAddress = 0;
    int32_t ReturnStep = 0;
    uint32_t ListCount = 0;
    uint32_t ListIndex = 0;
    int32_t AddressOffset = 0;
    uint8_t TextLength = 0;
    uint8_t HeldBytes = 0;
    uint8_t TagCursor = 0;
    uint32_t RecordTotal = 0;
    uint32_t RecordIndex = 0;
    int32_t LogSelector = 0;
    uint8_t RecordSize = 0;
    std::array<uint8_t, 100> ReceiveBuffer{};

    // Records read at most before the log's count is read again and the records below it are
    // handed to the record sink (and so written to the archive): what a killed program can
    // lose of a download. 13 trip reads or 20 fault reads of the link's read-ahead (20 trips,
    // 13 faults a read), so that a check never drops records the link holds.
    static constexpr uint32_t BatchRecords = 260;
    // Logs whose count fell while their records were read (1 trips, 2 faults).
    int changedLogs() const { return m_changedLogs; }

Q_SIGNALS:
    // The download ended: finished (true) or failed (false). For programs without windows.
    void ended(bool finished);
    // Step 0 reported the result of a connect command.
    void connectReported(bool ok);
    // The trip table filler ended last, and the download finished there (at most once).
    void fillerFinishedDownload();

private:
    enum class State { Idle, Running, Complete, Finished, Failed };

    const StatusTextTable& texts() const;
    uint32_t word(int k) const;
    void show(const QString& text);
    void animate(int kind);
    void setPanel(const QString& text);
    void setSummary(int table, const QString& text);
    QString summary(int table) const;

    void directory();
    void blockEntry();
    void storeEntry(int position, uint8_t number, uint8_t type);
    BlockRecord* currentBlock();
    void textStart(int chunkStep);
    void textChunk(int step);
    void signalCounts();
    void outputCount();
    void nameAddress(int startStep);
    void blockComplete();
    void logStart(int selector);
    void record();
    void countChecked();
    void takeRecords(uint32_t end);
    void logComplete();
    void tripsSinceReset();
    void faultsSinceReset();
    void endCancelled();
    // The trip table filler's reports: a refill took over the rest of its fill; it ended.
    void tripFillTakenOver();
    void tripFillEnded();

    LvuCore& m_core;
    State m_state = State::Idle;
    bool m_startPending = false;
    bool m_cancelRequested = false;
    int m_entryPos = 0;   // Entry without the 8-bit wrap: decides what is stored
    uint32_t m_taken = 0; // records of the log under way handed to the record sink
    int m_changedLogs = 0;
    QString m_summary[2]; // the summary labels when there is no view
    // A refill took over the rest of the trip fill; whether the download was already waiting
    // for the filler at that moment (otherwise the download finishes by itself).
    bool m_fillTakenOver = false;
    bool m_waitingAtTakeOver = false;
};
