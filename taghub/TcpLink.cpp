#include "taghub/TcpLink.h"

#include "taghub/TagHub.h"

#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif

namespace
{
constexpr int StaleKept = 32; // earlier sends whose late replies are still recognised

quint16 wordAt(const QByteArray& b, qsizetype i)
{
    return quint16(uint8_t(b.at(i)) << 8 | uint8_t(b.at(i + 1)));
}
} // namespace

TcpLink::TcpLink(const LinkTarget& target, QObject* parent) : Transport(parent), m_target(target)
{
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &TcpLink::onConnectTimeout);
    m_responseTimer.setSingleShot(true);
    m_responseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_responseTimer, &QTimer::timeout, this, &TcpLink::onResponseTimeout);
}

TcpLink::~TcpLink()
{
    dropSocket();
}

QString TcpLink::portName() const
{
    return m_target.displayName();
}

bool TcpLink::isOpen() const
{
    return m_phase >= Phase::Open && m_socket &&
           m_socket->state() == QAbstractSocket::ConnectedState;
}

bool TcpLink::stillOpen()
{
    if (!isOpen())
        return false;
    if (busy() || !peerClosed())
        return true;
    // Closed by the other end while nothing was outstanding: nothing of it is kept.
    setPhase(Phase::Closed);
    m_received.clear();
    m_stale.clear();
    dropSocket();
    return false;
}

// The event loop learns of a close only when it next looks at the socket, which may be after
// the next request was written; the system knows at once. A peek at the socket tells without
// taking anything from it: the end of the stream, or an error, means the other end closed or
// reset the connection.
bool TcpLink::peerClosed() const
{
#ifdef Q_OS_UNIX
    char byte = 0;
    const ssize_t n = ::recv(int(m_socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
#else
    return false;
#endif
}

void TcpLink::open()
{
    abort();
    dropSocket();
    setPhase(Phase::Closed);
    m_received.clear();
    m_stale.clear();
    m_socket = new QTcpSocket(this);
    QTcpSocket* s = m_socket;
    connect(s, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        finishOpen(LinkStatus::Ok);
    });
    connect(s, &QTcpSocket::errorOccurred, this, [this] {
        if (m_phase == Phase::Opening)
            finishOpen(LinkStatus::PortNotOpen);
        else if (m_phase >= Phase::Open)
            portLost();
    });
    connect(s, &QTcpSocket::disconnected, this, [this] {
        if (m_phase >= Phase::Open)
            portLost();
    });
    connect(s, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
    setPhase(Phase::Opening);
    m_connectTimer.start(responseTimeout());
    s->connectToHost(m_target.port, m_target.tcpPort);
}

void TcpLink::finishOpen(quint32 status)
{
    if (m_phase != Phase::Opening)
        return;
    m_connectTimer.stop();
    setPhase(status == LinkStatus::Ok ? Phase::Open : Phase::Closed);
    if (m_phase == Phase::Closed)
        dropSocket();
    Q_EMIT opened(status);
}

void TcpLink::onConnectTimeout()
{
    finishOpen(LinkStatus::PortNotOpen);
}

void TcpLink::close()
{
    abort();
    setPhase(Phase::Closed);
    dropSocket();
}

void TcpLink::abort()
{
    forgetCommand();
    if (busy())
        setPhase(Phase::Open);
    if (m_phase == Phase::Opening) {
        setPhase(Phase::Closed);
        m_connectTimer.stop();
        dropSocket();
    }
}

void TcpLink::send(const QByteArray& requestPdu)
{
    forgetCommand();
    if (busy())
        setPhase(Phase::Open); // the command before is forgotten
    if (!isOpen() || requestPdu.isEmpty() || requestPdu.size() > MaxLength - 1) {
        // Fails at once; the connection stays as it is (opened anew by the next connect).
        Q_EMIT replied(isOpen() ? LinkStatus::BadReply : LinkStatus::PortNotOpen, {});
        return;
    }
    setPhase(Phase::Sending);
    m_request = requestPdu;
    m_sendsLeft = Sends;
    transmit();
}

void TcpLink::transmit()
{
    const quint16 id = m_nextId++;
    QByteArray adu;
    adu.reserve(HeaderSize + m_request.size());
    adu.append(char(id >> 8));
    adu.append(char(id & 0xFF));
    adu.append(2, '\0'); // protocol id 0: Modbus
    const int length = int(m_request.size()) + 1;
    adu.append(char(length >> 8));
    adu.append(char(length & 0xFF));
    adu.append(char(m_target.address));
    adu += m_request;
    m_sent.append(id);
    --m_sendsLeft;
    setPhase(Phase::Waiting);
    if (m_socket->write(adu) != adu.size()) {
        portLost();
        return;
    }
    m_socket->flush();
    if (!busy() || !m_socket) // lost while writing
        return;
    m_sentClock.start();
    m_responseTimer.start(responseTimeout());
}

void TcpLink::onReadyRead()
{
    if (!m_socket)
        return;
    m_received += m_socket->readAll();
    while (m_received.size() >= HeaderSize) {
        const quint16 id = wordAt(m_received, 0);
        const quint16 protocol = wordAt(m_received, 2);
        const int length = wordAt(m_received, 4);
        if (protocol != 0 || length < 1 || length > MaxLength) {
            streamBroken(); // no telling where the next frame would start
            return;
        }
        if (m_received.size() < 6 + length)
            return;
        const QByteArray frame = m_received.left(6 + length);
        m_received.remove(0, 6 + length);
        const int unit = uint8_t(frame.at(6));
        if (busy() && m_sent.contains(id)) {
            // The answer: to this send or to the earlier one of the same request.
            m_sent.removeOne(id);
            const QByteArray pdu = frame.mid(HeaderSize);
            const bool sound = unit == m_target.address && !pdu.isEmpty();
            finishRequest(sound ? LinkStatus::Ok : LinkStatus::BadReply, pdu);
        } else if (m_stale.removeOne(id)) {
            continue; // a late answer to an earlier command
        } else {
            streamBroken(); // an answer to nothing we sent
            return;
        }
    }
    // Bytes that no send of ours can account for: the stream is out of step.
    if (!m_received.isEmpty() && !busy() && m_stale.isEmpty())
        streamBroken();
}

void TcpLink::onResponseTimeout()
{
    if (m_phase != Phase::Waiting)
        return;
    // Timers may wake early; the answer has its full time from the moment the request left.
    const qint64 left = responseTimeout() - m_sentClock.elapsed();
    if (left > 0) {
        m_responseTimer.start(int(left));
        return;
    }
    if (!m_received.isEmpty()) {
        // Part of a frame that its time did not complete (a length longer than what came).
        streamBroken();
        return;
    }
    setPhase(Phase::Sending);
    if (m_sendsLeft > 0)
        transmit();
    else
        finishRequest(LinkStatus::NoAnswer);
}

// The command is over: its sends that were not answered may still be, later.
void TcpLink::forgetCommand()
{
    m_responseTimer.stop();
    for (quint16 id : std::as_const(m_sent))
        m_stale.append(id);
    m_sent.clear();
    while (m_stale.size() > StaleKept)
        m_stale.removeFirst();
}

void TcpLink::finishRequest(quint32 status, const QByteArray& response, Phase after)
{
    if (!busy())
        return;
    setPhase(after);
    forgetCommand(); // its other send may still be answered
    Q_EMIT replied(status, response);
}

// The stream cannot be framed any more: the command under way fails as malformed, and the
// connection is closed; the next command opens a new one.
void TcpLink::streamBroken()
{
    connectionGone(LinkStatus::BadReply, false);
}

// The connection closed: the request fails at once and the socket is dropped; the next
// command opens it again.
void TcpLink::portLost()
{
    // Not closed from within its own signal: the event loop closes it.
    connectionGone(LinkStatus::PortNotOpen, true);
}

// The connection is given up: nothing of it is kept, and the command under way fails.
void TcpLink::connectionGone(quint32 status, bool fromSocketSignal)
{
    m_received.clear();
    m_stale.clear();
    dropSocket(fromSocketSignal);
    if (busy())
        finishRequest(status, {}, Phase::Closed);
    else
        setPhase(Phase::Closed);
}

void TcpLink::dropSocket(bool later)
{
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    s->disconnect(this);
    if (later) {
        QTimer::singleShot(0, s, [s] {
            s->abort();
            s->deleteLater();
        });
        return;
    }
    s->abort();
    s->deleteLater();
}
