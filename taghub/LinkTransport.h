// What lies under TagHub: the request PDUs of the commands, the one parser of every reply,
// the reading of tavin.xml into a link target, and the transport interface that RTU, TCP and
// the built-in DEMO unit implement.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <cstdint>

struct LinkSettings;
class QSerialPortInfo;

namespace LinkPdu
{
constexpr uint8_t ReadHoldingRegisters = 0x03;
constexpr uint8_t ReadInputRegisters = 0x04;
constexpr uint8_t WriteMultipleRegisters = 0x10;
constexpr uint8_t ExceptionFlag = 0x80;

QByteArray readRegisters(uint8_t functionCode, uint16_t start, uint16_t count);
QByteArray writeRegisters(uint16_t start, const QList<uint16_t>& values);

// Checks a response PDU (function code + data) against its request. Returns LinkStatus::Ok
// with the read registers in words[0 .. *count-1] (at most capacity), 0x80 + code for an
// exception answer, LinkStatus::BadReply for anything that does not answer the request.
uint32_t parseResponse(const QByteArray& request, const QByteArray& response, uint16_t* words,
                       int capacity, int* count);
} // namespace LinkPdu

// Where the settings of tavin.xml lead.
struct LinkTarget {
    enum Kind { Demo, Serial, Tcp };
    Kind kind = Demo;
    QString port; // serial port name or path; TCP host
    uint16_t tcpPort = 0;
    int baud = 19200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::TwoStop;
    int address = 1; // slave address, TCP unit identifier

    // The portName of the system's message ("DEMO", "COM3", "127.0.0.1:1502").
    QString displayName() const;
};

// A port name as tavin.xml holds it (Windows-1251), and whether a name can be held there
// whole and read back the same: at most LinkSettings::PortNameCapacity bytes, every
// character in Windows-1251, no quote (it would end the value), no control character.
QByteArray portNameBytes(const QString& name);
bool usablePortName(const QString& name);

// Reads settings into a target; false when they cannot name one (an unusable speed or a
// slave address outside 1..247). ftdi_device use="1": the first of ports whose USB vendor
// id is 0x0403, else the named port.
bool linkTarget(const LinkSettings& settings, const QList<QSerialPortInfo>& ports,
                LinkTarget* target);

// One transport. open() ends with opened(status); send() ends with replied(status, response),
// the response PDU valid only with status Ok. Signals may come from within the call.
// A transport sends a request at most twice and waits responseTimeout() for each answer.
class Transport : public QObject
{
    Q_OBJECT
public:
    explicit Transport(QObject* parent = nullptr) : QObject(parent) {}
    ~Transport() override = default;

    virtual void open() = 0;
    virtual void close() = 0; // no signal; a request under way is forgotten
    virtual bool isOpen() const = 0;
    virtual void send(const QByteArray& requestPdu) = 0;
    virtual void abort() = 0; // forgets the request or opening under way, no signal
    virtual QString portName() const = 0;

    // Asked just before a request goes while none is outstanding: whether the port is still
    // open. A transport that can tell that the other end closed it meanwhile (a gateway
    // closing an idle TCP connection) forgets the connection and says so here, so that the
    // request opens a new one instead of failing on the old.
    virtual bool stillOpen() { return isOpen(); }

    void setResponseTimeout(int ms) { m_timeout = ms > 0 ? ms : 1; }
    int responseTimeout() const { return m_timeout; }

    static constexpr int Sends = 2;

Q_SIGNALS:
    void opened(quint32 status);
    void replied(quint32 status, const QByteArray& response);

private:
    int m_timeout = 1000;
};
