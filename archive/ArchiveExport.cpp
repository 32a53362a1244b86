#include "archive/ArchiveExport.h"

#include "archive/UnitConfig.h"
#include "files/TableFile.h"
#include "link/LvuCore.h"

#include <QSaveFile>
#include <algorithm>

bool ArchiveExport::decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
                           int languageFlag, LogTable& trips, LogTable& faults)
{
    trips.setRows({});
    faults.setRows({});
    trips.setHeader(Reccord::tripHeader(languageFlag));
    faults.setHeader(Reccord::faultHeader(languageFlag));
    // A core of its own decodes, so the main window's store and tables stay untouched.
    LvuCore decoder;
    decoder.LanguageFlag = int8_t(languageFlag);
    UnitConfig::toStore(unit.config, decoder.Store);
    decoder.Store.TripRow = 1;
    decoder.Store.FaultRow = 1;
    const QString before = archive.error();
    const auto tripRecords = archive.records(unit.id, Archive::TripLog, fromKey, toKey);
    const auto faultRecords = archive.records(unit.id, Archive::FaultLog, fromKey, toKey);
    if (archive.error() != before || !archive.isOpen())
        return false;
    for (const ArchivedRecord& r : tripRecords) {
        if (r.raw.size() != 12)
            continue;
        TripRecord t;
        std::copy_n(r.raw.constData(), 12, reinterpret_cast<char*>(t.bytes.data()));
        decoder.Tables.DecodeTrip(t);
    }
    for (const ArchivedRecord& r : faultRecords) {
        if (r.raw.size() != 18)
            continue;
        FaultRecord f;
        std::copy_n(r.raw.constData(), 18, reinterpret_cast<char*>(f.bytes.data()));
        decoder.Tables.DecodeFault(f);
    }
    auto take = [](const LogTable& from, int nextRow, LogTable& to) {
        const auto& all = from.rows();
        const qsizetype n = std::clamp<qsizetype>(nextRow - 1, 0, qsizetype(all.size()));
        to.setRows(std::vector<LogTable::Row>(all.begin(), all.begin() + n));
    };
    take(decoder.TripTable, decoder.Store.TripRow, trips);
    take(decoder.FaultTable, decoder.Store.FaultRow, faults);
    return true;
}

bool ArchiveExport::write(const LogTable& table, const QString& path, QString* error)
{
    if (!table.rows().empty())
        return WriteTableFile(table, path, error);
    QSaveFile f(path); // no record: an empty file, so that the caller finds what it asked for
    if (!f.open(QIODevice::WriteOnly) || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QDateTime ArchiveExport::parseTime(const QString& text, bool endOfDay)
{
    const QString t = text.trimmed();
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return {};
        return QDateTime(d, endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
    }
    return QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}
