#include "archive/ArchiveExport.h"

#include "archive/UnitConfig.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "unit/RecordText.h"

#include <algorithm>
#include <memory>
#include <tuple>

static_assert(std::tuple_size_v<decltype(TripRecord::bytes)> == UnitMap::Trips.bytes());
static_assert(std::tuple_size_v<decltype(FaultRecord::bytes)> == UnitMap::Faults.bytes());

bool ArchiveExport::decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
                           int languageFlag, LogTable& trips, LogTable& faults)
{
    trips.setRows({});
    faults.setRows({});
    trips.setHeader(RecordText::tripHeader(languageFlag));
    faults.setHeader(RecordText::faultHeader(languageFlag));
    // The unit's own block table decodes, so the main window's store stays untouched.
    const auto blocks = std::make_unique<LogStore>();
    UnitConfig::toStore(unit.config, *blocks);
    const QString before = archive.error();
    const auto tripRecords = archive.records(unit.id, UnitMap::TripLog, fromKey, toKey);
    const auto faultRecords = archive.records(unit.id, UnitMap::FaultLog, fromKey, toKey);
    if (archive.error() != before || !archive.isOpen())
        return false;
    std::vector<LogTable::Row> tripRows;
    tripRows.reserve(tripRecords.size());
    for (const ArchivedRecord& r : tripRecords) {
        if (r.raw.size() != UnitMap::Trips.bytes())
            continue;
        TripRecord t;
        std::copy_n(r.raw.constData(), UnitMap::Trips.bytes(),
                    reinterpret_cast<char*>(t.bytes.data()));
        if (const auto cells = RecordText::decodeTrip(t, *blocks, languageFlag))
            tripRows.push_back({(*cells)[0], (*cells)[1], (*cells)[2], (*cells)[3]});
    }
    std::vector<LogTable::Row> faultRows;
    faultRows.reserve(faultRecords.size());
    for (const ArchivedRecord& r : faultRecords) {
        if (r.raw.size() != UnitMap::Faults.bytes())
            continue;
        FaultRecord f;
        std::copy_n(r.raw.constData(), UnitMap::Faults.bytes(),
                    reinterpret_cast<char*>(f.bytes.data()));
        const RecordText::FaultRow cells = RecordText::decodeFault(f, *blocks, languageFlag);
        faultRows.push_back({cells[0], cells[1], cells[2], QString()});
    }
    trips.setRows(std::move(tripRows));
    faults.setRows(std::move(faultRows));
    return true;
}

bool ArchiveExport::write(const LogTable& table, const QString& path, QString* error)
{
    const TableOutput output{table.rows(), path};
    TableFilesFailure failure;
    if (WriteTableFiles({&output, 1}, &failure))
        return true;
    if (error)
        *error = failure.reason;
    return false;
}

bool ArchiveExport::write(const LogTable& trips, const QString& tripsPath, const LogTable& faults,
                          const QString& faultsPath, TableFilesFailure* failure)
{
    const TableOutput outputs[] = {{trips.rows(), tripsPath}, {faults.rows(), faultsPath}};
    return WriteTableFiles(outputs, failure);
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
