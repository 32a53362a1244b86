// One fixed series of requests, as a download makes them (a pointer write followed by a
// five-word window read, repeated), against lvu-sim on TCP loopback: through our link,
// through libmodbus and through the pymodbus client, in one run. Prints the times and the
// ratios.
//
//   bench_peers [PAIRS]          (default 2000 pairs = 4000 requests)
#include "link/LinkCommands.h"
#include "taghub/TagHub.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>

#ifdef LVU_HAVE_LIBMODBUS
#include <modbus.h>
#endif

#include <cstdio>

namespace
{

int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Drives the series through the tag area: each notice issues the next command.
class Driver : public QObject
{
public:
    LinkCommands link;
    int pairs = 0;
    int done = 0;
    bool failed = false;
    QElapsedTimer clock;
    qint64 elapsedNs = 0;

    void start()
    {
        clock.start();
        link.CmdSetAddress(2048, 1);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != LinkNoticeEvent)
            return QObject::event(e);
        if (link.LinkStep == 100) { // the connect
            if (!link.ok()) {
                failed = true;
                QCoreApplication::exit(1);
                return true;
            }
            start();
            return true;
        }
        if (!link.ok()) {
            failed = true;
            QCoreApplication::exit(1);
            return true;
        }
        if (link.LinkStep == 1) {
            link.CmdReadWords(5, 2);
        } else {
            if (++done == pairs) {
                elapsedNs = clock.nsecsElapsed();
                QCoreApplication::exit(0);
                return true;
            }
            link.CmdSetAddress(2048 + uint32_t(done % 64) * 10, 1);
        }
        return true;
    }
};

// One run of the series through our link. With read-ahead, reads the link already holds
// are answered without a request: `sent` counts the requests that reached the unit.
struct OurRun {
    double seconds = -1;
    quint64 sent = 0;
};

OurRun ourLink(const QString& configPath, int pairs, bool readAhead)
{
    TagHub::instance().setConfigPath(configPath);
    TagHub::instance().setReadAhead(readAhead);
    const quint64 before = TagHub::instance().transactions();
    Driver driver;
    driver.pairs = pairs;
    driver.link.area = AcquireTagArea();
    BindNotifyWindow(&driver);
    driver.link.LinkStep = 100;
    driver.link.CmdConnect();
    QCoreApplication::exec();
    OurRun run;
    run.sent = TagHub::instance().transactions() - before;
    TagHub::instance().reset();
    if (!driver.failed)
        run.seconds = double(driver.elapsedNs) / 1e9;
    return run;
}

#ifdef LVU_HAVE_LIBMODBUS
double libmodbus(int port, int pairs)
{
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx || modbus_connect(ctx) != 0)
        return -1;
    modbus_set_slave(ctx, 1);
    uint16_t regs[5];
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pairs; ++i) {
        const uint32_t a = 2048 + uint32_t(i % 64) * 10;
        const uint16_t ptr[2] = {uint16_t(a & 0xFFFF), uint16_t(a >> 16)};
        if (modbus_write_registers(ctx, 0x10, 2, ptr) != 2 ||
            modbus_read_input_registers(ctx, 0x10, 5, regs) != 5) {
            modbus_close(ctx);
            modbus_free(ctx);
            return -1;
        }
    }
    const double s = double(clock.nsecsElapsed()) / 1e9;
    modbus_close(ctx);
    modbus_free(ctx);
    return s;
}
#endif

double pymodbus(int port, int pairs)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(LVU_SOURCE_DIR "/bench/peer_pymodbus.py"), QString::number(port),
              QString::number(pairs)});
    if (!py.waitForFinished(600000) || py.exitCode() != 0) {
        std::fprintf(stderr, "pymodbus: %s\n", py.readAllStandardError().constData());
        return -1;
    }
    return py.readAllStandardOutput().trimmed().toDouble();
}

void row(const char* name, double s, int requests, double base)
{
    if (s < 0) {
        std::printf("%-10s  not available\n", name);
        return;
    }
    std::printf("%-10s  %8.3f s  %8.1f us/command  %6.2fx our link\n", name, s, s * 1e6 / requests,
                base > 0 ? s / base : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pairs = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const int port = freePort();

    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(LVU_BINARY_DIR "/lvu-sim"),
              {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
               QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json")});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "lvu-sim did not start\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString cfg = dir.filePath(QStringLiteral("tavin.xml"));
    QFile f(cfg);
    f.open(QIODevice::WriteOnly);
    f.write(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n<port name=\"127.0.0.1:%1\" "
                       "baud=\"19200\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= "
                       "\"1\" </modbus>\r\n<ftdi_device use=\"0\" </ftdi_device>\r\n")
            .arg(port)
            .toLatin1());
    f.close();

    const int requests = pairs * 2;
    std::printf("Series: %d pointer writes + %d five-word reads against lvu-sim on TCP loopback\n",
                pairs, pairs);
    // The comparison is request for request: our link with exact reads, every command one
    // request, as the peers make them.
    const OurRun exact = ourLink(cfg, pairs, false);
    const double ours = exact.seconds;
    row("our link", ours, requests, ours);
    // Over TCP each window read is followed by a read of the unit's pointer, which tells
    // whether another client moved it: more requests than commands.
    std::printf("%-10s  %llu requests reached the unit for the %d commands\n", "",
                static_cast<unsigned long long>(exact.sent), requests);
#ifdef LVU_HAVE_LIBMODBUS
    row("libmodbus", libmodbus(port, pairs), requests, ours);
#else
    row("libmodbus", -1, requests, ours);
#endif
    row("pymodbus", pymodbus(port, pairs), requests, ours);
    // What a download sees: read-ahead answers many of the reads from larger ones.
    const OurRun ahead = ourLink(cfg, pairs, true);
    if (ahead.seconds < 0)
        std::printf("%-10s  not available\n", "read-ahead");
    else
        std::printf("%-10s  %8.3f s  %llu of %d commands reached the unit (our link with "
                    "read-ahead)\n",
                    "read-ahead", ahead.seconds, static_cast<unsigned long long>(ahead.sent),
                    requests);

    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
