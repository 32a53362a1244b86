/*
 * Runs one Qt Modbus TCP client behind the Transport interface. open() builds a new client, and
 * the connect result comes back as one opened() signal through finishOpen(). That result may come
 * at once, from a state change, from a refused connection or from the connect timer. send() issues
 * one raw request at a time; its reply, a timeout or a lost connection ends in at most one
 * replied() through finishRequest(). m_opening and m_busy keep each signal to one emission per
 * operation. Clients and replies are released through deleteLater, so none is deleted inside its
 * own signal.
 */
#include "link/ModbusLink.h"

#include "link/TagHub.h"

#include <QModbusReply>
#include <QModbusTcpClient>
#include <QVariant>

namespace {
// The response PDU of a reply. Qt keeps an exception answer's function code in a form that
// must not be read back through functionCode(); an exception answers the request it came
// for, so its code is the request's with the exception flag.
QByteArray pduBytes(const QModbusReply* reply, uint8_t requestCode)
{
    const QModbusResponse r = reply->rawResult();
    const uint8_t fc = reply->error() == QModbusDevice::ProtocolError
                           ? uint8_t(requestCode | LinkPdu::ExceptionFlag)
                           : uint8_t(r.functionCode());
    // The result has the same layout as the request PDU that send() takes: the function code byte,
    // then the response data.
    return QByteArray(1, char(fc)) + r.data();
}

// Errors after which the port or connection is gone.
bool isLoss(QModbusDevice::Error e)
{
    // Other errors, such as a timeout or an exception answer, leave the connection standing and
    // are handled per reply.
    return e == QModbusDevice::ConnectionError || e == QModbusDevice::ReadError
           || e == QModbusDevice::WriteError;
}
} // namespace

ModbusLink::ModbusLink(const LinkTarget& target, QObject* parent)
    : Transport(parent), m_target(target)
{
    // Single-shot, so a slow connect ends in one PortNotOpen; finishOpen() stops the timer on any
    // earlier result.
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &ModbusLink::onConnectTimeout);
}

ModbusLink::~ModbusLink()
{
    dropReply();
    dropClient();
}

QString ModbusLink::portName() const
{
    return m_target.displayName();
}

bool ModbusLink::isOpen() const
{
    return m_open && m_client && m_client->state() == QModbusDevice::ConnectedState;
}

void ModbusLink::open()
{
    // An open or request still under way is abandoned without a signal, because abort() clears
    // m_opening and m_busy first.
    abort();
    dropClient();
    m_open = false;
    auto* tcp = new QModbusTcpClient(this);
    // Here the target's port field is the network address, and tcpPort is the TCP port.
    tcp->setConnectionParameter(QModbusDevice::NetworkAddressParameter, m_target.port);
    tcp->setConnectionParameter(QModbusDevice::NetworkPortParameter, int(m_target.tcpPort));
    m_client = tcp;
    m_client->setTimeout(responseTimeout());
    // Retries are Sends - 1, so each request goes out at most Sends times.
    m_client->setNumberOfRetries(Sends - 1);
    connect(m_client, &QModbusDevice::stateChanged, this, &ModbusLink::onStateChanged);
    connect(m_client, &QModbusDevice::errorOccurred, this, &ModbusLink::onError);

    // This is set before connectDevice() so that a state change emitted inside that call reaches
    // finishOpen().
    m_opening = true;
    if (!m_client->connectDevice()) {
        finishOpen(LinkStatus::PortNotOpen);
        return;
    }
    if (m_client->state() == QModbusDevice::ConnectedState) {
        finishOpen(LinkStatus::Ok);
        return;
    }
    // TCP: the connection completes later, or not within the timeout.
    if (m_opening)
        m_connectTimer.start(responseTimeout());
}

void ModbusLink::finishOpen(quint32 status)
{
    // Only the first result of an open counts; later state, error or timer signals find m_opening
    // false.
    if (!m_opening)
        return;
    m_opening = false;
    m_connectTimer.stop();
    m_open = status == LinkStatus::Ok;
    // A failed client is dropped on the next event-loop turn, unless a new open has started
    // meanwhile.
    if (!m_open)
        QTimer::singleShot(0, this, [this] {
            if (!m_open && !m_opening)
                dropClient();
        });
    Q_EMIT opened(status);
}

void ModbusLink::onConnectTimeout()
{
    finishOpen(LinkStatus::PortNotOpen);
}

void ModbusLink::onStateChanged(QModbusDevice::State state)
{
    if (m_opening) {
        if (state == QModbusDevice::ConnectedState)
            finishOpen(LinkStatus::Ok);
        else if (state == QModbusDevice::UnconnectedState)
            finishOpen(LinkStatus::PortNotOpen);
        return;
    }
    // close() disconnects the client's signals before disconnecting it, so only an unexpected drop
    // gets here.
    if (m_open && state == QModbusDevice::UnconnectedState)
        portLost();
}

void ModbusLink::onError(QModbusDevice::Error error)
{
    if (!isLoss(error))
        return;
    if (m_opening) {
        // A TCP connection refused.
        if (m_client && m_client->state() != QModbusDevice::ConnectingState
            && m_client->state() != QModbusDevice::ConnectedState)
            finishOpen(LinkStatus::PortNotOpen);
        return;
    }
    if (m_open)
        portLost();
}

// The connection closed: the request fails at once and the client is dropped; the next
// connect opens it again.
void ModbusLink::portLost()
{
    m_open = false;
    // Closing the client from within its own signal is left to the event loop.
    QTimer::singleShot(0, this, [this] {
        if (!m_open && !m_opening)
            dropClient();
    });
    // This emits only when a request is out (m_busy).
    finishRequest(LinkStatus::PortNotOpen);
}

void ModbusLink::close()
{
    abort();
    m_open = false;
    dropClient();
}

void ModbusLink::abort()
{
    // Once m_busy is cleared, any later finishRequest() does nothing, so the aborted request gets
    // no replied().
    m_busy = false;
    dropReply();
    if (m_opening) {
        m_opening = false;
        m_connectTimer.stop();
        dropClient();
    }
}

void ModbusLink::send(const QByteArray& requestPdu)
{
    dropReply();
    m_busy = true;
    // An empty PDU on an open link gives BadReply, and a closed link gives PortNotOpen. Either is
    // reported synchronously, since m_busy was set first.
    if (!isOpen() || requestPdu.isEmpty()) {
        finishRequest(isOpen() ? LinkStatus::BadReply : LinkStatus::PortNotOpen);
        return;
    }
    m_requestCode = uint8_t(requestPdu.at(0));
    const QModbusRequest request(QModbusPdu::FunctionCode(m_requestCode), requestPdu.mid(1));
    QModbusReply* reply = m_client->sendRawRequest(request, m_target.address);
    // An error signal inside sendRawRequest() can run portLost(), which has already emitted
    // replied(); the reply is discarded.
    if (!m_busy) { // failed from within the call (the port went away)
        if (reply)
            reply->deleteLater();
        return;
    }
    if (!reply) {
        finishRequest(isOpen() ? LinkStatus::BadReply : LinkStatus::PortNotOpen);
        return;
    }
    m_reply = reply;
    // A reply that has already finished is handled now, because a later connection to finished
    // would never fire.
    if (reply->isFinished())
        onReplyFinished();
    else
        connect(reply, &QModbusReply::finished, this, &ModbusLink::onReplyFinished);
}

void ModbusLink::onReplyFinished()
{
    QModbusReply* reply = m_reply;
    if (!reply || !m_busy)
        return;
    const QModbusDevice::Error error = reply->error();
    // The response is taken before dropReply() releases the reply.
    const QByteArray response =
        error == QModbusDevice::NoError || error == QModbusDevice::ProtocolError
            ? pduBytes(reply, m_requestCode)
            : QByteArray();
    dropReply();
    switch (error) {
    case QModbusDevice::NoError:
    case QModbusDevice::ProtocolError: // an exception answer: the parser reads its code
        finishRequest(LinkStatus::Ok, response);
        return;
    case QModbusDevice::TimeoutError:
        finishRequest(LinkStatus::NoAnswer);
        return;
    case QModbusDevice::ReplyAbortedError:
    case QModbusDevice::ConnectionError:
    case QModbusDevice::ReadError:
    case QModbusDevice::WriteError:
        if (m_open)
            portLost();
        // When portLost() has already emitted PortNotOpen, m_busy is false and this call does
        // nothing.
        finishRequest(LinkStatus::PortNotOpen);
        return;
    default:
        finishRequest(LinkStatus::BadReply);
        return;
    }
}

void ModbusLink::finishRequest(quint32 status, const QByteArray& response)
{
    if (!m_busy)
        return;
    m_busy = false;
    Q_EMIT replied(status, response);
}

void ModbusLink::dropReply()
{
    if (m_reply) {
        // The reply is disconnected first, so its finished signal cannot reach the link after it
        // has moved on.
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_reply = nullptr;
}

void ModbusLink::dropClient()
{
    if (!m_client)
        return;
    QModbusClient* client = m_client;
    // m_client is cleared first, so isOpen() reads false at once and a second call returns early.
    m_client = nullptr;
    client->disconnect(this);
    client->disconnectDevice();
    client->deleteLater();
}
