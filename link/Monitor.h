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
    // A new download writes its own summaries: nothing of an earlier poll is due.
    void resetPoll();

    // True from issuing a poll command until a notice arrives (the core clears it).
    bool commandOut = false;

    // The monitoring cursor.
    int32_t NewCount = 0;
    int32_t PollIndex = 0;
    int32_t PollLog = 0;
    uint8_t PollRecordSize = 0;
    std::array<uint8_t, 100> PollBuffer{};

private:
    void setPanel(int text);
    void rearm(int step);
    bool parkForConnect(int resumeStep);
    void readVariable(int variable, int step, int resumeStep);
    void readRecord(int resumeStep);
    void finishRows();
    void setSummary(int table);
    void record();

    LvuCore& m_core;
    // Records were stored by a poll whose since-reset count has not been read yet.
    bool m_tripSummaryDue = false;
    bool m_faultSummaryDue = false;
};
