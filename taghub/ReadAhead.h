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
// A unit shared with other clients (Modbus TCP: a gateway serves a SCADA master or a second
// engineer too) has one memory pointer for all of them, and another client's set-address may
// land between ours and our window read. There every window read is followed by a read of the
// pointer (holding registers 0x0010-0x0011; the window is input registers, so no one request
// reads both): a pointer that is not where this link set it means the window may be another
// client's, so the window is dropped and, after a random wait that doubles with every try (so
// that clients that keep meeting fall apart), the pointer is set and the window read again;
// after PointerTries disturbed reads the command fails (status 3). Only a window whose pointer
// read back right is answered or held.
//
// A read-back cannot see another client that moved the pointer away before our read and a
// third that set it back to our value before the read-back (or one client that did both). So
// the window read starts 0 to 31 bytes before the address, at random (as far as the read still
// holds the longest command): two copies of this program seldom set the same value for the
// same bytes. And every window counts only when a second read of it, also read back right,
// gives the same bytes: a read served at another client's pointer gives other bytes than the
// second, served at ours. The first sign of another client may be exactly such a read that
// nothing can see (copies started together all read the directory first, at the same moment),
// so the second read is never left out on the grounds that no other client was seen. Without
// read-ahead, reads stay exact, each with its read-back and its second read. Record reads name
// their record's registers and need no pointer.
//
// The class only plans: TagHub sends the requests it names and reports each outcome.
#pragma once

#include "unit/UnitMap.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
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
            Answer,   // the command ends with `status` and `words`
            Wait      // after `waitMs` milliseconds ask waited() for the next step
        };
        Kind kind = NotTaken;
        QByteArray request;
        int waitMs = 0;
        uint32_t status = 0;
        std::array<uint16_t, UnitMap::MaxCommandWords> words{};
        int count = 0;
    };

    void setEnabled(bool on);
    bool enabled() const { return m_enabled; }

    // A new connection. serialBaud > 0: a serial line of that speed, whose replies must reach
    // the link well within the response timeout; 0: no line to wait for (TCP, DEMO).
    // sharedUnit: other clients may move the unit's memory pointer (TCP).
    void connected(int serialBaud, int responseTimeoutMs, bool sharedUnit = false);
    void setResponseTimeout(int ms) { m_timeoutMs = ms; }
    // Drops everything held; what a read under way brings back is not kept.
    void forget();
    // True once a larger read was refused on this connection.
    bool exactReads() const { return m_exact; }
    // Window reads of one command before it fails because the pointer kept moving.
    static constexpr int PointerTries = 32;

    // The command about to start, on an open port.
    Step begin(int code, uint32_t p4, uint32_t p5, uint32_t p6);
    // The outcome of the request the last Send step named.
    Step replied(uint32_t status, const QByteArray& response);
    // The end of the wait a Wait step named.
    Step waited();

private:
    enum class Phase {
        Idle,
        Plain,
        Variable,
        SetPointer,
        MovePointer,
        Window,
        CheckPointer,
        Backoff,
        Records
    };

    Step send(Phase phase, const QByteArray& request);
    static Step answer(uint32_t status, const uint16_t* words = nullptr, int count = 0);
    QByteArray movePointer() const;
    Step readWindow();
    Step readRecords();
    int readSize() const;
    uint32_t windowStart();
    bool readCovers() const;
    Step windowRead(const uint16_t* words, int count);
    Step windowRight();
    Step backoff();
    Step answerWindow() const;
    Step answerFrom(const QByteArray& bytes, quint64 at) const;
    Step answerRecord() const;
    bool windowHeld();
    bool recordHeld() const;
    int largestRead() const;
    static bool refused(uint32_t status);

    bool m_enabled = true;
    bool m_exact = false;
    bool m_shared = false;
    int m_baud = 0;
    int m_timeoutMs = 1000;
    quint64 m_generation = 0;

    // The pointer the program set last; where the window read for it starts; where the unit's
    // pointer is known to be.
    std::optional<uint32_t> m_pointer;
    uint32_t m_readAt = 0;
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
    int m_words = 0;           // window read: words asked
    int m_asked = 0;           // registers the read under way asks
    int m_tries = 0;           // window reads of the command under way
    QRandomGenerator m_random; // where shared windows start, how long a try waits
    QElapsedTimer m_tryClock;  // since the try under way began
    bool m_confirming = false; // the window is being read the second time
    QByteArray m_request0;     // the window read of the try under way
    QByteArray m_witness;      // what the first read of the window gave
    // The window as read (bytes from m_readAt); on a shared unit kept until its pointer is
    // read back.
    QByteArray m_read;
    int m_log = 0; // record read
    uint32_t m_index = 0;
    int m_variable = 0;
};
