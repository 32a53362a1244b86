// Modbus RTU over a serial port: one request at a time, framed by its length, each sent no
// sooner than the line has been silent for 3.5 characters, kept to the microsecond.
//
// RTU replies carry nothing that ties them to their request, so at most one request is ever
// out on the line: after a send goes unanswered for the response timeout, its answer may
// still come for as long again (the drain). Nothing is sent during the drain; an answer that
// comes in it is the answer of that send (taken when it is the command's own, dropped when it
// is an earlier command's). After a command that needed its second send, the next request
// also waits for the line to fall silent for the time between the two sends and a response
// timeout more: the answer taken may have been the first send's, with the second's to
// follow.
//
// Bytes that come while no send of ours can be answered are never an answer: they are
// drained. Some units and lines repeat every frame a little later; the copy would come while
// the next request is out and be taken for its answer. So the request after the first answer
// on a newly opened port waits for a silence of a quarter of the response timeout, and once a
// line has sent bytes unasked soon after an answer, every request waits for a silence four
// times that delay (at most a response timeout) after the last byte on the line.
#pragma once

#include "taghub/LinkTransport.h"
#include "taghub/PreciseWake.h"

#include <QElapsedTimer>
#include <QTimer>

class QSerialPort;

class RtuLink : public Transport
{
    Q_OBJECT
public:
    explicit RtuLink(const LinkTarget& target, QObject* parent = nullptr);
    ~RtuLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray& requestPdu) override;
    void abort() override;
    QString portName() const override;

    // The RTU frame of a request PDU for a slave: address, PDU, CRC (low byte first).
    static QByteArray frame(int address, const QByteArray& pdu);
    // Modbus CRC-16 (polynomial 0xA001, start 0xFFFF).
    static uint16_t crc16(const char* data, qsizetype size);
    // The length a reply frame starting with these bytes will have: 0 while it cannot be
    // told yet, -1 for a function code whose frames have no known length.
    static int expectedLength(const QByteArray& frameStart);

private:
    // Where the link stands; setPhase() is the one place that changes it.
    enum class Phase {
        Idle,         // no command, no send that can still be answered
        IdleDrain,    // no command; the last send's answer may still come (until m_drainUntilNs)
        Ready,        // a command, its next send waits for the line's silence
        DrainEarlier, // a command, not sent yet: an earlier command's send may still be answered
        DrainOwn,     // a command whose send went unanswered in its time: its answer may still
                      // come; a send left goes once the drain is over
        Waiting,      // a command's send is out, within its response timeout
    };
    void setPhase(Phase phase) { m_phase = phase; }
    // A command is under way.
    bool busy() const { return m_phase >= Phase::Ready; }
    // A send whose answer may still come (its own or in the drain after it).
    bool outstanding() const { return m_phase != Phase::Idle && m_phase != Phase::Ready; }
    // A command is under way and its next send is due once the line allows.
    bool sendDue() const { return busy() && m_phase != Phase::Waiting; }

    void transmit();
    void onReadyRead();
    void onResponseTimeout();
    void onPortError();
    bool takeFrame(bool atTimeout);
    void frameHeard(const QByteArray& pdu);
    void finishRequest(quint32 status, const QByteArray& response = {});
    void portLost();
    void dropPort();
    qint64 silenceNs() const;
    qint64 frameNs(qsizetype bytes) const;
    void unaskedBytes(qint64 atNs);

    LinkTarget m_target;
    QSerialPort* m_port = nullptr;
    PreciseWake m_wake; // the line's silence before a send
    QTimer m_responseTimer;
    QElapsedTimer m_clock;
    qint64 m_quietSinceNs = 0; // the end of the last frame on the line, as far as we know
    qint64 m_sentNs = 0;       // when the last send had left, its last byte on the line
    qint64 m_firstSentNs = 0;  // ... and the command's first send
    QByteArray m_adu;          // the request frame under way
    QByteArray m_received;
    int m_sendsLeft = 0;
    int m_sends = 0; // sends of the command under way
    Phase m_phase = Phase::Idle;
    qint64 m_drainUntilNs = 0;   // when the outstanding send's answer can no longer be told
    qint64 m_guardNs = 0;        // silence the next send waits for beyond the 3.5 characters
    bool m_probed = false;       // the line was watched after the first answer on the port
    qint64 m_otherAnswerNs = -1; // until then the other send of a command sent twice may
                                 // still be answered
    qint64 m_answeredNs = -1;    // when the last answer heard ended
    qint64 m_repeatGuardNs = 0;  // silence every send waits for on a line that repeats
};
