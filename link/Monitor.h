// Monitoring: polls the unit at a fixed interval for records written since the download and
// appends them to the tables as they arrive.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>

class LvuCore;

class Monitor : public QObject {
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

    // The monitoring cursor.
    int32_t NewCount = 0;
    int32_t PollIndex = 0;
    int32_t PollLog = 0;
    uint8_t PollRecordSize = 0;
    std::array<uint8_t, 100> PollBuffer{};

private:
    LvuCore& m_core;
};
