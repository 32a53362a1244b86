// A whole download over Modbus RTU against lvu-sim pacing its replies like a real serial line
// (11 bits a character, the 3.5-character silences), compared with the pure line time of the
// same requests: the physical limit of the line. The link's own cost is the difference.
//
//   bench_linetime [IMAGE] [BAUD...]     (default sim/images/full.json at 19200 and 115200)
//
// Needs socat (a pty pair stands for the cable).
#include "bench/BenchRig.h"
#include "files/ConfigFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Waits in the event loop (never blocking it) until the test holds or the time is up.
template <typename Test>
bool waitFor(Test test, int ms)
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString image = QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json");
    if (!args.isEmpty() && args.first().endsWith(QLatin1String(".json")))
        image = args.takeFirst();
    QList<int> bauds;
    for (const QString& a : args)
        bauds << a.toInt();
    if (bauds.isEmpty())
        bauds = {19200, 115200};

    std::printf("image %s\n", qPrintable(QFileInfo(image).fileName()));
    for (const int baud : bauds) {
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

        const Result r = runOnce(config, image);
        sim.terminate();
        sim.waitForFinished(10000);
        cable.terminate();
        cable.waitForFinished(5000);
        static const QRegularExpression line(
            QStringLiteral("line time: (\\d+) requests, ([0-9.]+) ms"));
        const auto m = line.match(QString::fromLocal8Bit(sim.readAllStandardOutput()));
        if (!r.ok || !m.hasMatch()) {
            std::printf("%6d baud  the download failed\n", baud);
            continue;
        }
        const double lineMs = m.captured(2).toDouble();
        std::printf("%6d baud  %llu commands (%s requests on the line)  download %.1f s  "
                    "line time %.1f s  ratio %.3f  (%.0f us a command above the line)\n",
                    baud, static_cast<unsigned long long>(r.commands), qPrintable(m.captured(1)),
                    r.wallMs / 1000, lineMs / 1000, r.wallMs / lineMs,
                    (r.wallMs - lineMs) * 1000 / double(r.commands));
    }
    return 0;
}
