// Modbus TCP on a socket of our own (a serial-to-Ethernet gateway, or lvu-sim): one request at
// a time, each send waiting its full response timeout from the moment it left, at most two
// sends, one reply per request, every reply framed by its MBAP header and checked against the
// request's transaction id, protocol id 0 and our unit id.
//
// A reply to an earlier send of the same command answers it (the request is the same); a
// late reply to an earlier command is dropped. A reply for another unit, with an empty PDU, or
// with a transaction id that was never sent fails the command (status 3). A stream that
// cannot be framed any more (a bad protocol id or length, a frame left incomplete when its
// time is up, bytes nobody asked for) fails the command under way and is closed; the next
// command opens a new connection.
//
// Gateways close connections that stay idle, some after every reply. A connection the other
// end closed while nothing was outstanding is found before the next request goes (also when
// the close is still on its way through the event loop) and opened anew for it; one lost
// while a request is outstanding fails that request.
#pragma once

#include "taghub/LinkTransport.h"

#include <QElapsedTimer>
#include <QList>
#include <QTimer>

class QTcpSocket;

class TcpLink : public Transport
{
    Q_OBJECT
public:
    explicit TcpLink(const LinkTarget& target, QObject* parent = nullptr);
    ~TcpLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray& requestPdu) override;
    void abort() override;
    QString portName() const override;
    bool stillOpen() override;

    // Bytes of the MBAP header: transaction id, protocol id, length, unit id.
    static constexpr int HeaderSize = 7;
    // The largest length field: the unit id and a PDU of 253 bytes.
    static constexpr int MaxLength = 254;

private:
    // Where the connection and its command stand; setPhase() is the one place that changes
    // it. A command is under way only on an open connection.
    enum class Phase {
        Closed,  // no connection (or one given up)
        Opening, // connecting, within the connect timeout
        Open,    // connected, no command under way
        Sending, // a command under way, its next send about to go
        Waiting, // a command's send is out, within its response timeout
    };
    void setPhase(Phase phase) { m_phase = phase; }
    bool busy() const { return m_phase >= Phase::Sending; }

    void transmit();
    void onReadyRead();
    void onResponseTimeout();
    void onConnectTimeout();
    void finishOpen(quint32 status);
    // The command under way ends with this status; the link is then in phase `after`.
    void finishRequest(quint32 status, const QByteArray& response = {}, Phase after = Phase::Open);
    void forgetCommand();
    void streamBroken();
    void portLost();
    void connectionGone(quint32 status, bool fromSocketSignal);
    // Forgets the socket; it is closed at once, or later by the event loop when this runs
    // within one of its own signals.
    void dropSocket(bool later = false);
    // The other end has closed the connection (or reset it), as far as the system knows.
    bool peerClosed() const;

    LinkTarget m_target;
    QTcpSocket* m_socket = nullptr;
    QTimer m_connectTimer;
    QTimer m_responseTimer;
    QElapsedTimer m_sentClock; // since the last send left
    QByteArray m_request;      // the request PDU under way
    QByteArray m_received;
    QList<quint16> m_sent;  // transaction ids of the command's sends
    QList<quint16> m_stale; // sends of earlier commands that may still be answered
    quint16 m_nextId = 0;
    int m_sendsLeft = 0;
    Phase m_phase = Phase::Closed;
};
