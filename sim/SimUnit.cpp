/*
 * Simulates a unit's Modbus register logic over an image: holding registers for the memory pointer
 * and the image variables, input registers for a window onto the built memory and for the trip and
 * fault record areas, and FC 16 writes of the pointer. handle numbers each request from 1, applies
 * the fault plan in a fixed order (delay, pointer moves, vanish, drops, exceptions, window limit),
 * serves the PDU through Private and may corrupt the reply last. addTrip and addFault keep the
 * record bytes and the image's lists and counts in step, and a live timer adds dated records once
 * a download has read the fault count.
 */
#include "sim/SimUnit.h"

#include <algorithm>

#include "unit/LogStore.h"
#include "unit/UnitMap.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>
#include <array>

namespace
{

// Function codes served.
constexpr uint8_t ReadHolding = 0x03;
constexpr uint8_t ReadInput = 0x04;
constexpr uint8_t WriteMultiple = 0x10;

// Modbus exception codes.
constexpr uint8_t IllegalFunction = 1;
constexpr uint8_t IllegalAddress = 2;
constexpr uint8_t IllegalValue = 3;

// Register map (unit/UnitMap.h): the memory pointer in the two holding registers at the
// window start, low word first.
constexpr int PointerLow = UnitMap::WindowStart;
constexpr int PointerHigh = UnitMap::WindowStart + 1;

// Largest quantity an FC 16 write passes the first check with; the pointer area then allows at
// most 2.
constexpr int MaxWriteQuantity = 123;
// How far another client of a fault plan moves the memory pointer.
constexpr uint32_t MovedBy = 256;

// Fault codes a live unit reports now and then (0x5000..0x5003 name an input).
constexpr std::array<int, 20> LiveFaultCodes = {
    0x5000, 0x5001, 0x5002, 0x5003, 0x5014, 0x5015, 0x5016, 0x5017, 0x5018, 0x5019,
    0x501A, 0x5020, 0x5021, 0x5022, 0xFF00, 0xFF01, 0xFF02, 0xFF03, 0x5014, 0xFF01};

uint16_t word(const QByteArray& pdu, int at)
{
    return uint16_t((uint8_t(pdu.at(at)) << 8) | uint8_t(pdu.at(at + 1)));
}
void appendWord(QByteArray& pdu, uint16_t v)
{
    pdu.append(char(v >> 8));
    pdu.append(char(v & 0xFF));
}
QByteArray exceptionPdu(uint8_t fc, uint8_t code)
{
    QByteArray r;
    r.append(char(fc | 0x80));
    r.append(char(code));
    return r;
}
// True at request nth, or at each multiple of every; zero turns either off. Example: every = 3
// hits requests 3, 6, 9.
bool hits(int n, int nth, int every)
{
    return (nth > 0 && n == nth) || (every > 0 && n % every == 0);
}

} // namespace

struct SimUnit::Private {
    UnitImage image;
    QByteArray memory;
    uint32_t pointer = 0;
    // The record bytes of each log at full capacity, kept apart from memory; slots not yet written
    // stay zero.
    std::array<uint8_t, UnitMap::TripCapacity * UnitMap::TripBytes> trips{};
    std::array<uint8_t, UnitMap::FaultCapacity * UnitMap::FaultBytes> faults{};
    int requests = 0;
    FaultPlan plan;
    int droppedAtFrom = 0; // the request that began the drop of plan.dropAt
    bool live = false;
    bool logsRead = false;
    FullLog fullLog = FullLog::Shift;
    QTimer liveTimer;
    // A fixed seed, so the live records come in the same order on every run.
    QRandomGenerator rng{20140105u};
    QHash<int, bool> lastRun; // block << 8 | signal -> last event was a RUN

    // What the count variables report (may exceed the records held).
    int tripCount() const { return std::clamp(image.reportedTripCount(), 0, UnitImage::MaxCount); }
    int faultCount() const
    {
        return std::clamp(image.reportedFaultCount(), 0, UnitImage::MaxCount);
    }

    // The holding registers: the memory pointer and the unit's variables (ImageVariables).
    bool holdingServed(int a) const
    {
        return a == PointerLow || a == PointerHigh ||
               std::any_of(ImageVariables.begin(), ImageVariables.end(),
                           [a](const ImageVariable& v) { return v.address == a; });
    }
    uint16_t holding(int a) const
    {
        if (a == PointerLow)
            return uint16_t(pointer & 0xFFFF);
        if (a == PointerHigh)
            return uint16_t(pointer >> 16);
        // A variable is clamped to 0..0xFFFF because each is served as one register.
        for (const ImageVariable& v : ImageVariables)
            if (v.address == a)
                return uint16_t(std::clamp(v.served(image), 0, 0xFFFF));
        return 0;
    }
    uint8_t memByte(qint64 at) const
    {
        // Bytes beyond the built memory read as 0, so the window may point past its end.
        return (at >= 0 && at < memory.size()) ? uint8_t(memory.at(at)) : 0;
    }
    // Input register a; the caller has checked that it lies in one served area.
    uint16_t input(int a) const
    {
        if (a >= UnitMap::TripBase &&
            a < UnitMap::TripBase + UnitMap::TripCapacity * UnitMap::TripRegisters) {
            const int byte = 2 * (a - UnitMap::TripBase);
            // Record registers are big-endian over the record bytes, unlike the window.
            return uint16_t(trips[byte] << 8 | trips[byte + 1]);
        }
        if (a >= UnitMap::FaultBase &&
            a < UnitMap::FaultBase + UnitMap::FaultCapacity * UnitMap::FaultRegisters) {
            const int byte = 2 * (a - UnitMap::FaultBase);
            return uint16_t(faults[byte] << 8 | faults[byte + 1]);
        }
        // A window register holds two memory bytes from the pointer on, the lower address in the
        // low byte. Example: pointer 0x100 and register WindowStart + 3 read byte 0x106 as low and
        // 0x107 as high.
        const qint64 at = qint64(pointer) + 2 * qint64(a - UnitMap::WindowStart);
        return uint16_t(memByte(at) | memByte(at + 1) << 8);
    }
    // The whole range must lie inside one area; a read spanning two areas is refused.
    static bool inArea(int start, int qty, int base, int size)
    {
        return start >= base && start + qty <= base + size;
    }

    QByteArray readHolding(const QByteArray& pdu)
    {
        if (pdu.size() != 5)
            return exceptionPdu(ReadHolding, IllegalValue);
        const int start = word(pdu, 1), qty = word(pdu, 3);
        if (qty < 1 || qty > UnitMap::MaxReadRegisters)
            return exceptionPdu(ReadHolding, IllegalValue);
        // Every register of the range must be served; one gap refuses the whole read with
        // exception 2.
        for (int a = start; a < start + qty; ++a)
            if (!holdingServed(a))
                return exceptionPdu(ReadHolding, IllegalAddress);
        QByteArray r;
        r.append(char(ReadHolding));
        r.append(char(2 * qty));
        for (int a = start; a < start + qty; ++a)
            appendWord(r, holding(a));
        return r;
    }

    QByteArray readInput(const QByteArray& pdu)
    {
        if (pdu.size() != 5)
            return exceptionPdu(ReadInput, IllegalValue);
        const int start = word(pdu, 1), qty = word(pdu, 3);
        if (qty < 1 || qty > UnitMap::MaxReadRegisters)
            return exceptionPdu(ReadInput, IllegalValue);
        // The window is MaxReadRegisters long from WindowStart; the record areas span their full
        // capacity.
        if (!inArea(start, qty, UnitMap::WindowStart, UnitMap::MaxReadRegisters) &&
            !inArea(start, qty, UnitMap::TripBase,
                    UnitMap::TripCapacity * UnitMap::TripRegisters) &&
            !inArea(start, qty, UnitMap::FaultBase,
                    UnitMap::FaultCapacity * UnitMap::FaultRegisters))
            return exceptionPdu(ReadInput, IllegalAddress);
        QByteArray r;
        r.append(char(ReadInput));
        r.append(char(2 * qty));
        for (int a = start; a < start + qty; ++a)
            appendWord(r, input(a));
        return r;
    }

    QByteArray writeMultiple(const QByteArray& pdu)
    {
        if (pdu.size() < 6)
            return exceptionPdu(WriteMultiple, IllegalValue);
        const int start = word(pdu, 1), qty = word(pdu, 3);
        const int byteCount = uint8_t(pdu.at(5));
        // The byte count must be twice the quantity and match the bytes after the 6-byte header.
        if (qty < 1 || qty > MaxWriteQuantity || byteCount != 2 * qty ||
            pdu.size() != 6 + byteCount)
            return exceptionPdu(WriteMultiple, IllegalValue);
        // Only the two pointer registers may be written; writing one of them keeps the other word
        // of the pointer.
        if (!inArea(start, qty, PointerLow, 2))
            return exceptionPdu(WriteMultiple, IllegalAddress);
        for (int k = 0; k < qty; ++k) {
            const uint16_t v = word(pdu, 6 + 2 * k);
            if (start + k == PointerLow)
                pointer = (pointer & 0xFFFF0000u) | v;
            else
                pointer = (pointer & 0x0000FFFFu) | uint32_t(v) << 16;
        }
        // The normal answer echoes function code, start and quantity.
        return pdu.left(5);
    }

    // A reply that frames well but says the wrong thing: a read answers one register more
    // (or, at the largest quantities, one fewer) than asked, a write echoes a wrong quantity,
    // an exception loses its code.
    static QByteArray corrupt(const QByteArray& good)
    {
        const uint8_t fc = uint8_t(good.at(0));
        if ((fc & 0x80) != 0)
            return good.left(1);
        if (fc == WriteMultiple) {
            QByteArray r = good.left(3);
            appendWord(r, uint16_t(word(good, 3) + 1));
            return r;
        }
        const int qty = uint8_t(good.at(1)) / 2;
        // Example: a 3-register read answers a byte count of 8 with one extra zero register; from
        // MaxReadRegisters - 1 up the answer is one register short instead, so it never exceeds
        // the largest read.
        const int wrong = qty < UnitMap::MaxReadRegisters - 1 ? qty + 1 : qty - 1;
        QByteArray r = good.left(2 + 2 * std::min(qty, wrong));
        r[1] = char(2 * wrong);
        if (wrong > qty)
            appendWord(r, 0);
        return r;
    }
};

SimUnit::SimUnit(const UnitImage& image, QObject* parent) : QObject(parent), d(new Private)
{
    d->image = image;
    d->memory = image.buildMemory();
    // Records beyond a log's capacity are not placed in the record bytes, though the image keeps
    // them.
    for (int i = 0; i < image.trips.size() && i < UnitMap::TripCapacity; ++i) {
        const QByteArray rec = UnitImage::tripBytes(image.trips.at(i));
        std::copy(rec.begin(), rec.end(), d->trips.begin() + i * UnitMap::TripBytes);
    }
    for (int i = 0; i < image.faults.size() && i < UnitMap::FaultCapacity; ++i) {
        const QByteArray rec = UnitImage::faultBytes(image.faults.at(i));
        std::copy(rec.begin(), rec.end(), d->faults.begin() + i * UnitMap::FaultBytes);
    }
    // Only set up here; setLive, or the first read of the fault count on a live unit, starts it.
    d->liveTimer.setInterval(4000);
    connect(&d->liveTimer, &QTimer::timeout, this, [this] {
        addLiveTrip();
        // Each tick adds a trip, and with a chance of one in six a fault as well.
        if (d->rng.bounded(6) == 0)
            addLiveFault();
    });
}

SimUnit::~SimUnit()
{
    delete d;
}

SimReply SimUnit::handle(const QByteArray& requestPdu)
{
    // Every request is counted, whether served, dropped or vanished, so the plan's Nth numbers
    // count all of them.
    const int n = ++d->requests;
    const FaultPlan& plan = d->plan;
    SimReply reply;
    // lateNth replaces the common delay for that one request instead of adding to it.
    reply.delayMs = plan.lateNth > 0 && n == plan.lateNth ? plan.lateMs : plan.delayMs;
    const uint32_t ours = d->pointer;
    const bool borrowed = plan.borrowPointerNth > 0 && n == plan.borrowPointerNth;
    // A move stays after the request, while a borrow is undone by the guard below at every return;
    // either happens even when the request then vanishes or is dropped.
    if (borrowed || hits(n, plan.movePointerNth, plan.movePointerEvery))
        d->pointer = ours + MovedBy;
    // The other client sets the pointer back once the request was served.
    auto restore = qScopeGuard([&] {
        if (borrowed)
            d->pointer = ours;
    });
    // Vanish is checked before the drops, so that request gets no other fault.
    if (plan.vanishNth > 0 && n == plan.vanishNth) {
        reply.kind = SimReply::Vanish;
        return reply;
    }
    // A dropped request is lost on its way: the unit does not act on it.
    const bool dropRun =
        plan.dropNth > 0 && n >= plan.dropNth && n - plan.dropNth < std::max(1, plan.dropCount);
    // dropAt arms once: the first 5-byte FC 3 or FC 4 read starting at that register fixes the
    // request number the run counts from, and later reads of it are answered normally.
    if (plan.dropAt >= 0 && d->droppedAtFrom == 0 && requestPdu.size() == 5 &&
        (uint8_t(requestPdu.at(0)) == ReadHolding || uint8_t(requestPdu.at(0)) == ReadInput) &&
        word(requestPdu, 1) == plan.dropAt)
        d->droppedAtFrom = n;
    const bool dropAtRun =
        d->droppedAtFrom > 0 && n - d->droppedAtFrom < std::max(1, plan.dropCount);
    // Example: dropNth = 5 and dropCount = 3 leave requests 5, 6 and 7 unanswered; a dropCount
    // below 1 counts as 1, for the dropAt run too. An empty PDU also gets no reply, which keeps
    // the read of its function code below in range.
    if (dropRun || dropAtRun || hits(n, 0, plan.dropEvery) || requestPdu.isEmpty()) {
        reply.kind = SimReply::NoReply;
        return reply;
    }
    const uint8_t fc = uint8_t(requestPdu.at(0));
    if (hits(n, plan.exceptionNth, plan.exceptionEvery)) {
        // The exception replaces all processing, so a write in such a request does not move the
        // pointer.
        reply.pdu = exceptionPdu(fc & 0x7F, plan.exceptionCode);
        return reply;
    }
    if (plan.maxWindow > 0 && fc == ReadInput && requestPdu.size() == 5) {
        // A unit with a small reply buffer: it serves one record but no more than maxWindow
        // registers of the window or of several records.
        const int start = word(requestPdu, 1);
        const int record = start >= UnitMap::FaultBase  ? UnitMap::FaultRegisters
                           : start >= UnitMap::TripBase ? UnitMap::TripRegisters
                                                        : 0;
        // Quantities above the larger of maxWindow and the record size at that start are refused.
        // Example: with maxWindow = 8 a 10-register window read fails, while a read of one whole
        // record is served.
        if (word(requestPdu, 3) > std::max(plan.maxWindow, record)) {
            reply.pdu = exceptionPdu(ReadInput, IllegalAddress);
            return reply;
        }
    }
    switch (fc) {
    case ReadHolding:
        reply.pdu = d->readHolding(requestPdu);
        // A served read whose range covers the fault count register marks the logs as read and
        // starts the live timer if the unit is live.
        if (reply.pdu.at(0) == char(ReadHolding) && word(requestPdu, 1) <= UnitMap::FaultCount &&
            word(requestPdu, 1) + word(requestPdu, 3) > UnitMap::FaultCount) {
            d->logsRead = true;
            if (d->live && !d->liveTimer.isActive())
                d->liveTimer.start();
        }
        break;
    case ReadInput:
        reply.pdu = d->readInput(requestPdu);
        break;
    case WriteMultiple:
        reply.pdu = d->writeMultiple(requestPdu);
        break;
    default:
        reply.pdu = exceptionPdu(fc & 0x7F, IllegalFunction);
        break;
    }
    // Corruption comes after serving, so a corrupted write has still moved the pointer.
    if (hits(n, plan.corruptNth, plan.corruptEvery)) {
        reply.kind = SimReply::Corrupt;
        reply.pdu = Private::corrupt(reply.pdu);
    }
    return reply;
}

void SimUnit::setFaultPlan(const FaultPlan& plan)
{
    d->plan = plan;
}

FaultPlan SimUnit::faultPlan() const
{
    return d->plan;
}

int SimUnit::requestCount() const
{
    return d->requests;
}

void SimUnit::setFullLog(FullLog mode)
{
    d->fullLog = mode;
}

SimUnit::FullLog SimUnit::fullLog() const
{
    return d->fullLog;
}

namespace
{
// A full log of records of `size` bytes takes `rec` as a unit that overwrites its oldest
// records does; the image's list follows (when it lists every record held).
template <typename Array, typename Record>
void shiftIn(Array& log, int size, const QByteArray& rec, QList<Record>& listed, const Record& r,
             bool countForced)
{
    std::move(log.begin() + size, log.end(), log.begin());
    std::copy(rec.begin(), rec.end(), log.end() - size);
    // The image's list follows only when the count is not forced and the list holds exactly one
    // record per slot; otherwise only the bytes shift.
    if (countForced || listed.size() != qsizetype(log.size()) / size)
        return;
    listed.removeFirst();
    listed.append(r);
}
} // namespace

void SimUnit::addTrip(const ImageTrip& t)
{
    // The since-reset count grows on every call, full log or not, and stays at MaxCount once it
    // gets there.
    d->image.tripsSinceReset =
        std::min<uint32_t>(d->image.tripsSinceReset + 1, UnitImage::MaxCount);
    const QByteArray rec = UnitImage::tripBytes(t);
    // The next free index is the reported count, clamped to 0..MaxCount.
    const int i = d->tripCount();
    if (i >= UnitMap::TripCapacity) {
        if (d->fullLog == FullLog::Shift)
            shiftIn(d->trips, UnitMap::TripBytes, rec, d->image.trips, t,
                    d->image.tripCount.has_value());
        return;
    }
    std::copy(rec.begin(), rec.end(), d->trips.begin() + i * UnitMap::TripBytes);
    // A forced count is set to the new record's index plus one.
    if (d->image.tripCount)
        d->image.tripCount = i + 1;
    else
        d->image.trips.append(t); // the count is the records listed
}

void SimUnit::addFault(const ImageFault& f)
{
    d->image.faultsSinceReset =
        std::min<uint32_t>(d->image.faultsSinceReset + 1, UnitImage::MaxCount);
    const QByteArray rec = UnitImage::faultBytes(f);
    const int i = d->faultCount();
    if (i >= UnitMap::FaultCapacity) {
        if (d->fullLog == FullLog::Shift)
            shiftIn(d->faults, UnitMap::FaultBytes, rec, d->image.faults, f,
                    d->image.faultCount.has_value());
        return;
    }
    std::copy(rec.begin(), rec.end(), d->faults.begin() + i * UnitMap::FaultBytes);
    if (d->image.faultCount)
        d->image.faultCount = i + 1;
    else
        d->image.faults.append(f); // the count is the records listed
}

void SimUnit::clearTrips()
{
    // The since-reset count is left alone; resetting the forced count makes the count follow the
    // now empty list, so it reads 0.
    d->trips.fill(0);
    d->image.trips.clear();
    d->image.tripCount.reset();
}

void SimUnit::clearFaults()
{
    d->faults.fill(0);
    d->image.faults.clear();
    d->image.faultCount.reset();
}

namespace
{
template <typename Record> void stampNow(Record* r)
{
    const QDateTime now = QDateTime::currentDateTime();
    r->second = now.time().second();
    r->minute = now.time().minute();
    r->hour = now.time().hour();
    r->day = now.date().day();
    r->month = now.date().month();
    // The year is kept as an offset from 2000 in one byte, clamped to 0..255.
    r->year = std::clamp(now.date().year() - 2000, 0, 255);
}
} // namespace

bool SimUnit::addLiveTrip()
{
    // Every (block number, signal position) that names a signal the download keeps: input
    // index 2d + s - 2 (s = 2..5), output index 2d + s - 6 (s >= 6), d the continuation depth.
    struct Candidate {
        int block;
        int signal;
    };
    QList<Candidate> candidates;
    for (const ImageBlock& b : d->image.blocks) {
        const int nIn = std::min<int>(int(b.inputs.size()), InputNames);
        const int nOut = std::min<int>(int(b.outputs.size()), OutputNames);
        // Continuation depths are tried only while the block number plus the depth fits in a byte.
        for (int depth = 0; depth <= ContinuationCount(b.type) && b.number + depth <= 255;
             ++depth) {
            // Example: at depth 1 with 5 inputs, s = 2, 3, 4 give inputs 2..4, and s = 5 (input 5)
            // is left out.
            for (int s = 2; s <= 5; ++s)
                if (2 * depth + s - 2 < nIn)
                    candidates.append({b.number + depth, s});
            for (int s = 6; s <= 255; ++s) {
                const int idx = 2 * depth + s - 6;
                // Output signals stop at the first index past the outputs kept.
                if (idx >= nOut)
                    break;
                if (idx >= 0)
                    candidates.append({b.number + depth, s});
            }
        }
    }
    // With no kept input or output on any block there is nothing to pick, and no trip is added.
    if (candidates.isEmpty())
        return false;
    const Candidate c = candidates.at(int(d->rng.bounded(int(candidates.size()))));
    const int key = c.block << 8 | c.signal;
    ImageTrip t;
    t.block = c.block;
    t.signal = c.signal;
    // Each signal alternates, its first event a RUN because an unseen key reads false.
    t.run = !d->lastRun.value(key, false);
    d->lastRun.insert(key, t.run);
    stampNow(&t);
    addTrip(t);
    return true;
}

bool SimUnit::addLiveFault()
{
    const QList<ImageBlock>& blocks = d->image.blocks;
    if (blocks.isEmpty())
        return false;
    const ImageBlock& b = blocks.at(int(d->rng.bounded(int(blocks.size()))));
    // 0x5014 and 0xFF01 appear twice in the list, so they are drawn twice as often. Example:
    // 0x5002 drawn for a block with 2 inputs becomes 0xFF01 below.
    int code = LiveFaultCodes[d->rng.bounded(int(LiveFaultCodes.size()))];
    // 0x5000..0x5003 name input (code & 0xFF) of the block: only where that input exists.
    if (code <= 0x5003 && (code & 0xFF) >= std::min<int>(int(b.inputs.size()), InputNames))
        code = 0xFF01;
    ImageFault f;
    f.block = b.number;
    f.code = code;
    stampNow(&f);
    addFault(f);
    return true;
}

int SimUnit::tripCount() const
{
    return d->tripCount();
}

int SimUnit::faultCount() const
{
    return d->faultCount();
}

bool SimUnit::logsRead() const
{
    return d->logsRead;
}

void SimUnit::setLive(bool on, int tripIntervalMs)
{
    d->live = on;
    // The interval is at least 1 ms; turning on starts the timer only if the logs were already
    // read, otherwise handle starts it at the first read of the fault count.
    d->liveTimer.setInterval(std::max(1, tripIntervalMs));
    if (!on)
        d->liveTimer.stop();
    else if (d->logsRead)
        d->liveTimer.start();
}

bool SimUnit::isLive() const
{
    return d->live;
}

const QByteArray& SimUnit::memory() const
{
    return d->memory;
}

uint16_t SimUnit::holdingRegister(int address) const
{
    // Unserved addresses read 0 here instead of raising an exception.
    return d->holdingServed(address) ? d->holding(address) : 0;
}

uint32_t SimUnit::memoryPointer() const
{
    return d->pointer;
}

const UnitImage& SimUnit::image() const
{
    return d->image;
}
