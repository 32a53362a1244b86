// Monitoring: polls the unit at a fixed interval for records written since the download and
// appends them to the tables as they arrive.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>

class LvuCore;

class Monitor : public QObject
{
    Q_OBJECT
public:
    explicit Monitor(LvuCore& core);

    void MonitoringTimerTimer();
    void MonitorStep();

    // What the monitoring dialog's RunTimerTimer applies: the spin edit's seconds, then one
    // of the four branches (switch off or on, with or without records held).
    void applyChoice(int seconds);
    // The dialog's Cancel: polling paused until the next download completes.
    void cancel();
    // A new download writes its own summaries: nothing of an earlier poll is due, and the
    // store holds the unit's logs from their start again.
    void resetPoll();

    // True from issuing a poll command until a notice arrives (the core clears it).
    bool commandOut = false;

    // The monitoring cursor. NewCount and PollIndex count the unit's records; the store
    // holds the unit's record i at logBase(PollLog) + i.
    int32_t NewCount = 0;
    int32_t PollIndex = 0;
    int32_t PollLog = 0;
    uint8_t PollRecordSize = 0;
    std::array<uint8_t, 100> PollBuffer{};

    // Where the store holds the unit's record 0 of a log (1 trips, 0 faults): 0, or the
    // count held when the unit's log was found cleared.
    int32_t logBase(int log) const { return log == 1 ? m_tripBase : m_faultBase; }

private:
    void issued(int step);
    void setPanel(int text);
    void reachable();
    void lost();
    bool startLog(int log, int32_t reported);
    void rearm(int step);
    bool parkForConnect(int resumeStep);
    void readVariable(int variable, int step, int resumeStep);
    void readRecord(int resumeStep);
    void finishRows();
    void setSummary(int table);
    void record();

    LvuCore& m_core;
    // The step that handles the notice of the command this machine's running poll has out;
    // -1 when none (no command out, or the one out was left by polling switched off, by
    // Cancel or by a download).
    int32_t m_liveStep = -1;
    // Records were stored by a poll whose since-reset count has not been read yet.
    bool m_tripSummaryDue = false;
    bool m_faultSummaryDue = false;
    // The rows read before a log was cleared stay; the unit's records from its new start
    // follow them in the store.
    int32_t m_tripBase = 0;
    int32_t m_faultBase = 0;
    // Logs found cleared (1 trips, 2 faults): told in place of "unit reachable" until the
    // unit is lost or a new download starts.
    int m_cleared = 0;
};
