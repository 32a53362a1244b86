// Read-ahead: the link answers the download's and polling's small reads from larger ones.
//
// A window read whose bytes are not held reads the widest window the unit accepts (up to 125
// registers) from the pointer; a record read fetches as many consecutive records as one read
// carries, never past the count the unit last reported nor the log's capacity. Later reads of
// held bytes and records are answered without a transaction. A set-address goes to the unit
// only when a read will need the unit's pointer there: to an address whose byte is held it is
// only noted, and sent with a read that finds its bytes not held.
//
// Nothing held can be stale: all is dropped at every connect, at the start of each download and
// poll, after any failed command and on every variable read, and a record at or past the
// count last read is always asked of the unit. A unit that refuses a larger read (exception 2
// or 3, or a malformed reply) is asked again with the exact size, and gets exact reads for the
// rest of the connection.
//
// The class only plans: TagHub sends the requests it names and reports each outcome.
#pragma once

#include "link/UnitMap.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class ReadAhead
{
public:
    // What comes next for the command under way.
    struct Step {
        enum Kind {
            NotTaken, // the link sends the command as it stands
            Send,     // send `request`, then report its outcome to replied()
            Answer    // the command ends with `status` and `words`
        };
        Kind kind = NotTaken;
        QByteArray request;
        uint32_t status = 0;
        std::array<uint16_t, UnitMap::MaxCommandWords> words{};
        int count = 0;
    };

    void setEnabled(bool on);
    bool enabled() const { return m_enabled; }

    // A new connection. serialBaud > 0: a serial line of that speed, whose replies must reach
    // the link well within the response timeout; 0: no line to wait for (TCP, DEMO).
    void connected(int serialBaud, int responseTimeoutMs);
    void setResponseTimeout(int ms) { m_timeoutMs = ms; }
    // Drops everything held; what a read under way brings back is not kept.
    void forget();
    // True once a larger read was refused on this connection.
    bool exactReads() const { return m_exact; }

    // The command about to start, on an open port.
    Step begin(int code, uint32_t p4, uint32_t p5, uint32_t p6);
    // The outcome of the request the last Send step named.
    Step replied(uint32_t status, const QByteArray& response);

private:
    enum class Phase { Idle, Plain, Variable, SetPointer, MovePointer, Window, Records };

    Step send(Phase phase, const QByteArray& request);
    static Step answer(uint32_t status, const uint16_t* words = nullptr, int count = 0);
    QByteArray movePointer() const;
    Step readWindow();
    Step readRecords();
    Step answerWindow() const;
    Step answerRecord() const;
    bool windowHeld();
    bool recordHeld() const;
    int largestRead() const;
    static bool refused(uint32_t status);

    bool m_enabled = true;
    bool m_exact = false;
    int m_baud = 0;
    int m_timeoutMs = 1000;
    quint64 m_generation = 0;

    // The pointer the program set last; where the unit's pointer is known to be.
    std::optional<uint32_t> m_pointer;
    std::optional<uint32_t> m_unitPointer;
    // Memory windows held, by the byte address they start at. A download walks to and fro
    // between the descriptor tables and the texts: every window read stays until dropped.
    std::map<quint64, QByteArray> m_windows;
    const QByteArray* m_window = nullptr; // the one holding the read under way
    quint64 m_windowAt = 0;
    // Records held and the counts last read, by log (0 faults, 1 trips).
    struct Records {
        uint32_t first = 0;
        int count = 0;
        std::vector<uint16_t> words;
    };
    std::array<Records, 2> m_records;
    std::array<std::optional<int>, 2> m_counts;

    // The command under way.
    Phase m_phase = Phase::Idle;
    quint64 m_startGeneration = 0;
    QByteArray m_request;
    int m_words = 0; // window read: words asked
    int m_asked = 0; // registers the read under way asks
    int m_log = 0;   // record read
    uint32_t m_index = 0;
    int m_variable = 0;
};
