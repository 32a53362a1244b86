// Table files: one line per grid row below the header, "date;time;text", Windows-1251, CR LF
// after every line. Written through a temporary file that replaces the old one only when
// complete (an existing device or FIFO is written in place, see OutputFile); only regular
// files are read.
#pragma once

#include "log/LogTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <span>
#include <vector>

class OutputFile;
class QSaveFile;

// Rows 1 to the last of the table. A table with only its header row writes nothing and
// returns true. On failure returns false with the reason in *error; an existing file is
// left as it was.
bool WriteTableFile(const LogTable& table, const QString& path, QString* error = nullptr);
// One line of a table file appended to out: "date;time;text" in Windows-1251, CR LF after
// it; a control character in the texts (a NUL, a line end from the unit) becomes a blank.
// What every table file writes per row, also an export that writes row by row.
void AppendTableLine(QByteArray& out, QStringView date, QStringView time, QStringView text);
// The lines of the rows, written into an opened output (nothing is committed). On failure
// returns false with the system's reason in *reason.
bool WriteTableRows(std::span<const LogTable::Row> rows, OutputFile& file, QString* reason);
// The same into a file opened with SaveFile::open; on failure the file is discarded.
bool WriteTableRows(std::span<const LogTable::Row> rows, QSaveFile& file, QString* reason);

// One table file of several written together.
struct TableOutput {
    std::span<const LogTable::Row> rows; // data rows; none gives an empty file
    QString path;
};
// Why table files written together were not all written.
struct TableFilesFailure {
    QString path;        // the output that failed
    QString reason;      // the system's reason
    QStringList changed; // outputs that took their new contents all the same
};
// Writes each table to its file, all or none as far as the outputs allow. Every output is
// opened first; then the rows go to the temporary files of regular files, which are synced;
// then to the outputs written in place (a device, a FIFO, a standard stream: what they get
// cannot be taken back, so they come only once every temporary file is complete); the
// temporary files replace the old files last. On failure returns false with *failure filled:
// regular files not yet replaced keep their old contents, and failure->changed names the
// outputs that took their new contents before the failure (none unless an output in place
// was written or a rename had been done).
bool WriteTableFiles(std::span<const TableOutput> outputs, TableFilesFailure* failure);
// Replaces the rows of the table with the file's lines (both grids of a kind share the
// table). On failure returns false with the reason in *error and leaves the table as it was.
// Only a regular file is read: a FIFO or a device is a file that cannot be read (it is
// opened without waiting and never read from).
// The same as ApplyTableFile (table, ParseTableFile (path), error).
bool ReadTableFile(LogTable& table, const QString& path, QString* error = nullptr);

// A table file read but not yet given to a table: the rows of its lines, or why it cannot be
// loaded. Column 3 of a line without "." is left to the table (markKept).
struct TableFileContent {
    bool ok = false;
    QString error;
    std::vector<LogTable::Row> rows;
    std::vector<bool> markKept; // per row: column 3 keeps what the table's row held
};
// The reading half of ReadTableFile. It touches no table, so a huge file can be read in
// another thread while the window goes on; the result is then handed to the table.
TableFileContent ParseTableFile(const QString& path);
// The other half, in the table's thread: the rows replace the table's.
bool ApplyTableFile(LogTable& table, TableFileContent&& content, QString* error = nullptr);
