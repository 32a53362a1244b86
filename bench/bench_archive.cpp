// The archive on an SQLite file (or the server of --archive URL): what archiving a full
// download (sim/images/full.json: 1600 trips, 520 faults) costs, first and again (nothing
// new), what one polled record costs, and how fast an archive of RECORDS records (default
// 1,000,000, ten units) answers one unit's month, with its size on disk.
//
//   bench_archive [--archive URL] [RECORDS]
#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "archive/UnitConfig.h"
#include "sim/UnitImage.h"
#include "unit/LogStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{
// The store after a download of an image: its block table and records.
int fillStore(LogStore& store, const UnitImage& img)
{
    // Unlike a download, continuation entries are skipped and left as they are, with e moving past
    // 1 + ContinuationCount entries for each block. The return is capped because the last block's
    // continuations can carry e past the capacity.
    int e = 0;
    for (const ImageBlock& b : img.blocks) {
        if (e >= BlockCapacity)
            break;
        BlockRecord& r = store.Blocks[size_t(e)];
        r.Number = uint8_t(b.number);
        r.Type = uint8_t(b.type);
        r.Name = b.nameBytes();
        e += 1 + ContinuationCount(b.type);
    }
    for (int i = 0; i < std::min<int>(img.trips.size(), TripCapacity); ++i) {
        const QByteArray t = UnitImage::tripBytes(img.trips[i]);
        // Trip records are 12 bytes and fault records 18, and each log is cut to its capacity.
        std::copy_n(t.constData(), 12,
                    reinterpret_cast<char*>(store.Trips[size_t(i)].bytes.data()));
    }
    for (int i = 0; i < std::min<int>(img.faults.size(), FaultCapacity); ++i) {
        const QByteArray f = UnitImage::faultBytes(img.faults[i]);
        std::copy_n(f.constData(), 18,
                    reinterpret_cast<char*>(store.Faults[size_t(i)].bytes.data()));
    }
    store.TripCount = std::min<int>(img.trips.size(), TripCapacity);
    store.FaultCount = std::min<int>(img.faults.size(), FaultCapacity);
    return std::min(e, BlockCapacity);
}

double download(ArchiveRecorder& rec, const LogStore& store, int entries)
{
    QElapsedTimer t;
    t.start();
    // The order follows a download: the configuration, then every trip (log 1), then recordsDue
    // once the trip log is complete, then every fault (log 0). The return is the elapsed time in
    // milliseconds.
    rec.configurationRead(store, entries);
    for (int i = 0; i < store.TripCount; ++i)
        rec.recordRead(store, 1, i, false);
    rec.recordsDue(); // the trip log is complete
    for (int i = 0; i < store.FaultCount; ++i)
        rec.recordRead(store, 0, i, false);
    rec.recordsDue();
    return double(t.nsecsElapsed()) / 1e6;
}

qint64 diskSize(const QString& path)
{
    qint64 n = 0;
    // Counts the SQLite file with its write-ahead log and shared-memory side files; a side file
    // that does not exist adds 0.
    for (const char* suffix : {"", "-wal", "-shm"})
        n += QFileInfo(path + QLatin1String(suffix)).size();
    return n;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString url;
    // --archive is recognised only as the first argument, and a RECORDS value that is not a number
    // reads as 0.
    if (args.size() >= 2 && args[0] == QLatin1String("--archive")) {
        url = args[1];
        args = args.mid(2);
    }
    const long total = args.isEmpty() ? 1000000 : args[0].toLong();
    QTemporaryDir dir;
    const bool sqlite = url.isEmpty();
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    // Without a server URL the archive is a file in a temporary directory, which is removed when
    // dir goes out of scope.
    if (sqlite)
        url = path;

    QString error;
    const auto img =
        UnitImage::load(QStringLiteral(LVU_SOURCE_DIR "/sim/images/full.json"), &error);
    if (!img) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    auto store = std::make_unique<LogStore>();
    const int entries = fillStore(*store, *img);
    const int records = store->TripCount + store->FaultCount;

    {
        QElapsedTimer created;
        created.start();
        {
            // The archive is opened and closed in its own scope, so its creation time is measured
            // alone, before the recorder opens its own connection.
            Archive schema(ArchiveLocation::parse(url)); // what the first use of all costs
            if (!schema.open()) {
                std::fprintf(stderr, "%s\n", qPrintable(schema.error()));
                return 1;
            }
        }
        std::printf("archive created in %.1f ms\n", double(created.nsecsElapsed()) / 1e6);
        ArchiveRecorder rec(ArchiveLocation::parse(url));
        while (rec.probing()) // a server is connected in the background
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The second download meets records that are already stored, so it measures the cost of
        // finding nothing new.
        const double first = download(rec, *store, entries);
        const double again = download(rec, *store, entries);
        // The archive must still be available with nothing left pending, or the timings would not
        // cover every record.
        if (!rec.available() || rec.pending() != 0) {
            std::fprintf(stderr, "archive unavailable: %s\n", qPrintable(rec.lastError()));
            return 1;
        }
        std::printf("full download, %d records: archived in %.1f ms (%.1f us a record); "
                    "again (nothing new) %.1f ms\n",
                    records, first, first * 1000 / records, again);
        // Polled records: one new record at a time, as a poll stores it.
        const int polls = 200;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < polls; ++i) {
            // The last trip slot is rewritten with a different time on each poll. Bytes 6 and 7
            // are seconds and minutes, and byte 11 is the year less 2000, so poll 75 gives 15 s
            // and 1 min in 2030.
            TripRecord& r = store->Trips[size_t(TripCapacity - 1)];
            r.bytes[6] = uint8_t(i % 60);
            r.bytes[7] = uint8_t(i / 60);
            r.bytes[11] = 30;
            rec.recordRead(*store, 1, TripCapacity - 1, true);
        }
        std::printf("a polled record: %.3f ms (mean of %d)\n",
                    double(t.nsecsElapsed()) / 1e6 / polls, polls);
    }

    // A large archive: ten units, each with its records spread evenly over 2024.
    Archive a(ArchiveLocation::parse(sqlite ? dir.filePath(QStringLiteral("large.sqlite")) : url));
    // A SQLite run uses a second file, so the large archive does not contain the download
    // benchmark's unit; a server run fills the same archive.
    if (!a.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(a.error()));
        return 1;
    }
    const int units = 10;
    std::vector<qint64> ids;
    for (int u = 0; u < units; ++u) {
        // A different first block name makes each unit's configuration bytes differ, so the ten
        // register separately.
        store->Blocks[0].Name = "bench unit " + QByteArray::number(u);
        ids.push_back(a.registerUnit(UnitConfig::fromStore(*store, entries), 0));
    }
    QElapsedTimer fill;
    fill.start();
    const long perUnit = total / units;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    const int batch = 20000;
    // Records are spaced evenly over the 366 days of 2024. With 1,000,000 records, each unit gets
    // 100,000, and the step is 31,622,400 / 100,000 = 316 s. The max calls keep the step at least
    // 1 and avoid a division by zero.
    const qint64 step = std::max<qint64>(1, 366LL * 86400 / std::max<long>(1, perUnit));
    for (int u = 0; u < units; ++u) {
        for (long done = 0; done < perUnit;) {
            std::vector<ArchivedRecord> rs;
            for (; done < perUnit && rs.size() < size_t(batch); ++done) {
                const QDateTime when = start.addSecs(done * step);
                // Trip slots are reused in turn with only their time bytes rewritten, and the
                // event key is derived from that rewritten time.
                TripRecord r = store->Trips[size_t(done % TripCapacity)];
                const QDate d = when.date();
                const QTime tm = when.time();
                r.bytes[6] = uint8_t(tm.second());
                r.bytes[7] = uint8_t(tm.minute());
                r.bytes[8] = uint8_t(tm.hour());
                r.bytes[9] = uint8_t(d.day());
                r.bytes[10] = uint8_t(d.month());
                r.bytes[11] = uint8_t(d.year() - 2000);
                ArchivedRecord ar;
                ar.raw = QByteArray(reinterpret_cast<const char*>(r.bytes.data()), 12);
                ar.position = int(done % TripCapacity);
                ar.readAt = when.toSecsSinceEpoch();
                ar.eventKey = Archive::eventKey(r.time());
                rs.push_back(std::move(ar));
            }
            // Records are stored in batches of at most 20,000 for each addRecords call.
            if (!a.addRecords(ids[size_t(u)], rs, 0)) {
                std::fprintf(stderr, "%s\n", qPrintable(a.error()));
                return 1;
            }
        }
    }
    std::printf("archive of %ld records (%d units) filled in %.1f s\n", perUnit * units, units,
                double(fill.elapsed()) / 1000);
    if (sqlite)
        std::printf("size on disk: %.1f MB (%.0f bytes a record)\n",
                    double(diskSize(dir.filePath(QStringLiteral("large.sqlite")))) / 1e6,
                    double(diskSize(dir.filePath(QStringLiteral("large.sqlite")))) /
                        double(perUnit * units));
    // One unit's month, a few times (the first from a cold statement).
    const qint64 from = Archive::eventKey(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    const qint64 to = Archive::eventKey(QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        // Only the trip log is queried, between the event keys of March's first and last second.
        const auto month = a.records(ids[5], UnitMap::TripLog, from, to);
        std::printf("one unit's month: %zu records in %.1f ms\n", month.size(),
                    double(t.nsecsElapsed()) / 1e6);
    }
    return 0;
}
