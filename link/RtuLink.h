// Modbus RTU over a serial port: one request at a time, framed by its length, each sent no
// sooner than the line has been silent for 3.5 characters, kept to the microsecond.
#pragma once

#include "link/LinkTransport.h"

#include <QElapsedTimer>
#include <QTimer>

class QSerialPort;
class QSocketNotifier;

// A wake-up after a span shorter than a millisecond. Timers count whole milliseconds and
// the event loop may round their wait up, which at 115200 baud costs a sixth of a
// transaction; on Linux a timerfd watched by the event loop wakes to the microsecond.
// Elsewhere it falls back to a precise timer rounded up to whole milliseconds.
class PreciseWake : public QObject {
    Q_OBJECT
public:
    explicit PreciseWake(QObject* parent = nullptr);
    ~PreciseWake() override;

    void start(qint64 ns);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void due();

private:
    void fire();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    bool m_active = false;
};

class RtuLink : public Transport {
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
    void transmit();
    void onReadyRead();
    void onResponseTimeout();
    void onPortError();
    bool takeFrame(bool atTimeout);
    void finishRequest(quint32 status, const QByteArray& response = {});
    void portLost();
    void dropPort();
    qint64 silenceNs() const;
    qint64 frameNs(qsizetype bytes) const;

    LinkTarget m_target;
    QSerialPort* m_port = nullptr;
    PreciseWake m_wake;        // the line's silence before a send
    QTimer m_responseTimer;
    QElapsedTimer m_clock;
    qint64 m_quietSinceNs = 0; // the end of the last frame on the line, as far as we know
    QByteArray m_adu;          // the request frame under way
    QByteArray m_received;
    int m_sendsLeft = 0;
    bool m_busy = false;
    bool m_waiting = false;    // a send is out and its answer awaited
};
