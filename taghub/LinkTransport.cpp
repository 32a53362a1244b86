/*
 * Builds the Modbus request PDUs for register reads and writes, checks each response PDU against
 * the request that produced it, and turns the stored link settings into a LinkTarget.
 * parseResponse reads the function code and the quantity back out of the request itself, so a
 * caller needs to keep only the request bytes alongside the reply. linkTarget tries DEMO first,
 * then a host:port name, then a serial port, and the port-name checks decide what may be written
 * back into the settings.
 */
#include "taghub/LinkTransport.h"

#include "files/ConfigFile.h"
#include "taghub/TagHub.h"
#include "unit/UnitText.h"

#include <QSerialPortInfo>

namespace LinkPdu
{

namespace
{
void putWord(QByteArray& pdu, uint16_t w)
{
    // Words go big-endian, high byte first, as Modbus puts them on the wire.
    pdu.append(char(w >> 8));
    pdu.append(char(w & 0xFF));
}
uint16_t wordAt(const QByteArray& pdu, qsizetype i)
{
    return uint16_t((uint8_t(pdu.at(i)) << 8) | uint8_t(pdu.at(i + 1)));
}
} // namespace

QByteArray readRegisters(uint8_t functionCode, uint16_t start, uint16_t count)
{
    // Five bytes in all: function code, start, count; e.g. reading 2 input registers at 0x0010
    // gives 04 00 10 00 02.
    QByteArray pdu(1, char(functionCode));
    putWord(pdu, start);
    putWord(pdu, count);
    return pdu;
}

QByteArray writeRegisters(uint16_t start, const QList<uint16_t>& values)
{
    QByteArray pdu(1, char(WriteMultipleRegisters));
    putWord(pdu, start);
    putWord(pdu, uint16_t(values.size()));
    // After start and quantity comes a one-byte count of two bytes per value, then the values
    // themselves.
    pdu.append(char(values.size() * 2));
    for (uint16_t v : values)
        putWord(pdu, v);
    return pdu;
}

uint32_t parseResponse(const QByteArray& request, const QByteArray& response, uint16_t* words,
                       int capacity, int* count)
{
    if (count)
        *count = 0;
    // A request shorter than five bytes has no quantity at offset 3 to check the reply against.
    if (request.size() < 5 || response.isEmpty())
        return LinkStatus::BadReply;
    const uint8_t fc = uint8_t(request.at(0));
    const uint8_t answer = uint8_t(response.at(0));
    // An exception answer is the function code with the high bit set plus exactly one code byte;
    // e.g. request 0x03 answered 83 02 gives ExceptionBase + 2.
    if (answer == (fc | ExceptionFlag))
        return response.size() == 2 ? LinkStatus::ExceptionBase + uint8_t(response.at(1))
                                    : LinkStatus::BadReply;
    if (answer != fc)
        return LinkStatus::BadReply;

    const uint16_t quantity = wordAt(request, 3);
    switch (fc) {
    case ReadHoldingRegisters:
    case ReadInputRegisters: {
        if (response.size() < 2)
            return LinkStatus::BadReply;
        const int bytes = uint8_t(response.at(1));
        // Reading two registers needs byte count 4 and a response of exactly 6 bytes; a quantity
        // above capacity is refused before anything is written to words.
        if (bytes != 2 * quantity || response.size() != 2 + bytes || quantity > capacity)
            return LinkStatus::BadReply;
        for (int k = 0; k < quantity; ++k)
            words[k] = wordAt(response, 2 + 2 * k);
        if (count)
            *count = quantity;
        return LinkStatus::Ok;
    }
    case WriteMultipleRegisters:
        // The echo of start and quantity.
        return response.size() == 5 && response.mid(1, 4) == request.mid(1, 4)
                   ? LinkStatus::Ok
                   : LinkStatus::BadReply;
    default:
        return LinkStatus::BadReply;
    }
}

} // namespace LinkPdu

QByteArray portNameBytes(const QString& name)
{
    return toUnit(name);
}

bool usablePortName(const QString& name)
{
    const QByteArray bytes = portNameBytes(name);
    // Reading the bytes back and comparing catches characters the encoding cannot hold, since they
    // would come back different.
    if (bytes.size() > LinkSettings::PortNameCapacity || fromUnit(bytes) != name)
        return false;
    for (const char c : bytes)
        if (uint8_t(c) < 0x20 || c == '"' || c == '\'')
            return false;
    return true;
}

QString LinkTarget::displayName() const
{
    switch (kind) {
    case Demo:
        return QStringLiteral("DEMO");
    case Tcp:
        // An IPv6 host holds colons itself, so it is bracketed to keep the port separable, e.g.
        // [::1]:502.
        return port.contains(u':') ? QStringLiteral("[%1]:%2").arg(port).arg(tcpPort)
                                   : QStringLiteral("%1:%2").arg(port).arg(tcpPort);
    case Serial:
        break;
    }
    return port;
}

namespace
{
// "HOST:PORT" or "[v6-address]:PORT"; a serial path never ends in ":digits".
bool splitHostPort(const QString& name, QString* host, uint16_t* port)
{
    const qsizetype colon = name.lastIndexOf(u':');
    // A colon at index 0 leaves no host, and a name starting with '/' is taken as a device path.
    if (colon <= 0 || name.startsWith(u'/'))
        return false;
    bool ok = false;
    const uint p = name.mid(colon + 1).toUInt(&ok, 10);
    if (!ok || p == 0 || p > 65535)
        return false;
    QString h = name.left(colon);
    if (h.startsWith(u'[') && h.endsWith(u']'))
        h = h.mid(1, h.size() - 2);
    if (h.isEmpty())
        return false;
    *host = h;
    *port = uint16_t(p);
    return true;
}
} // namespace

bool linkTarget(const LinkSettings& settings, const QList<QSerialPortInfo>& ports,
                LinkTarget* target)
{
    LinkTarget t;
    QString name = fromUnit(settings.PortName).trimmed();
    if (settings.UseFtdi == 1) {
        for (const QSerialPortInfo& info : ports) {
            if (info.hasVendorIdentifier() && info.vendorIdentifier() == 0x0403) {
                name = info.portName();
                // Only the first matching port in the order the caller lists them is used.
                break;
            }
        }
    }
    // DEMO is checked before the slave address, so a DEMO target needs no valid address.
    if (name == u"DEMO") {
        t.kind = LinkTarget::Demo;
        t.port = name;
        *target = t;
        return true;
    }

    bool ok = false;
    t.address = settings.ModbusAddress.trimmed().toInt(&ok, 10);
    if (!ok || t.address < 1 || t.address > 247)
        return false;

    // A host:port name becomes a TCP target and needs no baud, parity or stop bits.
    if (splitHostPort(name, &t.port, &t.tcpPort)) {
        t.kind = LinkTarget::Tcp;
        *target = t;
        return true;
    }
    if (name.isEmpty())
        return false;
    t.kind = LinkTarget::Serial;
    t.port = name;
    t.baud = settings.Baud.trimmed().toInt(&ok, 10);
    if (!ok || t.baud <= 0)
        return false;
    const QByteArray parity = settings.Parity.trimmed().toLower();
    // Any parity other than e or o, including an empty one, means none.
    t.parity = parity == "e"   ? QSerialPort::EvenParity
               : parity == "o" ? QSerialPort::OddParity
                               : QSerialPort::NoParity;
    const QByteArray stop = settings.StopBits.trimmed();
    // Stop bits other than 2 or 1.5 mean one stop bit.
    t.stopBits = stop == "2"     ? QSerialPort::TwoStop
                 : stop == "1.5" ? QSerialPort::OneAndHalfStop
                                 : QSerialPort::OneStop;
    *target = t;
    return true;
}
