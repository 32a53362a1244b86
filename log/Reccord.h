// Table filling: every trip and fault record becomes a row of the grids of its kind (decoded
// by log/RecordText); trips fill one record per 30 ms tick after a download, faults in one
// pass. The filler works on the store, the two table models, the time filter and the
// language it is given, and reports the end of a timed fill; what that means for a download
// is the download's business.
#pragma once

#include "unit/LogStore.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <cstdint>

class LogTable;
struct TimeFilter;

class Reccord : public QObject
{
    Q_OBJECT
public:
    Reccord(LogStore& store, LogTable& trips, LogTable& faults, const TimeFilter& filter,
            const int8_t& languageFlag);

    void DecodeTrip(const TripRecord& record);
    void DecodeFault(const FaultRecord& record);
    // n: the grid's next free row. Pads with blank rows and makes row n current.
    static void FinishGrid(LogTable& table, int n);
    void RefillTrips();
    void RefillFaults();
    void ClearTables();

    QTimer WriteTimer; // 30 ms, the trip table filler
    void WriteTimerTimer();

Q_SIGNALS:
    // A RefillTrips took over the rest of a running timed fill (at most once per fill).
    void tripFillTakenOver();
    // The timed trip fill reached the end of the trip records and stopped.
    void tripFillEnded();

private:
    int tripCount() const;  // TripCount within 0..TripCapacity
    int faultCount() const; // FaultCount within 0..FaultCapacity

    LogStore& m_store;
    LogTable& m_trips;  // EventGrid and EventPanelGrid
    LogTable& m_faults; // ErrorGrid and ErrorGridPanel
    const TimeFilter& m_filter;
    const int8_t& m_language;
    bool m_restTakenByRefill = false;
};
