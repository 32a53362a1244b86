// Modbus TCP through the Qt SerialBus client (a serial-to-Ethernet gateway, or lvu-sim).
#pragma once

#include "link/LinkTransport.h"

#include <QModbusDevice>
#include <QPointer>
#include <QTimer>

class QModbusClient;
class QModbusReply;

// Results of open() and send() come back as the opened() and replied() signals.
class ModbusLink : public Transport {
    Q_OBJECT
public:
    explicit ModbusLink(const LinkTarget& target, QObject* parent = nullptr);
    ~ModbusLink() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
    void send(const QByteArray& requestPdu) override;
    void abort() override;
    QString portName() const override;

private:
    void onStateChanged(QModbusDevice::State state);
    void onError(QModbusDevice::Error error);
    void onReplyFinished();
    void onConnectTimeout();
    void finishOpen(quint32 status);
    void finishRequest(quint32 status, const QByteArray& response = {});
    void portLost();
    void dropReply();
    void dropClient();

    LinkTarget m_target;
    QModbusClient* m_client = nullptr;
    // A QPointer, so a reply deleted elsewhere reads as null.
    QPointer<QModbusReply> m_reply;
    QTimer m_connectTimer;
    // m_opening means an open awaits its opened() signal. m_open means the last open succeeded and
    // no loss has been seen since. m_busy means a request awaits its replied() signal.
    bool m_opening = false;
    bool m_open = false;
    bool m_busy = false;
    // The function code of the request that is out, used to rebuild an exception answer's code.
    uint8_t m_requestCode = 0;
};
