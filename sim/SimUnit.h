// A simulated unit: a Modbus server's register logic over a unit image. The built-in DEMO
// unit and lvu-sim both serve images through it. It works on request and response PDUs
// (function code + data), so every transport frames them its own way.
#pragma once

#include "sim/UnitImage.h"
#include <QByteArray>
#include <QObject>
#include <cstdint>

// Faults a test or the simulator's options inject. Request numbers count from 1.
struct FaultPlan {
    int dropNth = 0;        // no reply to the Nth request
    int dropCount = 1;      // ... nor to the dropCount - 1 requests after it
    int dropEvery = 0;      // no reply to every Nth request
    int dropAt = -1;        // no reply to the first read (FC 3, 4) of this register on, nor to
                            // the dropCount - 1 requests after it
    int exceptionNth = 0;   // Modbus exception to the Nth request
    int exceptionEvery = 0; // ... to every Nth request
    uint8_t exceptionCode = 4;
    int corruptNth = 0; // a malformed reply to the Nth request
    int corruptEvery = 0;
    int vanishNth = 0; // the port goes away at the Nth request (lvu-sim: TCP connection)
    int delayMs = 0;   // every reply delayed
    int lateNth = 0;   // the reply to the Nth request delayed by lateMs instead
    int lateMs = 0;
    int maxWindow = 0; // > 0: reads of more registers refused (exception 2); one whole
                       // record is always served
    // Another client of the unit (through the same gateway) sets the memory pointer elsewhere
    // (256 bytes on from where it is) just before the Nth request, or before every Nth; or
    // only while the Nth request is served (set back after it).
    int movePointerNth = 0;
    int movePointerEvery = 0;
    int borrowPointerNth = 0;
};

struct SimReply {
    enum Kind { Normal, NoReply, Corrupt, Vanish };
    Kind kind = Normal;
    QByteArray pdu; // the response PDU (for Corrupt: a malformed one)
    int delayMs = 0;
};

class SimUnit : public QObject
{
    Q_OBJECT
public:
    explicit SimUnit(const UnitImage& image, QObject* parent = nullptr);
    ~SimUnit() override;

    // One request PDU in, the reply (or none) out, faults of the plan applied.
    SimReply handle(const QByteArray& requestPdu);

    void setFaultPlan(const FaultPlan& plan);
    FaultPlan faultPlan() const;
    int requestCount() const;

    // What a log at its capacity (1600 trips, 520 faults) does with a new record. Shift (as a
    // unit that overwrites its oldest records): the oldest record drops out, the others move
    // down one index and the new one is the last. Stop: the new record is not kept. Either
    // way the count stays at the capacity and the since-reset count grows.
    enum class FullLog { Shift, Stop };
    void setFullLog(FullLog mode);
    FullLog fullLog() const;

    // Appends a record (as a running unit logs one): counts and since-reset counts grow (the
    // since-reset counts up to 65535, where they stay). A full log does as fullLog() says.
    void addTrip(const ImageTrip& t);
    void addFault(const ImageFault& f);
    // A realistic record dated now: RUN/STOP of a named signal of a block of the image, or a
    // fault of a block. False when the image has no such block (nothing added).
    bool addLiveTrip();
    bool addLiveFault();

    // Clears a log as an engineer does on the unit: its count falls to 0 and its records are
    // gone; the since-reset counts stay. New records start again at index 0.
    void clearTrips();
    void clearFaults();

    int tripCount() const;  // the trip count variable (UnitMap::TripCount)
    int faultCount() const; // the fault count variable (UnitMap::FaultCount)
    // True once a read of the fault count variable was served: a download has read the logs.
    bool logsRead() const;

    // The unit adds a trip every few seconds and now and then a fault once its logs have been
    // read (the DEMO unit does this so monitoring has something to show).
    void setLive(bool on, int tripIntervalMs = 4000);
    bool isLive() const;

    // The image's memory as laid out for the download (tests read it back).
    const QByteArray& memory() const;
    // Served holding registers (the memory pointer and the four variables of UnitMap);
    // others read 0.
    uint16_t holdingRegister(int address) const;
    uint32_t memoryPointer() const;

    const UnitImage& image() const;

private:
    struct Private;
    Private* d;
};
