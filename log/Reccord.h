// Record decoding and table filling: every trip and fault record becomes a row of the grids
// of its kind; trips fill one record per 30 ms tick after a download, faults in one pass.
#pragma once

#include "log/LogStore.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>

class LvuCore;
class LogTable;

class Reccord : public QObject
{
    Q_OBJECT
public:
    explicit Reccord(LvuCore& core);

    void DecodeTrip(const TripRecord& record);
    void DecodeFault(const FaultRecord& record);
    static int FaultTextIndex(uint16_t code);
    // n: the grid's next free row. Pads with blank rows and makes row n current.
    static void FinishGrid(LogTable& table, int n);
    void RefillTrips();
    void RefillFaults();
    void ClearTables();

    QTimer WriteTimer; // 30 ms, the trip table filler
    void WriteTimerTimer();

    // The texts of a row.
    static QString pad2(int v);
    static QString dateText(const uint8_t* time);
    static QString timeText(const uint8_t* time);
    // Header texts of the two kinds of grid in a language (column 0..3).
    static QStringList tripHeader(int languageFlag);
    static QStringList faultHeader(int languageFlag);
    // FaultTexts in a language (0 Russian, anything else English): 13 rows.
    static const std::array<QString, 13>& FaultTexts(int languageFlag);

Q_SIGNALS:
    // The filler ended last and ran FinishDownload (it does so at most once per download).
    void fillerFinishedDownload();

private:
    int tripCount() const;  // TripCount within 0..TripCapacity
    int faultCount() const; // FaultCount within 0..FaultCapacity

    LvuCore& m_core;
    // A RefillTrips took over the rest of a running fill; whether the download was already
    // waiting for the filler at that moment (otherwise the download finishes by itself).
    bool m_restTakenByRefill = false;
    bool m_waitingAtRefill = false;
};
