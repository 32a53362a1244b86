// Exports of a large archive: an SQLite archive with RECORDS records of one unit (default
// 1,000,000: three trips to a fault, spread over 2024, the block table of
// sim/images/full.json) exported by lvu-archive in each format, each export in a process of
// its own: its wall time, its peak memory (ru_maxrss of that process) and the size of what it
// wrote. A last row decodes the same records into the two tables in memory and writes them,
// as the archive window shows them (the exports did the same before they streamed). Then
// the care of the archive: backup (a copy), check of the copy, purge of half of the copy.
//
//   bench_export [RECORDS [ARCHIVE]]   ARCHIVE: kept there, and used as it is when it exists
//   bench_export tables ARCHIVE TRIPS FAULTS    (the last row's process)
#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "archive/UnitConfig.h"
#include "bench/BenchImage.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
const QString Tool = QStringLiteral(LVU_BINARY_DIR "/lvu-archive");

// The records of the image again and again, their times moved to one every few seconds of
// 2024: three trips, then a fault.
bool fill(Archive& a, const UnitImage& img, const QByteArray& config, long total)
{
    const qint64 unit = a.registerUnit(config, 0);
    if (unit < 0)
        return false;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    const qint64 step = std::max<qint64>(1, 366LL * 86400 / std::max<long>(1, total));
    std::vector<ArchivedRecord> batch;
    for (long i = 0; i < total;) {
        batch.clear();
        for (; i < total && batch.size() < 20000; ++i) {
            const QDateTime when = start.addSecs(i * step);
            const bool trip = i % 4 != 3;
            QByteArray raw = trip ? UnitImage::tripBytes(img.trips[int(i % img.trips.size())])
                                  : UnitImage::faultBytes(img.faults[int(i % img.faults.size())]);
            const int at = trip ? 6 : 12; // the six time bytes
            raw[at + Second] = char(when.time().second());
            raw[at + Minute] = char(when.time().minute());
            raw[at + Hour] = char(when.time().hour());
            raw[at + Day] = char(when.date().day());
            raw[at + Month] = char(when.date().month());
            raw[at + Year] = char(when.date().year() - 2000);
            ArchivedRecord r;
            r.log = trip ? UnitMap::TripLog : UnitMap::FaultLog;
            r.eventKey = Archive::eventKey(reinterpret_cast<const uint8_t*>(raw.constData() + at));
            r.raw = std::move(raw);
            r.occurrence = int(i / 4 + 1); // every record differs from the others
            r.position = int(i % 1600);
            r.readAt = when.toSecsSinceEpoch();
            batch.push_back(std::move(r));
        }
        if (!a.addRecords(unit, batch, 0))
            return false;
    }
    return true;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

// A program in a process of its own; its own peak memory, from wait4.
Run run(const QString& program, const QStringList& args)
{
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    Run r;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return r;
}

// What the exports did before they streamed: every row decoded into the two tables, then
// both written.
int tables(const QString& path, const QString& trips, const QString& faults)
{
    Archive a(ArchiveLocation::parse(path));
    if (!a.open())
        return 2;
    const QList<ArchiveUnit> units = a.units();
    if (units.isEmpty())
        return 3;
    LogTable t, f;
    if (!ArchiveExport::decode(a, units[0], 0, 99999999999999, 1, t, f))
        return 2;
    const TableOutput outputs[] = {{t.rows(), trips}, {f.rows(), faults}};
    return WriteTableFiles(outputs, nullptr) ? 0 : 4;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("tables"))
        return tables(args[1], args[2], args[3]);
    const long total = args.isEmpty() ? 1000000 : args[0].toLong();
    if (!QFileInfo::exists(Tool)) {
        std::fprintf(stderr, "%s is not built\n", qPrintable(Tool));
        return 1;
    }
    QString error;
    const auto img =
        UnitImage::load(QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json"), &error);
    if (!img) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto store = std::make_unique<LogStore>();
    const QByteArray config = UnitConfig::fromStore(*store, fillBlocks(*store, *img));

    QTemporaryDir dir;
    const QString path = args.size() >= 2 ? args[1] : dir.filePath(QStringLiteral("export.sqlite"));
    if (QFileInfo::exists(path)) {
        std::printf("archive %s as it is\n", qPrintable(path));
    } else {
        Archive a(ArchiveLocation::parse(path));
        QElapsedTimer t;
        t.start();
        if (!a.open() || !fill(a, *img, config, total)) {
            std::fprintf(stderr, "%s\n", qPrintable(a.error()));
            return 1;
        }
        std::printf("archive of %ld records (one unit, 3 trips to a fault) filled in %.1f s\n",
                    total, double(t.elapsed()) / 1000);
    }

    struct Case {
        const char* name;
        QStringList args; // after "export --unit 1"; %1 the folder
        bool self = false;
    };
    const QString d = dir.path();
    const std::vector<Case> cases{
        {"table, --trips and --faults", {"--trips", d + "/t.csv", "--faults", d + "/f.csv"}},
        {"csv, --output (merged)", {"--format", "csv", "--output", d + "/all.csv"}},
        {"jsonl, --output (merged)", {"--format", "jsonl", "--output", d + "/all.jsonl"}},
        {"csv, --trips alone", {"--format", "csv", "--trips", d + "/trips.csv"}},
        {"tables in memory (window)", {"tables", path, d + "/mt.csv", d + "/mf.csv"}, true},
    };
    std::printf("%-30s %10s %12s %12s\n", "export", "wall", "peak memory", "written");
    for (const Case& c : cases) {
        const QStringList before = QDir(d).entryList(QDir::Files);
        const Run r = c.self ? run(QCoreApplication::applicationFilePath(), c.args)
                             : run(Tool, QStringList{"--archive", path, "--lang", "en", "export",
                                                     "--unit", "1"} +
                                             c.args);
        qint64 written = 0;
        for (const QString& f : QDir(d).entryList(QDir::Files))
            if (!before.contains(f))
                written += QFileInfo(d + u'/' + f).size();
        if (!r.ok) {
            std::printf("%-30s failed\n", c.name);
            continue;
        }
        std::printf("%-30s %8.2f s %8.1f MiB %9.1f MB\n", c.name, r.seconds, r.peakMiB,
                    double(written) / 1e6);
        for (const QString& f : QDir(d).entryList(QDir::Files))
            if (!before.contains(f))
                QFile::remove(d + u'/' + f);
    }

    // The care of the archive: a copy taken with backup, its check, and a purge of the
    // first half of the year from the copy (the archive itself stays as it is).
    const QString copy = d + QStringLiteral("/copy.sqlite");
    const struct {
        const char* name;
        QStringList args;
    } care[] = {
        {"backup", {"--archive", path, "backup", copy}},
        {"check (of the copy)", {"--archive", copy, "check"}},
        {"purge --before 2024-07-01",
         {"--archive", copy, "purge", "--before", "2024-07-01", "--yes"}},
    };
    std::printf("\n%-30s %10s %12s %12s\n", "care", "wall", "peak memory", "file");
    for (const auto& c : care) {
        const Run r = run(Tool, QStringList{"--lang", "en"} + c.args);
        if (!r.ok) {
            std::printf("%-30s failed\n", c.name);
            continue;
        }
        std::printf("%-30s %8.2f s %8.1f MiB %9.1f MB\n", c.name, r.seconds, r.peakMiB,
                    double(QFileInfo(copy).size()) / 1e6);
    }
    return 0;
}
