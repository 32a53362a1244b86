// Table files: one line per grid row below the header, "date;time;text", Windows-1251, CR LF
// after every line. Written through a temporary file that replaces the old one only when
// complete.
#pragma once

#include "log/LogTable.h"

#include <QString>
#include <span>

class QSaveFile;

// Rows 1 to the last of the table. A table with only its header row writes nothing and
// returns true. On failure returns false with the reason in *error; an existing file is
// left as it was.
bool WriteTableFile(const LogTable& table, const QString& path, QString* error = nullptr);
// The lines of the rows, written into a file opened with SaveFile::open (nothing is
// committed). On failure returns false with the system's reason in *reason; the file is
// discarded.
bool WriteTableRows(std::span<const LogTable::Row> rows, QSaveFile& file, QString* reason);
// Replaces the rows of the table with the file's lines (both grids of a kind share the
// table). On failure returns false with the reason in *error and leaves the table as it was.
bool ReadTableFile(LogTable& table, const QString& path, QString* error = nullptr);
