// A whole download of a full unit (sim/images/full.json: 111 entries, 1600 trips, 520 faults)
// through the built-in DEMO unit and through lvu-sim on TCP loopback. Prints the number of
// commands the sequence implies for the image and the number it made, the wall time, the CPU
// time per command and the peak memory. The trip filler runs at interval 0 here, so the time
// is the link's, not the 30 ms pace of the tables.
//
//   bench_download [IMAGE] [RUNS]     (default full.json, 3 runs per transport)
#include "bench/BenchRig.h"
#include "files/ConfigFile.h"
#include "link/Download.h"
#include "link/LvuCore.h"
#include "sim/UnitImage.h"
#include "taghub/TagHub.h"
#include "unit/UnitText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace
{

// Commands of one text: a set-address and a read per chunk (9 bytes, then 10 per chunk).
long textCommands(qsizetype bytes)
{
    const long length = long(std::min<qsizetype>(bytes, 99)); // cut at 99
    return 2 * (1 + (length > 9 ? (length - 9 + 10 - 1) / 10 : 0));
}

// What the sequence costs for an image, step by step.
long impliedCommands(const UnitImage& img)
{
    long n = 2; // set 2048, read the directory
    for (const ImageBlock& b : img.blocks) {
        n += 4; // slot: set, read; descriptor: set, read
        n += textCommands(b.nameBytes().size());
        n += 2; // set D + 6, read the counts
        for (const QString& in : b.inputs)
            n += textCommands(toUnit(in).size()) + 2; // then the next address or Nout
        for (qsizetype k = 0; k < b.outputs.size(); ++k)
            n += textCommands(toUnit(b.outputs[k]).size()) + (k + 1 < b.outputs.size() ? 2 : 0);
    }
    // Each log: its count, its records (record 0 of an empty log), and its count again after
    // every Download::BatchRecords records and after the last.
    for (const int records :
         {std::min(img.reportedTripCount(), 1600), std::min(img.reportedFaultCount(), 520)}) {
        const long batch = long(Download::BatchRecords);
        n += 1 + std::max(1, records) + (records + batch - 1) / batch;
    }
    n += 2; // since-reset counts
    return n;
}

void report(const char* transport, const QList<Result>& runs, long implied)
{
    QList<double> walls;
    double cpu = 0;
    quint64 commands = 0;
    for (const Result& r : runs) {
        if (!r.ok) {
            std::printf("%-8s a download failed\n", transport);
            return;
        }
        walls << r.wallMs;
        cpu += r.cpuMs;
        commands = r.commands;
    }
    std::sort(walls.begin(), walls.end());
    const double median = walls[walls.size() / 2];
    std::printf("%-8s commands %llu (implied %ld)  wall median %.0f ms (min %.0f, max %.0f)  "
                "%.1f us/command  CPU %.1f us/command\n",
                transport, static_cast<unsigned long long>(commands), implied, median,
                walls.first(), walls.last(), median * 1000 / double(commands),
                cpu * 1000 / double(commands) / double(runs.size()));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString image =
        args.size() > 1 ? args[1] : QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json");
    const int runs = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;

    QString error;
    const auto img = UnitImage::load(image, &error);
    if (!img) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const long implied = impliedCommands(*img);
    std::printf("image %s: %lld blocks, %d trips, %d faults\n", qPrintable(image),
                static_cast<long long>(img->blocks.size()), img->reportedTripCount(),
                img->reportedFaultCount());

    QTemporaryDir dir;
    auto config = [&](const QByteArray& port) {
        LinkSettings s = LinkSettings::defaults();
        s.PortName = port;
        s.UseFtdi = 0;
        const QString path = dir.filePath(
            QStringLiteral("tavin-%1.xml").arg(QString::fromLatin1(port).replace(u':', u'_')));
        WriteConfigFile(s, path);
        return path;
    };

    QList<Result> demo;
    const QString demoConfig = config("DEMO");
    for (int i = 0; i < runs; ++i)
        demo << runOnce(demoConfig, image);
    report("DEMO", demo, implied);

    QProcess sim;
    const QString where =
        startSim(sim, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), image});
    if (where.isEmpty()) {
        std::printf("TCP      lvu-sim not available\n");
    } else {
        QList<Result> tcp;
        const QString tcpConfig = config(where.toLatin1());
        for (int i = 0; i < runs; ++i)
            tcp << runOnce(tcpConfig, image);
        report("TCP", tcp, implied);
        sim.terminate();
        sim.waitForFinished(5000);
    }
    std::printf("peak memory %ld KiB\n", peakKiB());
    return 0;
}
