// A unit's archived records as table rows: decoded with the configuration they were read
// with, in either language, and written as table files.
#pragma once

#include "archive/Archive.h"

#include <QString>

class LogTable;

namespace ArchiveExport
{
// The unit's trips and faults with eventKey within [fromKey, toKey], in time order, as the
// data rows of the two tables (headers in the language; no blank rows). False when the
// archive cannot be read (the tables are then empty).
bool decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
            int languageFlag, LogTable& trips, LogTable& faults);
// The data rows of a table as a table file; a table without rows gives an empty file.
bool write(const LogTable& table, const QString& path, QString* error);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; an invalid QDateTime otherwise. A date alone is
// its first second, or its last one when endOfDay.
QDateTime parseTime(const QString& text, bool endOfDay);
} // namespace ArchiveExport
