// A unit's archived records as table rows: decoded with the configuration they were read
// with, in either language, and written as table files.
#pragma once

#include "archive/Archive.h"
#include "files/TableFile.h"

#include <QString>

namespace ArchiveExport
{
// The unit's trips and faults with eventKey within [fromKey, toKey], in time order, as the
// data rows of the two tables (headers in the language; no blank rows). False when the
// archive cannot be read (the tables are then empty).
bool decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
            int languageFlag, LogTable& trips, LogTable& faults);
// The data rows of a table as a table file; a table without rows gives an empty file. On
// failure returns false with the system's reason in *error (an old file is left as it was).
bool write(const LogTable& table, const QString& path, QString* error);
// Both tables as table files, both or neither as far as the outputs allow (WriteTableFiles).
bool write(const LogTable& trips, const QString& tripsPath, const LogTable& faults,
           const QString& faultsPath, TableFilesFailure* failure);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; an invalid QDateTime otherwise. A date alone is
// its first second, or its last one when endOfDay.
QDateTime parseTime(const QString& text, bool endOfDay);
} // namespace ArchiveExport
