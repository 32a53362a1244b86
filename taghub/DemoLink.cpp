/*
 * Stands in for a wire transport by handing each request PDU to a SimUnit in the same process and
 * delivering its answer later through a single-shot timer. send clears any pending wait and calls
 * attempt, which asks the unit and sets m_wait to what onTimer must do next. onTimer then reports
 * a vanished unit, retries or gives up after silence, or emits the stored reply. The link counts
 * as open only after open and only while the unit pointer is not null.
 */
#include "taghub/DemoLink.h"

#include "sim/SimUnit.h"
#include "taghub/TagHub.h"

DemoLink::DemoLink(SimUnit* unit, QObject* parent) : Transport(parent), m_unit(unit)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DemoLink::onTimer);
}

DemoLink::~DemoLink() = default;

void DemoLink::open()
{
    m_open = !m_unit.isNull();
    Q_EMIT opened(m_open ? LinkStatus::Ok : LinkStatus::PortNotOpen);
}

void DemoLink::close()
{
    abort();
    m_open = false;
}

bool DemoLink::isOpen() const
{
    return m_open && !m_unit.isNull();
}

QString DemoLink::portName() const
{
    return QStringLiteral("DEMO");
}

void DemoLink::abort()
{
    m_timer.stop();
    m_wait = Wait::Nothing;
    m_sends = 0;
}

void DemoLink::send(const QByteArray& requestPdu)
{
    // abort also resets m_sends, so each request starts its own count of sends.
    abort();
    if (!isOpen()) {
        Q_EMIT replied(LinkStatus::PortNotOpen, {});
        return;
    }
    m_request = requestPdu;
    attempt();
}

// One send of the request; the reply (or its absence) is delivered from the timer, so the
// unit answers no sooner than the event loop runs, as over a wire.
void DemoLink::attempt()
{
    ++m_sends;
    const SimReply reply = m_unit->handle(m_request);
    switch (reply.kind) {
    case SimReply::Vanish:
        // A vanished unit closes the link at once. Its PortNotOpen reply still comes from the
        // timer, and later sends fail straight away.
        m_open = false;
        m_wait = Wait::Vanish;
        m_timer.start(0);
        return;
    case SimReply::NoReply:
        m_wait = Wait::Silence;
        m_timer.start(responseTimeout());
        return;
    case SimReply::Normal:
    case SimReply::Corrupt:
        break;
    }
    if (reply.delayMs >= responseTimeout()) {
        // Too late to count: the client has given up on this send.
        m_wait = Wait::Silence;
        m_timer.start(responseTimeout());
        return;
    }
    m_wait = Wait::Reply;
    m_status = reply.kind == SimReply::Corrupt ? LinkStatus::BadReply : LinkStatus::Ok;
    m_response = reply.pdu;
    m_timer.start(qMax(0, reply.delayMs));
}

void DemoLink::onTimer()
{
    const Wait wait = m_wait;
    // m_wait is cleared before emitting, so a send made by a slot connected to replied sets a new
    // wait that is not overwritten afterwards.
    m_wait = Wait::Nothing;
    switch (wait) {
    case Wait::Nothing:
        return;
    case Wait::Vanish:
        Q_EMIT replied(LinkStatus::PortNotOpen, {});
        return;
    case Wait::Silence:
        // Silence resends the same request until Sends attempts have been made. It then reports
        // NoAnswer, or PortNotOpen if the unit went away meanwhile.
        if (m_sends < Sends && isOpen()) {
            attempt();
            return;
        }
        Q_EMIT replied(isOpen() ? LinkStatus::NoAnswer : LinkStatus::PortNotOpen, {});
        return;
    case Wait::Reply:
        if (!isOpen()) {
            Q_EMIT replied(LinkStatus::PortNotOpen, {});
            return;
        }
        Q_EMIT replied(m_status, m_response);
        return;
    }
}
