// A unit's archived records as table rows and export files: decoded with the configuration
// they were read with, in either language.
//
// An export reads the archive row by row and writes each row as it is read: memory does not
// grow with the number of records. Its formats:
// - table: the program's table files ("date;time;text", Windows-1251, CR LF), one log each;
// - csv: UTF-8, a header row "unit,log,time,kind,block,signal,text", fields quoted as
//   RFC 4180 says (and also one holding ";", which some spreadsheets split on), CR LF after
//   every row;
// - jsonl: one JSON object per line (LF) with the same fields, numbers as numbers and null
//   for an empty field.
// In csv and jsonl, time is the record's own time as ISO 8601 (2014-05-10T08:06:43, the
// unit's local time, no zone), empty or null for a date that cannot be (31.02, 00.00.2000);
// log is "trips" or "faults"; kind RUN or STOP for a trip; block the block number; signal
// the signal number of a trip; text what the table's text column holds. A trip of a block
// the configuration does not hold has no row in any format, as in the tables.
#pragma once

#include "archive/Archive.h"
#include "files/TableFile.h"
#include "unit/RecordText.h"
#include "unit/UnitMap.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace ArchiveExport
{
enum class Format { Table, Csv, Jsonl };
// "table", "csv", "jsonl"; none for anything else.
std::optional<Format> formatNamed(QStringView name);
// What a file of the format is usually called: ".csv" (table files too), ".jsonl".
QString fileSuffix(Format format);

// The unit's trips and faults with eventKey within [fromKey, toKey], in time order, as the
// data rows of the two tables (headers in the language; no blank rows). False when the
// archive cannot be read (the tables are then empty).
bool decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
            int languageFlag, LogTable& trips, LogTable& faults);

// One file of an export and the records it takes: one log (UnitMap::TripLog or FaultLog), or
// Archive::AllLogs for both merged in time order (csv and jsonl only: a table file holds one
// log).
struct Output {
    QString path;
    int log = Archive::AllLogs;
};
// Why an export was not written whole.
struct Failure {
    bool archive = false; // the archive could not be read, rather than an output written
    QString path;         // the output that failed (empty when the archive did)
    QString reason;       // the system's or the archive's reason
    QStringList changed;  // outputs that took new contents all the same
};
// Writes the unit's records within [fromKey, toKey] to the outputs in the format, texts in
// the language; each output is read from the archive and written row by row. All outputs or
// none, as far as they allow, as WriteTableFiles does: every output is opened first; regular
// files are written to temporary files first, then the outputs written in place (a device, a
// FIFO, a standard stream), and the temporary files replace the old files last. On failure
// returns false with *failure filled: regular files not yet replaced keep their old contents.
bool write(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
           int languageFlag, Format format, std::span<const Output> outputs, Failure* failure);

// One record as the formats write it: the table's cells (date, time, text; the RUN/STOP mark
// of a trip), its own time bytes, its block and (trips) its signal.
struct Row {
    int log = UnitMap::TripLog;
    RecordText::TripRow cells;
    std::array<uint8_t, 6> time{};
    int block = 0;
    int signal = 0;
};
// Decodes a record, its bytes as the unit sent them, with a block table; nothing for a record
// that has no row in any format (a trip of a block the table does not hold, or bytes of the
// wrong size).
std::optional<Row> decodeRecord(int log, QByteArrayView raw, const LogStore& blocks,
                                int languageFlag);
// The header row of csv, CR LF included.
QByteArray csvHeader();
// A record as a row of the format, appended to out: table as a table file's line
// (Windows-1251, CR LF), csv and jsonl with the unit's id as text (empty: not known, an empty
// field or null).
void appendRow(QByteArray& out, Format format, const Row& row, QByteArrayView unit);
// A record as one line of a stream that carries both logs, in UTF-8: csv and jsonl as
// appendRow; table as "date;time;log;text" ended by LF, every control character a blank.
void appendStreamLine(QByteArray& out, Format format, const Row& row, QByteArrayView unit);

// Text helpers of the formats, for the tools' own lists.
// A CSV field as RFC 4180 quotes it (a field with ", ",", ";", CR or LF is quoted, its
// quotes doubled), appended to out in UTF-8.
void appendCsvField(QByteArray& out, QStringView field);
// A JSON string (quoted, escaped), appended to out in UTF-8.
void appendJsonString(QByteArray& out, QStringView text);

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; an invalid QDateTime otherwise. A date alone is
// its first second, or its last one when endOfDay.
QDateTime parseTime(const QString& text, bool endOfDay);
} // namespace ArchiveExport
