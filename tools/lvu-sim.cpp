// lvu-sim: a simulated unit on a TCP port (Modbus TCP) or a serial device (Modbus RTU),
// serving a unit image, with exact fault injection.
//
// Over TCP it is a gateway to one unit: every connection is served by the same unit, so its
// clients share one memory pointer, and a pointer one client set is where another reads.
//
//   lvu-sim [--tcp HOST:PORT | --serial DEVICE] [--address N] [options] IMAGE.json
#include "sim/SimUnit.h"
#include "sim/UnitImage.h"
#include "taghub/PreciseWake.h"
#include "taghub/RtuLink.h"
#include "unit/UnitMap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{

// Texts the program prints.
namespace Text
{
const char* const Description =
    "Simulated protection-system control unit: serves a unit image over Modbus TCP or RTU.";
const char* const ImageArg = "IMAGE.json";
const char* const ImageHelp = "The unit image to serve.";
const char* const Ready = "lvu-sim ready on %1\n";
const char* const NeedImage = "lvu-sim: exactly one unit image is needed";
const char* const BothPorts = "lvu-sim: --tcp and --serial exclude each other";
const char* const BadValue = "lvu-sim: bad value \"%1\" for --%2";
const char* const BadImage = "lvu-sim: %1\n";
const char* const CannotListen = "lvu-sim: cannot listen on %1: %2\n";
const char* const CannotOpen = "lvu-sim: cannot open %1: %2\n";
const char* const LogLine = "lvu-sim: #%1 %2 -> %3\n";
const char* const NoReply = "no reply";
const char* const Vanish = "connection dropped";
const char* const Corrupt = "malformed %1";
const char* const OtherUnit = "unit %1 is not ours: exception 0x0B";
const char* const LineTime =
    "lvu-sim line time: %1 requests, %2 ms (replies sent late by %3 ms in all)\n";
} // namespace Text

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr uint8_t GatewayTargetFailed = 0x0B;
// Property of a TCP connection that is closed once its reply has left (--close-after-reply).
const char* const Closing = "lvuClosing";

void out(const QString& s)
{
    std::fputs(s.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}
void err(const QString& s)
{
    std::fputs(s.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

struct Options {
    QString tcp = QStringLiteral("127.0.0.1:1502");
    QString serial;
    int address = 1;
    int baud = 19200;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::TwoStop;
    int tripEveryMs = 0;
    int faultEveryMs = 0;
    int pacingBaud = 0;
    bool log = false;
    bool live = false;
    int liveEveryMs = 4000; // --live: a trip this often
    SimUnit::FullLog fullLog = SimUnit::FullLog::Shift;
    FaultPlan plan;
    int frameFaultNth = 0;
    QString frameFault;
    int repeatMs = -1;            // >= 0: every reply sent twice, the copy this much later
    bool closeAfterReply = false; // TCP: the connection closed once its reply has left
    int closeIdleMs = 0;          // TCP: > 0, a connection without traffic this long is closed
    QString image;
};

// Serves one SimUnit; the transports hand it request PDUs and send what it answers.
class Server : public QObject
{
public:
    Server(SimUnit& unit, const Options& o) : m_unit(unit), m_o(o) { m_clock.start(); }

    bool listen() { return m_o.serial.isEmpty() ? listenTcp() : openSerial(); }

private:
    // Pacing like a serial line of pacingBaud. A transaction on the line is the request
    // frame, the 3.5-character silence that ends it, the reply frame and the silence after
    // it; a character is 11 bits, and above 19200 baud the silence is fixed at 1.75 ms. RTU
    // frames are the PDU plus address and CRC (3 bytes). The reply leaves when the line would
    // have delivered it, counted from the request's arrival: the time it is due, on m_clock,
    // or -1 when not pacing. The silence after the reply is the client's to keep.
    double charUs() const { return 11.0e6 / m_o.pacingBaud; }
    double silenceUs() const { return m_o.pacingBaud > 19200 ? 1750.0 : 3.5 * charUs(); }

    qint64 pacingDueNs(qsizetype requestPdu, qsizetype replyPdu, qint64 arrivalNs)
    {
        if (m_o.pacingBaud <= 0)
            return -1;
        const double frameUs = double(requestPdu + 3 + replyPdu + 3) * charUs();
        m_lineUs += frameUs + 2 * silenceUs();
        ++m_lineRequests;
        return arrivalNs + qint64((frameUs + silenceUs()) * 1000.0);
    }

public:
    // The pure line time of every transaction served so far.
    void reportLineTime() const
    {
        if (m_o.pacingBaud > 0)
            out(QString::fromLatin1(Text::LineTime)
                    .arg(m_lineRequests)
                    .arg(m_lineUs / 1000.0, 0, 'f', 3)
                    .arg(double(m_lateNs) / 1.0e6, 0, 'f', 3));
    }

private:
    SimReply serve(const QByteArray& pdu)
    {
        SimReply r = m_unit.handle(pdu);
        if (m_o.log) {
            QString what;
            switch (r.kind) {
            case SimReply::Normal:
                what = QString::fromLatin1(r.pdu.toHex(' '));
                break;
            case SimReply::NoReply:
                what = QString::fromLatin1(Text::NoReply);
                break;
            case SimReply::Vanish:
                what = QString::fromLatin1(Text::Vanish);
                break;
            case SimReply::Corrupt:
                what =
                    QString::fromLatin1(Text::Corrupt).arg(QString::fromLatin1(r.pdu.toHex(' ')));
                break;
            }
            err(QString::fromLatin1(Text::LogLine)
                    .arg(m_unit.requestCount())
                    .arg(QString::fromLatin1(pdu.toHex(' ')), what));
        }
        return r;
    }

    // Sends now, after the reply's delay, or (pacing) at the time the line would deliver it;
    // with --repeat-reply once more, that much later. `sent` runs once the last copy has left.
    // The target may be gone by then.
    template <typename Device>
    void sendLater(Device* device, const QByteArray& bytes, int delayMs, qint64 dueNs = -1,
                   const std::function<void()>& sent = {})
    {
        if (m_o.repeatMs < 0) {
            sendOnce(device, bytes, delayMs, dueNs, sent);
            return;
        }
        sendOnce(device, bytes, delayMs, dueNs);
        sendOnce(device, bytes, delayMs + m_o.repeatMs, dueNs, sent);
    }

    template <typename Device>
    void sendOnce(Device* device, const QByteArray& bytes, int delayMs, qint64 dueNs,
                  const std::function<void()>& sent = {})
    {
        if (dueNs >= 0) {
            sendAt(QPointer<Device>(device), bytes, dueNs + qint64(delayMs) * 1000000, sent);
            return;
        }
        if (delayMs <= 0) {
            device->write(bytes);
            if (sent)
                sent();
            return;
        }
        QPointer<Device> target(device);
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [target, bytes, sent] {
            if (!target)
                return;
            target->write(bytes);
            if (sent)
                sent();
        });
    }

    // A line keeps its time to the microsecond; timers count whole milliseconds and the event
    // loop may round their wait up, so the reply waits on a wake-up that keeps microseconds,
    // and is written through at once. Any lateness left is the simulator's own and is
    // reported.
    template <typename Device>
    void sendAt(QPointer<Device> target, const QByteArray& bytes, qint64 dueNs,
                const std::function<void()>& sent)
    {
        const qint64 leftNs = dueNs - m_clock.nsecsElapsed();
        if (leftNs > 0) {
            auto* wake = new PreciseWake(this);
            connect(wake, &PreciseWake::due, this, [this, wake, target, bytes, dueNs, sent] {
                wake->deleteLater();
                sendAt(target, bytes, dueNs, sent);
            });
            wake->start(leftNs);
            return;
        }
        if (!target)
            return;
        target->write(bytes);
        target->flush();
        m_lateNs += m_clock.nsecsElapsed() - dueNs;
        if (sent)
            sent();
    }

    // --- Modbus TCP -------------------------------------------------------------------
    bool listenTcp()
    {
        const qsizetype colon = m_o.tcp.lastIndexOf(QLatin1Char(':'));
        const QHostAddress host(m_o.tcp.left(colon));
        const quint16 port = quint16(m_o.tcp.mid(colon + 1).toUInt());
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_tcp.nextPendingConnection()) {
                s->setParent(this);
#ifdef Q_OS_LINUX
                if (m_o.closeAfterReply) {
                    const int on = 1;
                    ::setsockopt(int(s->socketDescriptor()), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
                }
#endif
                if (m_o.closeIdleMs > 0) {
                    // As a gateway that closes idle connections: any byte in or out starts
                    // the wait again.
                    auto* idle = new QTimer(s);
                    idle->setSingleShot(true);
                    idle->setInterval(m_o.closeIdleMs);
                    connect(idle, &QTimer::timeout, s, &QTcpSocket::disconnectFromHost);
                    connect(s, &QTcpSocket::readyRead, idle, qOverload<>(&QTimer::start));
                    connect(s, &QTcpSocket::bytesWritten, idle, qOverload<>(&QTimer::start));
                    idle->start();
                }
                connect(s, &QTcpSocket::readyRead, this, [this, s] { readTcp(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QObject::destroyed, this, [this, s] { m_tcpBuffers.remove(s); });
            }
        });
        if (!m_tcp.listen(host, port)) {
            err(QString::fromLatin1(Text::CannotListen).arg(m_o.tcp, m_tcp.errorString()));
            return false;
        }
        out(QString::fromLatin1(Text::Ready)
                .arg(m_tcp.serverAddress().toString() + QLatin1Char(':') +
                     QString::number(m_tcp.serverPort())));
        return true;
    }

    void readTcp(QTcpSocket* s)
    {
        QByteArray& buf = m_tcpBuffers[s];
        buf += s->readAll();
        if (s->property(Closing).toBool())
            return; // served its one request: nothing more is read
        // MBAP: transaction (2), protocol (2), length (2) = unit id + PDU, unit id (1).
        while (buf.size() >= 7) {
            const int length = uint8_t(buf[4]) << 8 | uint8_t(buf[5]);
            if (length < 2 || length > 254) { // no Modbus frame: the stream cannot be resynced
                s->abort();
                return;
            }
            if (buf.size() < 6 + length)
                return;
            const QByteArray frame = buf.left(6 + length);
            buf.remove(0, 6 + length);
            const bool modbus = frame[2] == 0 && frame[3] == 0;
            if (!modbus)
                continue; // another protocol: ignored
            const int unitId = uint8_t(frame[6]);
            const QByteArray pdu = frame.mid(7);
            const qint64 arrivalNs = m_clock.nsecsElapsed();
            QByteArray answer;
            int delay = 0;
            qint64 dueNs = -1;
            if (unitId != m_o.address) {
                // As a gateway answers for a unit that is not on its line.
                answer.append(char((pdu.isEmpty() ? 0 : uint8_t(pdu[0])) | 0x80));
                answer.append(char(GatewayTargetFailed));
                if (m_o.log)
                    err(QString::fromLatin1(Text::LogLine)
                            .arg(m_unit.requestCount())
                            .arg(QString::fromLatin1(pdu.toHex(' ')),
                                 QString::fromLatin1(Text::OtherUnit).arg(unitId)));
            } else {
                const SimReply r = serve(pdu);
                if (r.kind == SimReply::Vanish) {
                    s->abort();
                    return;
                }
                if (r.kind == SimReply::NoReply)
                    continue;
                answer = r.pdu;
                delay = r.delayMs;
                dueNs = pacingDueNs(pdu.size(), r.pdu.size(), arrivalNs);
            }
            QByteArray adu = frame.left(4);
            const int len = int(answer.size()) + 1;
            adu.append(char(len >> 8));
            adu.append(char(len & 0xFF));
            adu.append(char(unitId));
            adu += answer;
            if (m_o.frameFaultNth > 0 && m_unit.requestCount() == m_o.frameFaultNth)
                adu = misframed(adu);
            if (!m_o.closeAfterReply) {
                sendLater(s, adu, delay, dueNs);
                continue;
            }
            // As a gateway that serves one request a connection: closed as its reply leaves,
            // the close in the reply's own segment (the connection is corked until then), so
            // the client knows of it once it has the reply.
            s->setProperty(Closing, true);
            buf.clear();
            QPointer<QTcpSocket> target(s);
            sendLater(s, adu, delay, dueNs, [target] {
                if (!target)
                    return;
                target->flush();
                target->disconnectFromHost();
            });
            return;
        }
    }

    // A Modbus TCP reply spoilt as --frame-fault says.
    QByteArray misframed(QByteArray adu) const
    {
        const QString& k = m_o.frameFault;
        if (k == QLatin1String("header-only")) { // the header alone, its length saying so
            adu.truncate(7);
            adu[4] = 0;
            adu[5] = 1;
        } else if (k == QLatin1String("trailing")) {
            adu += QByteArray::fromHex("a5a5a5");
        } else if (k == QLatin1String("long-length")) { // the length counts 4 bytes more
            const int len = (uint8_t(adu[4]) << 8 | uint8_t(adu[5])) + 4;
            adu[4] = char(len >> 8);
            adu[5] = char(len & 0xFF);
        } else if (k == QLatin1String("short-length")) { // the length counts 2 bytes less
            const int len = (uint8_t(adu[4]) << 8 | uint8_t(adu[5])) - 2;
            adu[4] = char(len >> 8);
            adu[5] = char(len & 0xFF);
        } else if (k == QLatin1String("other-unit")) {
            adu[6] = char(uint8_t(adu[6]) + 1);
        } else if (k == QLatin1String("other-protocol")) {
            adu[3] = 1;
        } else if (k == QLatin1String("other-transaction")) {
            adu[0] = char(uint8_t(adu[0]) ^ 0x80);
        }
        return adu;
    }

    // --- Modbus RTU -------------------------------------------------------------------
    bool openSerial()
    {
        m_serial.setPortName(m_o.serial);
        m_serial.setBaudRate(m_o.baud);
        m_serial.setDataBits(QSerialPort::Data8);
        m_serial.setParity(m_o.parity);
        m_serial.setStopBits(m_o.stopBits);
        if (!m_serial.open(QIODevice::ReadWrite)) {
            err(QString::fromLatin1(Text::CannotOpen).arg(m_o.serial, m_serial.errorString()));
            return false;
        }
        // A frame ends with 3.5 characters of silence (11 bits a character); above 19200 baud
        // the gap is fixed at 1.75 ms. Timers count whole milliseconds: at least 2.
        const int gap = m_o.baud > 19200 ? 2 : int(3.5 * 11 * 1000 / m_o.baud + 0.999);
        m_silence.setSingleShot(true);
        m_silence.setTimerType(Qt::PreciseTimer);
        m_silence.setInterval(std::max(2, gap));
        connect(&m_serial, &QSerialPort::readyRead, this, [this] {
            if (m_rtuBuffer.isEmpty())
                m_frameStartNs = m_clock.nsecsElapsed();
            m_rtuBuffer += m_serial.readAll();
            // When pacing, the line's silence is part of the modelled time: a request that
            // is complete by its length is served at once and its reply waits for the line.
            if (m_o.pacingBaud > 0 && completeRequest(m_rtuBuffer)) {
                m_silence.stop();
                rtuFrame();
                return;
            }
            m_silence.start();
        });
        connect(&m_silence, &QTimer::timeout, this, [this] { rtuFrame(); });
        out(QString::fromLatin1(Text::Ready).arg(m_o.serial));
        return true;
    }

    // A whole request frame of the functions the unit serves (address, function, data, CRC).
    static bool completeRequest(const QByteArray& f)
    {
        if (f.size() < 2)
            return false;
        switch (uint8_t(f[1])) {
        case 0x03:
        case 0x04:
            return f.size() == 8;
        case 0x10:
            return f.size() >= 7 && f.size() == 9 + uint8_t(f[6]);
        default:
            return false;
        }
    }

    void rtuFrame()
    {
        const QByteArray frame = m_rtuBuffer;
        m_rtuBuffer.clear();
        if (frame.size() < 4)
            return;
        const QByteArray body = frame.left(frame.size() - 2);
        const uint16_t crc =
            uint16_t(uint8_t(frame[frame.size() - 2]) | uint8_t(frame[frame.size() - 1]) << 8);
        if (crc != RtuLink::crc16(body.constData(), body.size()))
            return; // a damaged frame gets no answer
        const int address = uint8_t(body[0]);
        if (address != m_o.address && address != 0)
            return; // another unit's frame
        const SimReply r = serve(body.mid(1));
        if (address == 0 || r.kind == SimReply::NoReply || r.kind == SimReply::Vanish)
            return; // broadcasts are never answered
        sendLater(&m_serial, RtuLink::frame(m_o.address, r.pdu), r.delayMs,
                  pacingDueNs(body.size() - 1, r.pdu.size(), m_frameStartNs));
    }

    SimUnit& m_unit;
    Options m_o;
    QTcpServer m_tcp;
    QHash<QTcpSocket*, QByteArray> m_tcpBuffers;
    QSerialPort m_serial;
    QByteArray m_rtuBuffer;
    QTimer m_silence;
    QElapsedTimer m_clock;
    qint64 m_frameStartNs = 0;
    double m_lineUs = 0;
    qint64 m_lateNs = 0;
    qint64 m_lineRequests = 0;
};

#ifdef Q_OS_UNIX
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
// SIGINT and SIGTERM end the event loop (the handler only writes to a pipe).
void quitOnSignals(QCoreApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}
#else
void quitOnSignals(QCoreApplication&) {}
#endif

// Reads the options; on a bad one prints the reason and the usage and returns false.
bool parseOptions(QCoreApplication& app, Options* o)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(Text::Description));
    p.addHelpOption();
    p.addVersionOption();
    struct Opt {
        const char* name;
        const char* value;
        const char* help;
    };
    const Opt opts[] = {
        {"tcp", "HOST:PORT",
         "Modbus TCP server on HOST:PORT (default 127.0.0.1:1502; port 0: any)."},
        {"serial", "DEVICE", "Modbus RTU on a serial device."},
        {"address", "N", "Slave address / TCP unit id, 1..247 (default 1)."},
        {"baud", "BAUD", "Serial speed (default 19200)."},
        {"parity", "N|E|O", "Serial parity (default N)."},
        {"stop", "1|2", "Serial stop bits (default 2)."},
        {"add-trip-every", "MS", "Add a trip every MS milliseconds."},
        {"add-fault-every", "MS", "Add a fault every MS milliseconds."},
        {"drop-nth", "N", "No reply to the Nth request."},
        {"drop-count", "K",
         "With --drop-nth or --drop-at: no reply to K requests in a row (default 1)."},
        {"drop-at", "REG", "No reply to the first read that starts at register REG."},
        {"drop-every", "N", "No reply to every Nth request."},
        {"exception-nth", "N", "Modbus exception to the Nth request."},
        {"exception-every", "N", "Modbus exception to every Nth request."},
        {"exception-code", "C", "Code of the injected exceptions (default 4)."},
        {"corrupt-nth", "N", "A malformed reply to the Nth request."},
        {"corrupt-every", "N", "A malformed reply to every Nth request."},
        {"vanish-nth", "N",
         "Drop the TCP connection at the Nth request and keep listening (over "
         "RTU: no reply)."},
        {"delay", "MS", "Delay every reply by MS milliseconds."},
        {"late-nth", "N", "Delay the reply to the Nth request by --late-ms instead."},
        {"late-ms", "MS", "With --late-nth: the delay of that reply (default 1500)."},
        {"frame-fault-nth", "N",
         "Over TCP: spoil the framing of the reply to the Nth request "
         "as --frame-fault says."},
        {"frame-fault", "KIND",
         "header-only, trailing (3 bytes after the reply), long-length, "
         "short-length, other-unit, other-protocol or other-transaction "
         "(default trailing)."},
        {"max-window", "N",
         "Refuse reads of more than N registers (exception 2); one record is "
         "always served."},
        {"move-pointer-nth", "N",
         "Another client sets the memory pointer elsewhere just before the Nth request."},
        {"move-pointer-every", "N",
         "Another client sets the memory pointer elsewhere before every Nth request."},
        {"borrow-pointer-nth", "N",
         "Another client sets the memory pointer elsewhere just before the Nth request and "
         "back just after it."},
        {"repeat-reply", "MS",
         "Send every reply twice, the copy MS milliseconds after the first (a unit or a "
         "line that repeats its frames)."},
        {"close-idle", "MS",
         "Over TCP: close a connection that carried nothing for MS milliseconds, as "
         "gateways do."},
        {"baud-pace", "BAUD",
         "Pace replies like a serial line of BAUD (11 bits a character, "
         "3.5-character gaps)."},
        {"live-every", "MS",
         "With --live: add a trip every MS milliseconds (default 4000), and now and then a "
         "fault."},
        {"full-log", "shift|stop",
         "A full log given a new record: its oldest record drops out and the others move down "
         "(shift, the default), or the new record is not kept (stop)."},
    };
    for (const Opt& opt : opts)
        p.addOption(QCommandLineOption(QString::fromLatin1(opt.name), QString::fromLatin1(opt.help),
                                       QString::fromLatin1(opt.value)));
    p.addOption(QCommandLineOption(
        QStringLiteral("close-after-reply"),
        QStringLiteral("Over TCP: close the connection once its first reply has left, as a "
                       "gateway that serves one request a connection.")));
    p.addOption(QCommandLineOption(QStringLiteral("log"),
                                   QStringLiteral("One line per request on stderr.")));
    p.addOption(QCommandLineOption(
        QStringLiteral("live"),
        QStringLiteral("Add trips and now and then a fault once the logs have been read.")));
    p.addPositionalArgument(QString::fromLatin1(Text::ImageArg),
                            QString::fromLatin1(Text::ImageHelp));

    auto usage = [&](const QString& reason) {
        err(reason + QLatin1Char('\n') + p.helpText());
        return false;
    };
    if (!p.parse(app.arguments()))
        return usage(QStringLiteral("lvu-sim: ") + p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        out(p.helpText());
        std::exit(0);
    }
    if (p.isSet(QStringLiteral("version"))) {
        out(QStringLiteral("lvu-sim " LVU_VERSION "\n"));
        std::exit(0);
    }
    if (p.positionalArguments().size() != 1)
        return usage(QString::fromLatin1(Text::NeedImage));
    o->image = p.positionalArguments().first();
    if (p.isSet(QStringLiteral("tcp")) && p.isSet(QStringLiteral("serial")))
        return usage(QString::fromLatin1(Text::BothPorts));

    bool ok = true;
    auto number = [&](const char* name, int lo, int hi, int* target) {
        const QString key = QString::fromLatin1(name);
        if (!ok || !p.isSet(key))
            return;
        bool good = false;
        const int v = p.value(key).toInt(&good, 0);
        if (!good || v < lo || v > hi) {
            ok = usage(QString::fromLatin1(Text::BadValue).arg(p.value(key), key));
            return;
        }
        *target = v;
    };
    int code = o->plan.exceptionCode;
    int stop = 2;
    number("address", 1, 247, &o->address);
    number("baud", 50, 4000000, &o->baud);
    number("stop", 1, 2, &stop);
    number("add-trip-every", 1, 86400000, &o->tripEveryMs);
    number("add-fault-every", 1, 86400000, &o->faultEveryMs);
    number("live-every", 1, 86400000, &o->liveEveryMs);
    number("drop-nth", 1, INT_MAX, &o->plan.dropNth);
    number("drop-count", 1, INT_MAX, &o->plan.dropCount);
    number("drop-at", 0, 65535, &o->plan.dropAt);
    number("drop-every", 1, INT_MAX, &o->plan.dropEvery);
    number("exception-nth", 1, INT_MAX, &o->plan.exceptionNth);
    number("exception-every", 1, INT_MAX, &o->plan.exceptionEvery);
    number("exception-code", 1, 255, &code);
    number("corrupt-nth", 1, INT_MAX, &o->plan.corruptNth);
    number("corrupt-every", 1, INT_MAX, &o->plan.corruptEvery);
    number("vanish-nth", 1, INT_MAX, &o->plan.vanishNth);
    number("delay", 0, 600000, &o->plan.delayMs);
    o->plan.lateMs = 1500;
    number("late-nth", 1, INT_MAX, &o->plan.lateNth);
    number("late-ms", 0, 600000, &o->plan.lateMs);
    number("frame-fault-nth", 1, INT_MAX, &o->frameFaultNth);
    o->frameFault = p.isSet(QStringLiteral("frame-fault")) ? p.value(QStringLiteral("frame-fault"))
                                                           : QStringLiteral("trailing");
    static const QStringList kinds{
        QStringLiteral("header-only"),      QStringLiteral("trailing"),
        QStringLiteral("long-length"),      QStringLiteral("short-length"),
        QStringLiteral("other-unit"),       QStringLiteral("other-protocol"),
        QStringLiteral("other-transaction")};
    if (ok && !kinds.contains(o->frameFault))
        return usage(
            QString::fromLatin1(Text::BadValue).arg(o->frameFault, QStringLiteral("frame-fault")));
    number("max-window", 1, UnitMap::MaxReadRegisters, &o->plan.maxWindow);
    number("move-pointer-nth", 1, INT_MAX, &o->plan.movePointerNth);
    number("move-pointer-every", 1, INT_MAX, &o->plan.movePointerEvery);
    number("borrow-pointer-nth", 1, INT_MAX, &o->plan.borrowPointerNth);
    number("baud-pace", 50, 4000000, &o->pacingBaud);
    number("repeat-reply", 0, 600000, &o->repeatMs);
    number("close-idle", 1, 86400000, &o->closeIdleMs);
    if (!ok)
        return false;
    o->plan.exceptionCode = uint8_t(code);
    o->stopBits = stop == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop;
    if (p.isSet(QStringLiteral("parity"))) {
        const QString v = p.value(QStringLiteral("parity")).toUpper();
        if (v == QLatin1String("N"))
            o->parity = QSerialPort::NoParity;
        else if (v == QLatin1String("E"))
            o->parity = QSerialPort::EvenParity;
        else if (v == QLatin1String("O"))
            o->parity = QSerialPort::OddParity;
        else
            return usage(QString::fromLatin1(Text::BadValue)
                             .arg(p.value(QStringLiteral("parity")), QStringLiteral("parity")));
    }
    if (p.isSet(QStringLiteral("tcp"))) {
        o->tcp = p.value(QStringLiteral("tcp"));
        const qsizetype colon = o->tcp.lastIndexOf(QLatin1Char(':'));
        bool good = colon > 0;
        const uint port = good ? o->tcp.mid(colon + 1).toUInt(&good) : 0;
        if (!good || port > 65535 || QHostAddress(o->tcp.left(colon)).isNull())
            return usage(QString::fromLatin1(Text::BadValue).arg(o->tcp, QStringLiteral("tcp")));
    }
    o->serial = p.value(QStringLiteral("serial"));
    if (p.isSet(QStringLiteral("serial")) && o->serial.isEmpty())
        return usage(QString::fromLatin1(Text::BadValue).arg(o->serial, QStringLiteral("serial")));
    if (p.isSet(QStringLiteral("full-log"))) {
        const QString v = p.value(QStringLiteral("full-log"));
        if (v == QLatin1String("shift"))
            o->fullLog = SimUnit::FullLog::Shift;
        else if (v == QLatin1String("stop"))
            o->fullLog = SimUnit::FullLog::Stop;
        else
            return usage(QString::fromLatin1(Text::BadValue).arg(v, QStringLiteral("full-log")));
    }
    o->log = p.isSet(QStringLiteral("log"));
    o->live = p.isSet(QStringLiteral("live"));
    o->closeAfterReply = p.isSet(QStringLiteral("close-after-reply"));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lvu-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LVU_VERSION));

    Options o;
    if (!parseOptions(app, &o))
        return ExitUsage;

    QString error;
    const std::optional<UnitImage> image = UnitImage::load(o.image, &error);
    if (!image) {
        err(QString::fromLatin1(Text::BadImage).arg(error));
        return ExitFailure;
    }
    SimUnit unit(*image);
    unit.setFaultPlan(o.plan);
    unit.setFullLog(o.fullLog);
    if (o.live)
        unit.setLive(true, o.liveEveryMs);

    QTimer tripTimer, faultTimer;
    QObject::connect(&tripTimer, &QTimer::timeout, &unit, [&unit] { unit.addLiveTrip(); });
    QObject::connect(&faultTimer, &QTimer::timeout, &unit, [&unit] { unit.addLiveFault(); });
    if (o.tripEveryMs > 0)
        tripTimer.start(o.tripEveryMs);
    if (o.faultEveryMs > 0)
        faultTimer.start(o.faultEveryMs);

    quitOnSignals(app);
    Server server(unit, o);
    if (!server.listen())
        return ExitFailure;
    const int rc = app.exec();
    server.reportLineTime();
    return rc;
}
