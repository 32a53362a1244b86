// The built-in DEMO unit as a transport: each request PDU goes to a SimUnit in process, and
// its reply comes back as a network reply would, retries and faults included.
#pragma once

#include "taghub/LinkTransport.h"

#include <QPointer>
#include <QTimer>

class SimUnit;

class DemoLink : public Transport
{
    Q_OBJECT
public:
    explicit DemoLink(SimUnit* unit, QObject* parent = nullptr);
    ~DemoLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray& requestPdu) override;
    void abort() override;
    QString portName() const override;

private:
    void attempt();
    void onTimer();

    enum class Wait { Nothing, Reply, Silence, Vanish };
    QPointer<SimUnit> m_unit;
    bool m_open = false;
    QTimer m_timer;
    Wait m_wait = Wait::Nothing;
    QByteArray m_request;
    int m_sends = 0;
    quint32 m_status = 0;
    QByteArray m_response;
};
