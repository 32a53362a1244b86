#include "link/ReadAhead.h"

#include "link/LinkTransport.h"
#include "link/TagHub.h"

#include <algorithm>

using namespace UnitMap;

namespace
{
// Windows held at most (a megabyte); a unit that makes a download read more starts afresh.
constexpr size_t MaxWindowsHeld = 4096;
} // namespace

void ReadAhead::setEnabled(bool on)
{
    m_enabled = on;
    forget();
}

void ReadAhead::connected(int serialBaud, int responseTimeoutMs)
{
    forget();
    m_exact = false;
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
    if (!m_enabled)
        return {};
    switch (code) {
    case SetAddress:
        // When the byte at the address is held, the reads that follow will most likely be
        // answered from what is held: the address is only noted, and goes to the unit if a
        // read needs it there. Otherwise the next read needs the unit's pointer there: it goes
        // now, so that a unit that does not answer fails this command, as without read-ahead.
        m_pointer = p5;
        m_words = 1;
        if (windowHeld() || m_unitPointer == m_pointer)
            return answer(LinkStatus::Ok);
        return send(Phase::SetPointer, movePointer());
    case ReadWords: {
        const int n = int(p4 >> 24);
        if (n < 1 || n > MaxCommandWords)
            return {};
        m_words = n;
        if (!m_pointer) // no address set yet: the window wherever the unit's pointer is
            return send(Phase::Plain, LinkPdu::readRegisters(LinkPdu::ReadInputRegisters,
                                                             WindowStart, uint16_t(n)));
        if (windowHeld())
            return answerWindow();
        if (m_unitPointer != m_pointer)
            return send(Phase::MovePointer, movePointer());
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
                                   {uint16_t(*m_pointer & 0xFFFF), uint16_t(*m_pointer >> 16)});
}

ReadAhead::Step ReadAhead::readWindow()
{
    m_asked = m_exact ? m_words : std::max(m_words, largestRead());
    return send(Phase::Window, LinkPdu::readRegisters(LinkPdu::ReadInputRegisters, WindowStart,
                                                      uint16_t(m_asked)));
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

ReadAhead::Step ReadAhead::answerWindow() const
{
    uint16_t words[MaxCommandWords]{};
    const QByteArray& held = *m_window;
    const qsizetype at = qsizetype(*m_pointer - m_windowAt);
    for (int k = 0; k < m_words; ++k)
        words[k] = uint16_t(uint8_t(held.at(at + 2 * k)) | uint8_t(held.at(at + 2 * k + 1)) << 8);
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
        m_unitPointer = m_pointer;
        return phase == Phase::SetPointer ? answer(status) : readWindow();
    case Phase::Window:
        if (status == LinkStatus::Ok) {
            if (keep) {
                if (m_windows.size() >= MaxWindowsHeld)
                    m_windows.clear();
                QByteArray& held = m_windows[*m_pointer];
                if (held.size() <= 2 * count) {
                    held.resize(2 * count);
                    for (int k = 0; k < count; ++k) {
                        held[2 * k] = char(words[k] & 0xFF);
                        held[2 * k + 1] = char(words[k] >> 8);
                    }
                }
            }
            return answer(status, words, m_words);
        }
        if (refused(status) && m_asked > m_words) {
            m_exact = true;
            return readWindow();
        }
        return answer(status);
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
