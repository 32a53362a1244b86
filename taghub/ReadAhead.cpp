#include "taghub/ReadAhead.h"

#include "taghub/LinkTransport.h"
#include "taghub/TagHub.h"

#include <QRandomGenerator>
#include <algorithm>

using namespace UnitMap;

namespace
{
// Windows held at most (a megabyte); a unit that makes a download read more starts afresh.
constexpr size_t MaxWindowsHeld = 4096;
// Bytes a window read on a shared unit may start before the address (32 values to draw).
constexpr int MaxShift = 31;
} // namespace

void ReadAhead::setEnabled(bool on)
{
    m_enabled = on;
    forget();
}

void ReadAhead::connected(int serialBaud, int responseTimeoutMs, bool sharedUnit)
{
    forget();
    // The same draws on every connection of this program (a run can be repeated), other ones
    // in another program.
    static const quint32 seed = QRandomGenerator::global()->generate();
    m_random.seed(seed);
    m_exact = false;
    m_shared = sharedUnit;
    m_baud = serialBaud;
    m_timeoutMs = responseTimeoutMs;
}

void ReadAhead::forget()
{
    ++m_generation;
    m_unitPointer.reset();
    m_windows.clear();
    m_window = nullptr;
    for (Records& r : m_records)
        r = {};
    m_counts = {};
}

// The registers one read may ask: over a serial line the reply (address, function, byte
// count, the registers, CRC; 11 bits a character) must take at most half the response
// timeout, so that a slow line cannot turn a larger read into a lost reply.
int ReadAhead::largestRead() const
{
    if (m_baud <= 0)
        return MaxReadRegisters;
    const qint64 characters = qint64(m_timeoutMs) * m_baud / 2 / 11000;
    return int(std::clamp<qint64>((characters - 5) / 2, 0, MaxReadRegisters));
}

bool ReadAhead::refused(uint32_t status)
{
    return status == LinkStatus::ExceptionBase + 2 || status == LinkStatus::ExceptionBase + 3 ||
           status == LinkStatus::BadReply;
}

ReadAhead::Step ReadAhead::send(Phase phase, const QByteArray& request)
{
    m_phase = phase;
    m_request = request;
    Step s;
    s.kind = Step::Send;
    s.request = request;
    return s;
}

ReadAhead::Step ReadAhead::answer(uint32_t status, const uint16_t* words, int count)
{
    Step s;
    s.kind = Step::Answer;
    s.status = status;
    s.count = std::min(count, MaxCommandWords);
    for (int k = 0; k < s.count; ++k)
        s.words[size_t(k)] = words[k];
    return s;
}

ReadAhead::Step ReadAhead::begin(int code, uint32_t p4, uint32_t p5, uint32_t p6)
{
    m_phase = Phase::Idle;
    m_startGeneration = m_generation;
    // Without read-ahead a shared unit's window reads are still planned here, exact, each
    // with its pointer check.
    const bool windowCommand = code == SetAddress || code == ReadWords;
    if (!m_enabled && !(m_shared && windowCommand))
        return {};
    switch (code) {
    case SetAddress:
        // When the byte at the address is held, the reads that follow will most likely be
        // answered from what is held: the address is only noted, and goes to the unit if a
        // read needs it there. Otherwise the next read needs the unit's pointer there: it goes
        // now, so that a unit that does not answer fails this command, as without read-ahead.
        m_pointer = p5;
        m_words = 1;
        if (m_enabled && windowHeld())
            return answer(LinkStatus::Ok);
        m_readAt = windowStart();
        if (m_enabled && !m_shared && m_unitPointer == m_readAt)
            return answer(LinkStatus::Ok);
        return send(Phase::SetPointer, movePointer());
    case ReadWords: {
        const int n = int(p4 >> 24);
        if (n < 1 || n > MaxCommandWords)
            return {};
        m_words = n;
        m_tries = 0;
        m_tryClock.start();
        if (!m_pointer) // no address set yet: the window wherever the unit's pointer is
            return send(Phase::Plain, LinkPdu::readRegisters(LinkPdu::ReadInputRegisters,
                                                             WindowStart, uint16_t(n)));
        if (m_enabled && windowHeld())
            return answerWindow();
        if (m_unitPointer != m_readAt || !readCovers()) {
            m_readAt = windowStart();
            if (m_unitPointer != m_readAt || m_shared)
                return send(Phase::MovePointer, movePointer());
        }
        return readWindow();
    }
    case ReadVariable:
        forget();
        m_startGeneration = m_generation;
        m_variable = int((p4 >> 8) & 0xFFFF);
        return send(Phase::Variable,
                    LinkPdu::readRegisters(LinkPdu::ReadHoldingRegisters, uint16_t(m_variable), 1));
    case ReadRecord: {
        const bool trips = p4 == uint32_t(TripLog) && p6 == 2u * TripRegisters;
        const bool faults = p4 == uint32_t(FaultLog) && p6 == 2u * FaultRegisters;
        if ((!trips && !faults) || p5 >= uint32_t(logOf(int(p4)).capacity))
            return {};
        m_log = int(p4);
        m_index = p5;
        if (recordHeld())
            return answerRecord();
        return readRecords();
    }
    default:
        return {};
    }
}

QByteArray ReadAhead::movePointer() const
{
    return LinkPdu::writeRegisters(WindowStart,
                                   {uint16_t(m_readAt & 0xFFFF), uint16_t(m_readAt >> 16)});
}

// Registers a window read asks.
int ReadAhead::readSize() const
{
    return m_exact || !m_enabled ? m_words : std::max(m_words, largestRead());
}

// Where the window read for the bytes at the program's address starts: there, or on a shared
// unit (larger reads allowed) up to MaxShift bytes before it, at random, as far as the read
// still holds the longest command. A window that starts earlier holds less ahead: more shift
// would cost more reads.
uint32_t ReadAhead::windowStart()
{
    const uint32_t at = *m_pointer;
    if (!m_shared || !m_enabled || m_exact)
        return at;
    const uint32_t room = uint32_t(std::clamp(2 * (largestRead() - MaxCommandWords), 0, MaxShift));
    return at - m_random.bounded(std::min(at, room) + 1);
}

// The window read from m_readAt holds the command's bytes.
bool ReadAhead::readCovers() const
{
    const quint64 at = *m_pointer;
    return m_readAt <= at && at + 2 * quint64(m_words) <= m_readAt + 2 * quint64(readSize());
}

ReadAhead::Step ReadAhead::readWindow()
{
    ++m_tries;
    m_confirming = false;
    m_asked = readSize();
    m_request0 =
        LinkPdu::readRegisters(LinkPdu::ReadInputRegisters, WindowStart, uint16_t(m_asked));
    return send(Phase::Window, m_request0);
}

// Records from m_index on: as many as one read carries, below the count last read and the
// capacity; one record when the count is not known or the index is at or past it.
ReadAhead::Step ReadAhead::readRecords()
{
    const int regs = logOf(m_log).registers;
    int records = 1;
    const std::optional<int>& count = m_counts[size_t(m_log)];
    if (!m_exact && count) {
        const int limit = std::min(*count, logOf(m_log).capacity);
        if (qint64(m_index) < limit)
            records =
                int(std::min<qint64>(std::min(logOf(m_log).recordsPerRead(), largestRead() / regs),
                                     limit - qint64(m_index)));
        records = std::max(records, 1);
    }
    m_asked = records * regs;
    const int start = logOf(m_log).base + int(m_index) * regs;
    return send(Phase::Records, LinkPdu::readRegisters(LinkPdu::ReadInputRegisters, uint16_t(start),
                                                       uint16_t(m_asked)));
}

// A held window that holds all the bytes of the read: among those starting at most one
// widest window before the pointer.
bool ReadAhead::windowHeld()
{
    m_window = nullptr;
    if (!m_pointer)
        return false;
    const quint64 from = *m_pointer;
    const quint64 to = from + 2 * quint64(m_words);
    for (auto it = m_windows.upper_bound(from); it != m_windows.begin();) {
        --it;
        if (it->first + 2 * MaxReadRegisters < from)
            break;
        if (to <= it->first + quint64(it->second.size())) {
            m_window = &it->second;
            m_windowAt = it->first;
            return true;
        }
    }
    return false;
}

// A window came back: answered and held, or on a shared unit first checked by reading the
// pointer back.
ReadAhead::Step ReadAhead::windowRead(const uint16_t* words, int count)
{
    m_read.resize(2 * count);
    for (int k = 0; k < count; ++k) {
        m_read[2 * k] = char(words[k] & 0xFF);
        m_read[2 * k + 1] = char(words[k] >> 8);
    }
    if (!m_shared)
        return windowRight();
    return send(Phase::CheckPointer,
                LinkPdu::readRegisters(LinkPdu::ReadHoldingRegisters, WindowStart, 2));
}

// The window read is the unit's memory from m_readAt: held, and the command's words answered.
ReadAhead::Step ReadAhead::windowRight()
{
    if (m_enabled && m_startGeneration == m_generation) {
        if (m_windows.size() >= MaxWindowsHeld)
            m_windows.clear();
        QByteArray& held = m_windows[m_readAt];
        if (held.size() <= m_read.size())
            held = m_read;
    }
    return answerFrom(m_read, *m_pointer - m_readAt);
}

// Before the next try: a random number of slots as long as the try just failed, from none up
// to 2^(tries - 1), at most the response timeout.
ReadAhead::Step ReadAhead::backoff()
{
    const qint64 slot = std::max<qint64>(1, m_tryClock.elapsed());
    const qint64 longest = std::min<qint64>(slot << std::min(m_tries - 1, 8), m_timeoutMs);
    m_phase = Phase::Backoff;
    Step s;
    s.kind = Step::Wait;
    s.waitMs = int(m_random.bounded(qint64(longest + 1)));
    return s;
}

ReadAhead::Step ReadAhead::waited()
{
    if (m_phase != Phase::Backoff)
        return answer(LinkStatus::BadReply);
    m_tryClock.start();
    m_readAt = windowStart();
    return send(Phase::MovePointer, movePointer());
}

ReadAhead::Step ReadAhead::answerWindow() const
{
    return answerFrom(*m_window, *m_pointer - m_windowAt);
}

// The command's words from window bytes, the first at byte `at` (low byte first).
ReadAhead::Step ReadAhead::answerFrom(const QByteArray& bytes, quint64 at) const
{
    uint16_t words[MaxCommandWords]{};
    const qsizetype from = qsizetype(at);
    for (int k = 0; k < m_words; ++k)
        words[k] =
            uint16_t(uint8_t(bytes.at(from + 2 * k)) | uint8_t(bytes.at(from + 2 * k + 1)) << 8);
    return answer(LinkStatus::Ok, words, m_words);
}

bool ReadAhead::recordHeld() const
{
    const Records& r = m_records[size_t(m_log)];
    return r.count > 0 && m_index >= r.first && m_index - r.first < uint32_t(r.count);
}

ReadAhead::Step ReadAhead::answerRecord() const
{
    const Records& r = m_records[size_t(m_log)];
    const int regs = logOf(m_log).registers;
    return answer(LinkStatus::Ok, r.words.data() + size_t(m_index - r.first) * size_t(regs), regs);
}

ReadAhead::Step ReadAhead::replied(uint32_t status, const QByteArray& response)
{
    uint16_t words[MaxReadRegisters]{};
    int count = 0;
    if (status == LinkStatus::Ok)
        status = LinkPdu::parseResponse(m_request, response, words, MaxReadRegisters, &count);
    const bool keep = m_startGeneration == m_generation;
    const Phase phase = m_phase;
    m_phase = Phase::Idle;

    switch (phase) {
    case Phase::Idle:
        return answer(LinkStatus::BadReply);
    case Phase::Plain:
        return answer(status, words, count);
    case Phase::Variable:
        if (status == LinkStatus::Ok && keep) {
            if (m_variable == TripCount)
                m_counts[size_t(TripLog)] = words[0];
            else if (m_variable == FaultCount)
                m_counts[size_t(FaultLog)] = words[0];
        }
        return answer(status, words, count);
    case Phase::SetPointer:
    case Phase::MovePointer:
        if (status != LinkStatus::Ok)
            return answer(status);
        m_unitPointer = m_readAt;
        return phase == Phase::SetPointer ? answer(status) : readWindow();
    case Phase::Window:
        if (status == LinkStatus::Ok)
            return windowRead(words, count);
        if (refused(status) && m_asked > m_words) {
            m_exact = true;
            --m_tries; // the unit refused the size: not a disturbed read
            if (m_readAt != *m_pointer) {
                m_readAt = *m_pointer;
                return send(Phase::MovePointer, movePointer());
            }
            return readWindow();
        }
        return answer(status);
    case Phase::CheckPointer: {
        if (status != LinkStatus::Ok)
            return answer(status);
        const uint32_t at = uint32_t(words[0]) | uint32_t(words[1]) << 16;
        m_unitPointer = at;
        if (at == m_readAt) {
            if (!m_confirming) {
                // The same window again: it must read the same. The pointer read back right
                // does not prove the read was served there (moved away and set back).
                m_confirming = true;
                m_witness = m_read;
                return send(Phase::Window, m_request0);
            }
            if (m_read == m_witness) {
                m_confirming = false;
                return windowRight();
            }
        }
        // Another client moved the pointer: what was read may be its window.
        m_confirming = false;
        if (m_tries >= PointerTries)
            return answer(LinkStatus::BadReply);
        return backoff();
    }
    case Phase::Backoff:
        return answer(LinkStatus::BadReply);
    case Phase::Records: {
        const int regs = logOf(m_log).registers;
        if (status == LinkStatus::Ok) {
            if (keep && count > regs) {
                Records& r = m_records[size_t(m_log)];
                r.first = m_index;
                r.count = count / regs;
                r.words.assign(words, words + count);
            }
            return answer(status, words, regs);
        }
        if (refused(status) && m_asked > regs) {
            m_exact = true;
            return readRecords();
        }
        return answer(status);
    }
    }
    return answer(LinkStatus::BadReply);
}
