#include "taghub/RtuLink.h"

#include "taghub/TagHub.h"

#include <QSerialPort>
#include <algorithm>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace
{

constexpr qint64 Ms = 1000000;
constexpr qint64 S = 1000000000;

#ifdef Q_OS_LINUX
// USB serial adapters hold received bytes back for a latency time (16 ms by default on FTDI
// chips) unless the port asks for low latency: at 115200 baud that would be three times a
// whole transaction. Ports that do not know the request (a pty) keep their settings.
void askLowLatency(int fd)
{
    serial_struct ss = {};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0 && (ss.flags & ASYNC_LOW_LATENCY) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
}
#endif

} // namespace

// --- RtuLink ------------------------------------------------------------------------------

RtuLink::RtuLink(const LinkTarget& target, QObject* parent) : Transport(parent), m_target(target)
{
    m_clock.start();
    m_responseTimer.setSingleShot(true);
    m_responseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_responseTimer, &QTimer::timeout, this, &RtuLink::onResponseTimeout);
    connect(&m_wake, &PreciseWake::due, this, &RtuLink::transmit);
}

RtuLink::~RtuLink()
{
    dropPort();
}

QString RtuLink::portName() const
{
    return m_target.displayName();
}

bool RtuLink::isOpen() const
{
    return m_port && m_port->isOpen();
}

void RtuLink::open()
{
    abort();
    dropPort();
    m_port = new QSerialPort(this);
    m_port->setPortName(m_target.port);
    m_port->setBaudRate(m_target.baud);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(m_target.parity);
    m_port->setStopBits(m_target.stopBits);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        dropPort();
        Q_EMIT opened(LinkStatus::PortNotOpen);
        return;
    }
#ifdef Q_OS_LINUX
    askLowLatency(int(m_port->handle()));
#endif
    m_port->clear();
    m_received.clear();
    setPhase(Phase::Idle); // nothing sent on this port yet
    m_guardNs = 0;
    m_probed = false;
    m_answeredNs = -1;
    m_otherAnswerNs = -1;
    m_repeatGuardNs = 0;
    m_quietSinceNs = m_clock.nsecsElapsed();
    connect(m_port, &QSerialPort::readyRead, this, &RtuLink::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &RtuLink::onPortError);
    Q_EMIT opened(LinkStatus::Ok);
}

void RtuLink::close()
{
    abort();
    dropPort();
}

// Forgets the command, not the line: a send still outstanding keeps the next one waiting.
void RtuLink::abort()
{
    setPhase(outstanding() ? Phase::IdleDrain : Phase::Idle);
    m_wake.stop();
    m_responseTimer.stop();
}

void RtuLink::send(const QByteArray& requestPdu)
{
    abort();
    // Whatever is still out belongs to an earlier command.
    setPhase(m_phase == Phase::IdleDrain ? Phase::DrainEarlier : Phase::Ready);
    m_sends = 0;
    if (!isOpen() || requestPdu.isEmpty()) {
        finishRequest(isOpen() ? LinkStatus::BadReply : LinkStatus::PortNotOpen);
        return;
    }
    m_adu = frame(m_target.address, requestPdu);
    m_sendsLeft = Sends;
    transmit();
}

// Sends the request once no earlier send can still be answered and the line has been silent
// for 3.5 characters since the last frame (a unit takes a shorter gap for part of the frame
// before), or for the guard after a retried command.
void RtuLink::transmit()
{
    if (!sendDue() || !isOpen())
        return;
    const qint64 now = m_clock.nsecsElapsed();
    if (outstanding()) {
        if (now < m_drainUntilNs) {
            m_wake.start(m_drainUntilNs - now);
            return;
        }
        setPhase(Phase::Ready); // its answer never came
    }
    const qint64 left = m_quietSinceNs + std::max({silenceNs(), m_guardNs, m_repeatGuardNs}) - now;
    if (left > 0) {
        m_wake.start(left);
        return;
    }
    m_port->clear(QSerialPort::Input); // what came before belongs to no request of ours
    if (!busy() || !m_port)            // the port failed
        return;
    m_received.clear();
    m_guardNs = 0;
    --m_sendsLeft;
    ++m_sends;
    m_port->write(m_adu);
    m_port->flush();
    if (!busy() || !m_port) // the port failed while writing
        return;
    const qint64 onLine = frameNs(m_adu.size());
    m_sentNs = m_clock.nsecsElapsed() + onLine;
    if (m_sends == 1)
        m_firstSentNs = m_sentNs;
    m_quietSinceNs = m_sentNs;
    setPhase(Phase::Waiting);
    m_drainUntilNs = m_sentNs + 2 * qint64(responseTimeout()) * Ms;
    m_responseTimer.start(int((m_sentNs - m_clock.nsecsElapsed() + Ms - 1) / Ms) +
                          responseTimeout());
}

void RtuLink::onReadyRead()
{
    if (!m_port)
        return;
    const QByteArray bytes = m_port->readAll();
    m_quietSinceNs = m_clock.nsecsElapsed(); // the line was busy until now
    if (!outstanding()) {
        // Nothing of ours can be answered: noise, a repeated answer, or an answer later than
        // any drain.
        m_received.clear();
        unaskedBytes(m_quietSinceNs);
        if (sendDue() && m_wake.isActive())
            transmit(); // the silence starts again
        return;
    }
    m_received += bytes;
    if (!takeFrame(false) && sendDue() && m_wake.isActive())
        transmit();
}

// Takes the answer out of what was received: a frame of its length from our slave with a
// sound CRC. A damaged frame is not heard (the request times out and is sent again), a
// frame from another slave is skipped. Once the answer's time is up, what came as one sound
// frame whose length cannot be told from its start is taken as the answer too: the parser
// then finds it malformed. True when the outstanding send has its answer.
bool RtuLink::takeFrame(bool atTimeout)
{
    while (!m_received.isEmpty()) {
        const int length = expectedLength(m_received);
        if (length == 0 || length < 0 || m_received.size() < length) {
            if (!atTimeout)
                return false;
            const qsizetype n = m_received.size();
            const bool whole =
                n >= 4 && uint8_t(m_received.at(0)) == m_target.address &&
                crc16(m_received.constData(), n - 2) ==
                    uint16_t(uint8_t(m_received.at(n - 2)) | uint8_t(m_received.at(n - 1)) << 8);
            if (!whole)
                return false;
            const QByteArray pdu = m_received.mid(1, n - 3);
            m_received.clear();
            frameHeard(pdu);
            return true;
        }
        const QByteArray f = m_received.left(length);
        m_received.remove(0, length);
        const uint16_t crc = uint16_t(uint8_t(f.at(length - 2)) | uint8_t(f.at(length - 1)) << 8);
        if (crc != crc16(f.constData(), length - 2)) {
            m_received.clear(); // no telling where the next frame would start
            return false;
        }
        if (uint8_t(f.at(0)) != m_target.address)
            continue;
        frameHeard(f.mid(1, length - 3));
        return true;
    }
    return false;
}

// The outstanding send's answer: the command's own (within its timeout or in the drain
// after it), or an earlier command's, which is dropped.
void RtuLink::frameHeard(const QByteArray& pdu)
{
    const bool own = m_phase == Phase::Waiting || m_phase == Phase::DrainOwn;
    setPhase(busy() ? Phase::Ready : Phase::Idle);
    m_received.clear();
    m_answeredNs = m_quietSinceNs;
    if (!m_probed) {
        // The first answer on the port: the line is watched for a copy before the next send.
        m_probed = true;
        m_guardNs = std::max(m_guardNs, qint64(responseTimeout()) * Ms / 4);
    }
    if (own) {
        finishRequest(LinkStatus::Ok, pdu);
        return;
    }
    if (busy())
        transmit(); // no longer waits for the drain
}

void RtuLink::onResponseTimeout()
{
    if (m_phase != Phase::Waiting)
        return;
    // Timers may wake early; the answer has its full time from the moment the request left.
    const qint64 left = m_sentNs + qint64(responseTimeout()) * Ms - m_clock.nsecsElapsed();
    if (left > 0) {
        m_responseTimer.start(int((left + Ms - 1) / Ms));
        return;
    }
    if (takeFrame(true))
        return;
    setPhase(Phase::DrainOwn);
    if (m_sendsLeft > 0)
        transmit(); // after the drain
    else
        finishRequest(LinkStatus::NoAnswer); // the next command waits for the drain
}

void RtuLink::onPortError()
{
    if (!m_port)
        return;
    switch (m_port->error()) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::NotOpenError:
        portLost();
        return;
    default:
        return;
    }
}

// The port vanished (USB adapter pulled): the request fails at once and the port is closed;
// the next command opens it again.
void RtuLink::portLost()
{
    QSerialPort* port = m_port;
    m_port = nullptr;
    if (port) {
        port->disconnect(this);
        // Not closed from within its own signal: the event loop closes it.
        QTimer::singleShot(0, port, [port] {
            port->close();
            port->deleteLater();
        });
    }
    setPhase(busy() ? Phase::Ready : Phase::Idle); // nothing can be answered on a lost port
    m_guardNs = 0;
    m_received.clear();
    m_wake.stop();
    m_responseTimer.stop();
    finishRequest(LinkStatus::PortNotOpen);
}

void RtuLink::finishRequest(quint32 status, const QByteArray& response)
{
    if (!busy())
        return;
    setPhase(outstanding() ? Phase::IdleDrain : Phase::Idle);
    m_responseTimer.stop();
    m_wake.stop();
    // A command answered after its second send: had the answer been the first send's, late,
    // the second's would follow it by the time between the two sends.
    if (status == LinkStatus::Ok && m_sends > 1) {
        m_guardNs = std::max(m_guardNs, m_sentNs - m_firstSentNs + qint64(responseTimeout()) * Ms);
        m_otherAnswerNs = m_clock.nsecsElapsed() + m_guardNs;
    }
    Q_EMIT replied(status, response);
}

void RtuLink::dropPort()
{
    if (!m_port)
        return;
    QSerialPort* port = m_port;
    m_port = nullptr;
    port->disconnect(this);
    port->close();
    port->deleteLater();
}

// Bytes came while nothing of ours could be answered. Soon after an answer they are most
// likely its copy, and the next copy may come as late: from now on every send waits for a
// silence four times as long (the line's timing varies), at most a response timeout.
void RtuLink::unaskedBytes(qint64 atNs)
{
    const qint64 timeoutNs = qint64(responseTimeout()) * Ms;
    if (m_answeredNs < 0 || atNs - m_answeredNs > timeoutNs)
        return; // no answer of late: noise, which the silence before each send already drains
    if (atNs <= m_otherAnswerNs)
        return; // the answer to the other send of a command sent twice
    m_repeatGuardNs =
        std::max(m_repeatGuardNs, std::min(timeoutNs, 4 * (atNs - m_answeredNs) + silenceNs()));
}

qint64 RtuLink::silenceNs() const
{
    // 3.5 characters of 11 bits; above 19200 baud a fixed 1.75 ms.
    return m_target.baud > 19200 ? 1750 * 1000 : qint64(3.5 * 11 * double(S) / m_target.baud);
}

qint64 RtuLink::frameNs(qsizetype bytes) const
{
    return qint64(double(bytes) * 11 * double(S) / std::max(1, m_target.baud));
}

QByteArray RtuLink::frame(int address, const QByteArray& pdu)
{
    QByteArray f;
    f.reserve(pdu.size() + 3);
    f.append(char(address));
    f += pdu;
    const uint16_t c = crc16(f.constData(), f.size());
    f.append(char(c & 0xFF));
    f.append(char(c >> 8));
    return f;
}

uint16_t RtuLink::crc16(const char* data, qsizetype size)
{
    uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

int RtuLink::expectedLength(const QByteArray& f)
{
    if (f.size() < 2)
        return 0;
    const uint8_t fc = uint8_t(f.at(1));
    if ((fc & 0x80) != 0)
        return 5; // address, function, exception code, CRC
    switch (fc) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17:
        return f.size() < 3 ? 0 : 5 + uint8_t(f.at(2)); // address, function, count, data, CRC
    case 0x05:
    case 0x06:
    case 0x0B:
    case 0x0F:
    case 0x10:
        return 8; // address, function, two words, CRC
    default:
        return -1;
    }
}
