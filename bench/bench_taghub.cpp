// Commands per second and CPU time per command through TagHub: against the in-process DEMO
// unit, lvu-sim on TCP loopback and (when socat is there) lvu-sim on a pty pair over RTU.
// Each command is issued from the notice of the previous one, as the download does.
//   bench_taghub [commands]
#include "taghub/TagHub.h"
#include "unit/UnitMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace
{

// Both paths are fixed at build time from the build and source folders; main skips the wire
// figures when the simulator binary is missing.
const QString SimBinary = QStringLiteral(LVU_BINARY_DIR "/lvu-sim");
const QString PlantImage = QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json");

// The download's mix: set address, read words, read variable, read records of both logs.
void issue(int i)
{
    using namespace UnitMap;
    // Five command kinds in turn, each writing its parameter tags before CommandTag; e.g. i = 7
    // gives 7 % 5 = 2, a ReadVariable of TripCount, and i = 8 reads trip record 8 % 40 = 8.
    switch (i % 5) {
    case 0:
        WriteIntTag(4, SetAddressParam);
        WriteIntTag(5, int(DirectoryAddress) + (i % 64));
        WriteIntTag(CommandTag, SetAddress);
        break;
    case 1:
        WriteIntTag(4, readWordsParam(5));
        WriteIntTag(CommandTag, ReadWords);
        break;
    case 2:
        WriteIntTag(4, readVariableParam(TripCount));
        WriteIntTag(CommandTag, ReadVariable);
        break;
    case 3:
        WriteIntTag(4, TripLog);
        WriteIntTag(5, i % 40);
        WriteIntTag(6, TripBytes);
        WriteIntTag(7, ReadRecordMark);
        WriteIntTag(CommandTag, ReadRecord);
        break;
    default:
        WriteIntTag(4, FaultLog);
        WriteIntTag(5, i % 10);
        WriteIntTag(6, FaultBytes);
        WriteIntTag(7, ReadRecordMark);
        WriteIntTag(CommandTag, ReadRecord);
        break;
    }
}

// Turns each link notice into one finished command and issues the next from the handler, so
// exactly one command is in flight; loop must be set before the first notice, since the last one
// quits it.
class Runner : public QObject
{
public:
    int total = 0;
    int done = 0;
    int failed = 0;
    QEventLoop* loop = nullptr;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != LinkNoticeEvent)
            return QObject::event(e);
        // A command whose tag area is not Ok is counted as failed but still as done, so the run
        // always reaches total.
        if (tagStatus(AcquireTagArea()) != LinkStatus::Ok)
            ++failed;
        // done is raised before the test, so commands 0 to total − 1 are issued; with total = 1
        // the first notice ends the loop.
        if (++done < total)
            issue(done);
        else
            loop->quit();
        return true;
    }
};

// Rewrites the hub's config file for the given port and baud, writes 2 to tag 1 and waits for a
// single notice; true only when that notice's status is Ok.
bool connectTo(const QString& configPath, const QByteArray& port, const QByteArray& baud)
{
    QFile f(configPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("<port name=\"" + port + "\" baud=\"" + baud +
            "\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= \"1\" </modbus>\r\n");
    f.close();
    Runner r;
    QEventLoop loop;
    r.total = 1;
    r.loop = &loop;
    BindNotifyWindow(&r);
    WriteIntTag(1, 2);
    loop.exec();
    // Unbound before r, a local, goes out of scope.
    BindNotifyWindow(nullptr);
    return r.failed == 0;
}

// With the default 20000 commands done in 2 s of wall time this prints 10000 commands/s and 100 us
// wall/command.
void measure(const char* name, int commands)
{
    Runner r;
    QEventLoop loop;
    r.total = commands;
    r.loop = &loop;
    BindNotifyWindow(&r);
    QElapsedTimer wall;
    const std::clock_t cpu0 = std::clock();
    wall.start();
    issue(0);
    loop.exec();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    BindNotifyWindow(nullptr);
    std::printf("%-28s %7d commands  %9.0f commands/s  %7.1f us CPU/command  %7.1f us wall/command"
                "  (%d failed)\n",
                name, commands, commands / seconds, cpu * 1e6 / commands, seconds * 1e6 / commands,
                r.failed);
}

// Returns nullptr unless the simulator prints "ready on " within a 10 s wait for output; the text
// after those nine characters becomes the "address" property, used as the port name. The caller
// owns the process and ends it with stop.
QProcess* startSim(const QStringList& where)
{
    auto* sim = new QProcess;
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(SimBinary,
               where + QStringList{QStringLiteral("--address"), QStringLiteral("1"), PlantImage});
    QByteArray out;
    // Test-side start-up of a helper process: block until its ready line.
    while (!out.contains('\n') && sim->waitForReadyRead(10000))
        out += sim->readAllStandardOutput();
    const qsizetype at = out.indexOf("ready on ");
    if (at < 0) {
        delete sim;
        return nullptr;
    }
    sim->setProperty("address", out.mid(at + 9).trimmed());
    return sim;
}

// Accepts nullptr, so a failed startSim needs no check.
void stop(QProcess* p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished(5000);
    delete p;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least 10 commands; e.g. an argument of 3 gives 10. TCP runs a quarter and RTU a twentieth
    // of n, each also at least 10.
    const int n = argc > 1 ? qMax(10, atoi(argv[1])) : 20000;
    QTemporaryDir dir;
    const QString config = dir.filePath("tavin.xml");
    TagHub& hub = TagHub::instance();
    hub.setConfigPath(config);

    if (connectTo(config, "DEMO", "19200"))
        measure("DEMO (in process)", n);
    else
        std::printf("DEMO: connect failed\n");

    if (!QFile::exists(SimBinary)) {
        std::printf("lvu-sim not built: wire figures skipped\n");
        return 0;
    }
    // Port 0 lets the system choose a free port; the simulator's ready line reports the address it
    // listens on.
    QProcess* tcp = startSim({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
    if (tcp && connectTo(config, tcp->property("address").toByteArray(), "19200"))
        measure("lvu-sim, TCP loopback", qMax(10, n / 4));
    else
        std::printf("TCP: lvu-sim did not start or connect failed\n");
    // The hub is reset and pointed at the config file again before the RTU run.
    hub.reset();
    hub.setConfigPath(config);
    stop(tcp);

    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        std::printf("socat not installed: RTU figures skipped\n");
        return 0;
    }
    // socat joins two ptys linked under these names: the simulator serves on b, the hub opens a.
    const QString a = dir.filePath("pty-a"), b = dir.filePath("pty-b");
    QProcess socat;
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                          QStringLiteral("pty,raw,echo=0,link=") + b});
    QElapsedTimer wait;
    wait.start();
    // Waits up to 10 s for both links to appear; the 20 ms wait serves as a sleep between checks.
    while (!(QFile::exists(a) && QFile::exists(b)) && wait.elapsed() < 10000)
        socat.waitForFinished(20); // returns early only if socat fails
    QProcess* rtu = startSim(
        {QStringLiteral("--serial"), b, QStringLiteral("--baud"), QStringLiteral("115200")});
    if (rtu && connectTo(config, a.toLocal8Bit(), "115200"))
        measure("lvu-sim, RTU pty 115200", qMax(10, n / 20));
    else
        std::printf("RTU: lvu-sim did not start or connect failed\n");
    // The hub is reset before the simulator and socat are stopped.
    hub.reset();
    stop(rtu);
    socat.kill();
    socat.waitForFinished(5000);
    return 0;
}
