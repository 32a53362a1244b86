// Monitoring: polls the unit at a fixed interval for records written since the download and
// appends them to the tables as they arrive. After any reconnect it first makes sure that the
// unit answering is the one downloaded.
#pragma once

#include "link/StatusTexts.h"
#include "unit/UnitMap.h"

#include <QObject>
#include <QSet>
#include <array>
#include <cstdint>
#include <vector>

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
    // The notice of one of the download's commands is about to be handled: the window reads of
    // the configuration are noted (each address once, with the words it gave), so that after a
    // reconnect the unit can be read again and compared.
    void noteDownloadAnswer();
    // The connection dialog's connect was answered. When polling was on (armed when the connect
    // went out, or started meanwhile) the unit is checked at once and polling goes on (or
    // stops: another unit); a connect that failed re-arms polling.
    void connectAnswered(bool pollingWasArmed);
    // The unit that answered after a reconnect was found to be another one: polling stopped,
    // a download is needed.
    bool otherUnit() const { return m_otherUnit; }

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
    void setPanel(StatusText text);
    void reachable();
    void lost();
    bool startLog(int log, int32_t reported);
    void rearm(int step);
    bool parkForConnect(int resumeStep);
    void readVariable(int variable, int step, int resumeStep);
    void readRecord(int resumeStep);
    void finishRows();
    void checkAfterConnect(bool pollNow);
    bool reconnected() const;
    void beginCheck();
    bool checkGoesOn(bool ok);
    void checkWords();
    void foundOtherUnit();
    void setAddress(uint32_t address, int step, int resumeStep);
    void setSummary(int table);
    void record();
    int32_t appendRecord(int log, const uint8_t* bytes);
    void pollRecordWords();
    int resumeOf(int log) const;
    void logDone(int log);
    void beginFull(int log);
    void fullSinceReset(uint16_t sinceReset);
    void readFull(int32_t records);
    void fullRecord();
    void fullCount(int32_t reported);
    void fullSinceResetAgain(uint16_t sinceReset);
    int32_t heldOverlap() const;
    void appendCollected();
    void summaryRead(int log, uint32_t sinceReset);

    LvuCore& m_core;
    // The step that handles the notice of the command this machine's running poll has out;
    // -1 when none (no command out, or the one out was left by polling switched off, by
    // Cancel or by a download).
    int32_t m_liveStep = -1;
    // A poll was started while the connection dialog's connect was out: it begins when the
    // connect has answered.
    bool m_startAfterConnect = false;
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

    // A full log (its count at the capacity) polled: its since-reset count is read, then as many
    // of its last records as were logged since (the last one alone first, to see whether it
    // changed, when the since-reset count stands at 65535 and says nothing), then its count and
    // since-reset count again; only then are the records not held yet stored.
    enum class Full { Off, Probe, Collect };
    Full m_full = Full::Off;
    std::vector<uint8_t> m_collected; // the records read, in the unit's order
    uint16_t m_fullSinceReset = 0;    // as read by this poll
    int m_fullRounds = 0;             // reads of the log spoilt by records logged meanwhile
    int32_t m_fullLogged = 0;         // records logged since the last poll; -1 not known
    // Records a full log took that could not be read (it logged more than it keeps, or kept
    // none): told in place of "unit reachable" until the unit is lost or a new download.
    int32_t m_missedTrips = 0;
    int32_t m_missedFaults = 0;

    // The configuration as the last download read it: every window read, in order, each
    // address and size once. Complete once the download went on to the logs.
    struct WindowRead {
        uint32_t address = 0;
        int words = 0;
        std::array<uint16_t, UnitMap::MaxCommandWords> values{};
    };
    std::vector<WindowRead> m_config;
    QSet<quint64> m_configKeys; // address << 8 | words of each read noted
    bool m_configComplete = false;
    // TagHub::opens() when the unit answering was last known to be the one downloaded (at the
    // download's first answer, or after a check); another value: a reconnect since.
    quint64 m_knownOpens = 0;
    // The check under way: the read it is at, and what follows it
    // (the poll at once, or polling re-armed with m_checkResume).
    size_t m_checkAt = 0;
    bool m_checkThenPoll = true;
    bool m_checkedThisPoll = false; // a check passed since the poll's tick: not checked again
    int32_t m_checkResume = 0;
    bool m_otherUnit = false;
};
