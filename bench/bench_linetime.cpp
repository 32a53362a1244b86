// A whole download over Modbus RTU against lvu-sim pacing its replies like a real serial line
// (11 bits a character, the 3.5-character silences), compared with the pure line time of the
// same requests: the physical limit of the line. The link's own cost is the difference.
// Each speed runs twice: with exact reads (one request a command) and with read-ahead (the
// link's default, larger reads answering later commands); --exact or --read-ahead runs one.
//
//   bench_linetime [--keep-awake] [--exact | --read-ahead] [IMAGE] [BAUD...]
//                                   (default sim/images/full.json at 19200 and 115200)
//
// --keep-awake runs a spinning thread of the lowest scheduling class on every CPU while it
// measures. It takes no time from the link, the simulator or socat; it only keeps idle CPUs
// from sleeping, which on a virtual machine can cost milliseconds a wake-up (the hypervisor
// deschedules an idle virtual CPU) and would be counted against the link.
//
// Needs socat (a pty pair stands for the cable).
#include "bench/BenchRig.h"
#include "files/ConfigFile.h"

#include <QDir>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{

// Waits in the event loop (never blocking it) until the test holds or the time is up.
template <typename Test> bool waitFor(Test test, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (test() || clock.elapsed() > ms)
            loop.quit();
    });
    tick.start(20);
    loop.exec();
    return test();
}

// The cable's own share: the median time a 15-byte frame takes from one end of the pty pair
// to the other (socat copies it across), in microseconds. Each request and each reply cross
// it. A real cable adds none; a USB adapter adds its own.
double cableTransitUs(const QString& from, const QString& to)
{
    QSerialPort a(from), b(to);
    if (!a.open(QIODevice::ReadWrite) || !b.open(QIODevice::ReadWrite))
        return -1;
    QElapsedTimer clock;
    clock.start();
    QList<qint64> spans;
    const QByteArray reply(15, '\x5A');
    for (int i = 0; i < 200; ++i) {
        qint64 got = 0;
        const qint64 sent = clock.nsecsElapsed();
        a.write(reply);
        a.flush();
        QEventLoop loop;
        const auto c = QObject::connect(&b, &QSerialPort::readyRead, &loop, [&] {
            got += b.readAll().size();
            if (got >= reply.size())
                loop.quit();
        });
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        spans << clock.nsecsElapsed() - sent;
    }
    std::sort(spans.begin(), spans.end());
    return double(spans.at(spans.size() / 2)) / 1000.0;
}

// Spinning threads that only run when nothing else wants a CPU.
class KeepAwake
{
public:
    KeepAwake()
    {
        for (int i = 0; i < std::max(1, QThread::idealThreadCount()); ++i)
            m_threads.emplace_back([this] {
#ifdef Q_OS_LINUX
                const sched_param idle = {};
                pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~KeepAwake()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::unique_ptr<KeepAwake> awake;
    if (args.removeAll(QStringLiteral("--keep-awake")) > 0)
        awake = std::make_unique<KeepAwake>();
    const bool exactOnly = args.removeAll(QStringLiteral("--exact")) > 0;
    const bool aheadOnly = args.removeAll(QStringLiteral("--read-ahead")) > 0;
    QList<bool> modes; // read-ahead off, on
    if (!aheadOnly)
        modes << false;
    if (!exactOnly)
        modes << true;
    QString image = QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json");
    if (!args.isEmpty() && args.first().endsWith(QLatin1String(".json")))
        image = args.takeFirst();
    QList<int> bauds;
    for (const QString& a : args)
        bauds << a.toInt();
    if (bauds.isEmpty())
        bauds = {19200, 115200};

    std::printf("image %s%s\n", qPrintable(QFileInfo(image).fileName()),
                awake ? "  (idle CPUs kept awake)" : "");
    std::fflush(stdout);
    struct Seen {
        double wallMs = 0, lineMs = 0;
        quint64 requests = 0;
    };
    for (const int baud : bauds) {
        std::optional<Seen> exact;
        for (const bool readAhead : modes) {
            const char* mode = readAhead ? "read-ahead " : "exact reads";
            QTemporaryDir dir;
            const QString unitEnd = dir.filePath(QStringLiteral("unit"));
            const QString ourEnd = dir.filePath(QStringLiteral("ours"));
            QProcess cable;
            cable.start(QStringLiteral("socat"),
                        {QStringLiteral("pty,raw,echo=0,link=%1").arg(unitEnd),
                         QStringLiteral("pty,raw,echo=0,link=%1").arg(ourEnd)});
            if (!cable.waitForStarted(5000) ||
                !waitFor([&] { return QFileInfo::exists(unitEnd) && QFileInfo::exists(ourEnd); },
                         5000)) {
                std::printf("%6d baud  socat not available\n", baud);
                continue;
            }
            const double cableUs = cableTransitUs(ourEnd, unitEnd);
            QProcess sim;
            const QString where =
                startSim(sim, {QStringLiteral("--serial"), unitEnd, QStringLiteral("--baud"),
                               QString::number(baud), QStringLiteral("--baud-pace"),
                               QString::number(baud), image});
            if (where.isEmpty()) {
                std::printf("%6d baud  lvu-sim did not start\n", baud);
                continue;
            }
            LinkSettings s = LinkSettings::defaults();
            s.PortName = ourEnd.toLocal8Bit();
            s.Baud = QByteArray::number(baud);
            s.UseFtdi = 0;
            const QString config = dir.filePath(QStringLiteral("tavin.xml"));
            WriteConfigFile(s, config);

            // The full image takes about 19 minutes at 19200 baud: an hour at most.
            const Result r = runOnce(config, image, 3600000, readAhead);
            sim.terminate();
            sim.waitForFinished(10000);
            cable.terminate();
            cable.waitForFinished(5000);
            static const QRegularExpression line(
                QStringLiteral("line time: (\\d+) requests, ([0-9.]+) ms \\(replies sent late by "
                               "([0-9.]+) ms"));
            const auto m = line.match(QString::fromLocal8Bit(sim.readAllStandardOutput()));
            if (!r.ok || !m.hasMatch()) {
                std::printf("%6d baud  the download failed\n", baud);
                continue;
            }
            const double lineMs = m.captured(2).toDouble();
            const double lateMs = m.captured(3).toDouble();
            const double requests = double(r.transactions);
            std::printf(
                "%6d baud  %s  %llu commands, %llu requests (%s on the line)  download "
                "%.2f s  line time %.2f s  ratio %.3f  (%.0f us a request above the line)\n",
                baud, mode, static_cast<unsigned long long>(r.commands),
                static_cast<unsigned long long>(r.transactions), qPrintable(m.captured(1)),
                r.wallMs / 1000, lineMs / 1000, r.wallMs / lineMs,
                (r.wallMs - lineMs) * 1000 / requests);
            // Above the line, the cable's transit of each request and reply and the simulator's
            // own lateness are not the link's: what is left is.
            const double cableMs = 2 * cableUs * requests / 1000.0;
            const double linkMs = r.wallMs - lineMs - cableMs - lateMs;
            std::printf("%6s        of it: cable %.0f us a frame, simulator late %.0f us a reply, "
                        "link %.0f us a request (ratio without cable and simulator %.3f)\n",
                        "", cableUs, lateMs * 1000 / requests, linkMs * 1000 / requests,
                        (lineMs + linkMs) / lineMs);
            if (readAhead && exact)
                std::printf("%6s        against exact reads: %.1f times fewer requests, line time "
                            "%.2f times shorter, download %.2f times faster\n",
                            "", double(exact->requests) / requests, exact->lineMs / lineMs,
                            exact->wallMs / r.wallMs);
            if (!readAhead)
                exact = Seen{r.wallMs, lineMs, r.transactions};
            std::fflush(stdout);
        }
    }
    return 0;
}
