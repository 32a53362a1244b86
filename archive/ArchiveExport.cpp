/*
 * Turns archived records into readable rows, either for the two log tables on screen or for files
 * in table, CSV or JSON Lines form. Each record is decoded with the block table of the
 * configuration it was read with, held by a Decoder that owns its own LogStore. Rows come one at a
 * time from Archive::scanRecords. decode() gathers them per log, while write() passes them to a
 * RowWriter that sends them out in chunks, so a file export does not hold the archive in memory.
 * decodeRecord, appendRow, appendStreamLine and the escaping helpers are also called on their own,
 * one row at a time.
 */
#include "archive/ArchiveExport.h"

#include "archive/UnitConfig.h"
#include "files/SaveFile.h"
#include "files/TableFile.h"
#include "log/LogTable.h"
#include "unit/RecordText.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

// decodeRecord copies exactly the log's byte count into these arrays; the asserts make that copy
// fill each array, neither short nor past its end.
static_assert(std::tuple_size_v<decltype(TripRecord::bytes)> == UnitMap::Trips.bytes());
static_assert(std::tuple_size_v<decltype(FaultRecord::bytes)> == UnitMap::Faults.bytes());

namespace
{
using ArchiveExport::Format;

// What a written chunk grows to before it goes to the output.
constexpr qsizetype WriteChunk = qsizetype(1) << 20;

// Decodes records with the block table of the configuration they were read with (its own
// table, so the main window's store stays untouched).
class Decoder
{
public:
    Decoder(const QByteArray& config, int languageFlag)
        : m_blocks(std::make_unique<LogStore>()), m_language(languageFlag)
    {
        // Fills this decoder's own store from the configuration, so records of an old
        // configuration decode with the blocks they were read with.
        UnitConfig::toStore(config, *m_blocks);
    }
    // False for a record that has no row.
    bool decode(const ArchivedRecord& r, ArchiveExport::Row& out) const
    {
        // Empty for a raw record not of its log's size, or a trip that RecordText cannot decode;
        // callers skip such records rather than fail.
        std::optional<ArchiveExport::Row> row =
            ArchiveExport::decodeRecord(r.log, r.raw, *m_blocks, m_language);
        if (!row)
            return false;
        out = std::move(*row);
        return true;
    }

private:
    std::unique_ptr<LogStore> m_blocks;
    int m_language;
};

// The record's time as ISO 8601 ("2014-05-10T08:06:43") into text; false for a date or time
// that cannot be (the text is then untouched).
bool isoTime(const std::array<uint8_t, 6>& t, char (&text)[19])
{
    // The year byte counts from 2000. Validity is checked before any character is written, so an
    // impossible month, day or hour leaves text as it was.
    const int year = 2000 + t[Year];
    if (!QDate::isValid(year, t[Month], t[Day]) || !QTime::isValid(t[Hour], t[Minute], t[Second]))
        return false;
    // Writes digits right to left, padding with zeros: put(14, 7, 2) writes '0' at 14 and '7' at
    // 15. The text gets no terminating zero, so callers append exactly 19 bytes.
    const auto put = [&text](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, t[Month], 2);
    text[7] = '-';
    put(8, t[Day], 2);
    text[10] = 'T';
    put(11, t[Hour], 2);
    text[13] = ':';
    put(14, t[Minute], 2);
    text[16] = ':';
    put(17, t[Second], 2);
    return true;
}

const char* logName(int log)
{
    // Every log number other than TripLog is named faults.
    return log == UnitMap::TripLog ? "trips" : "faults";
}

void appendUtf8(QByteArray& out, QStringView text)
{
    out.append(text.toUtf8());
}

// UTF-8 with every control character a blank (a line end from the unit would end the line).
void appendPrintable(QByteArray& out, QStringView text)
{
    // Only the bytes just appended are scanned. UTF-8 bytes of non-ASCII characters are all 0x80
    // or above, so only ASCII control characters become blanks.
    const qsizetype from = out.size();
    appendUtf8(out, text);
    for (char *c = out.data() + from, *end = out.data() + out.size(); c != end; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            *c = ' ';
    }
}

const char CsvHeader[] = "unit,log,time,kind,block,signal,text\r\n";

// Faults have no kind or signal, so those fields stay empty, as does the time when isoTime refuses
// it. Only the text field goes through CSV quoting.
void appendCsv(QByteArray& out, const ArchiveExport::Row& d, QByteArrayView unit)
{
    const bool trip = d.log == UnitMap::TripLog;
    char time[19];
    out.append(unit).append(',').append(logName(d.log)).append(',');
    if (isoTime(d.time, time))
        out.append(time, 19);
    out.append(',');
    if (trip)
        appendUtf8(out, d.cells[3]);
    out.append(',').append(QByteArray::number(d.block)).append(',');
    if (trip)
        out.append(QByteArray::number(d.signal));
    out.append(',');
    ArchiveExport::appendCsvField(out, d.cells[2]);
    out.append("\r\n", 2);
}

// Values a row lacks are written as null: a fault's kind and signal, an impossible time, an empty
// unit. The unit is written as a bare number.
void appendJson(QByteArray& out, const ArchiveExport::Row& d, QByteArrayView unit)
{
    const bool trip = d.log == UnitMap::TripLog;
    char time[19];
    out.append("{\"unit\":");
    if (unit.isEmpty())
        out.append("null");
    else
        out.append(unit);
    out.append(",\"log\":\"").append(logName(d.log)).append("\",\"time\":");
    if (isoTime(d.time, time))
        out.append('"').append(time, 19).append('"');
    else
        out.append("null");
    out.append(",\"kind\":");
    if (trip)
        ArchiveExport::appendJsonString(out, d.cells[3]);
    else
        out.append("null");
    out.append(",\"block\":").append(QByteArray::number(d.block)).append(",\"signal\":");
    if (trip)
        out.append(QByteArray::number(d.signal));
    else
        out.append("null");
    out.append(",\"text\":");
    ArchiveExport::appendJsonString(out, d.cells[2]);
    out.append("}\n", 2);
}

// The rows of one output in its format, gathered into chunks that go to the output as they
// fill.
class RowWriter
{
public:
    // The unit id, as decimal text, goes into every CSV and JSON row. The spare capacity lets a
    // row that crosses WriteChunk fit without a new allocation. The CSV header starts the first
    // chunk, so an output without rows still gets it.
    RowWriter(OutputFile& file, Format format, qint64 unitId)
        : m_file(file), m_format(format), m_unit(QByteArray::number(unitId))
    {
        m_chunk.reserve(WriteChunk + 4096);
        if (format == Format::Csv)
            m_chunk.append(CsvHeader);
    }
    // False once a write failed (reason() says why).
    bool add(const ArchiveExport::Row& d)
    {
        ArchiveExport::appendRow(m_chunk, m_format, d, m_unit);
        // Nothing is written until the chunk reaches WriteChunk (1 MiB); below that, add returns
        // true without touching the file.
        return m_chunk.size() < WriteChunk || flush();
    }
    bool flush()
    {
        if (m_chunk.isEmpty())
            return true;
        // The chunk is emptied even when the write fails; the failure's reason stays in m_reason.
        const bool ok = m_file.writeAll(m_chunk.constData(), m_chunk.size(), &m_reason);
        m_chunk.resize(0); // keeps the capacity
        return ok;
    }
    const QString& reason() const { return m_reason; }

private:
    OutputFile& m_file;
    Format m_format;
    QByteArray m_unit;
    QByteArray m_chunk;
    QString m_reason;
};
} // namespace

std::optional<Format> ArchiveExport::formatNamed(QStringView name)
{
    if (name == u"table")
        return Format::Table;
    if (name == u"csv")
        return Format::Csv;
    if (name == u"jsonl")
        return Format::Jsonl;
    return std::nullopt;
}

QString ArchiveExport::fileSuffix(Format format)
{
    // Both table and CSV files take .csv.
    return format == Format::Jsonl ? QStringLiteral(".jsonl") : QStringLiteral(".csv");
}

// Both tables are emptied and given their headers first, so after a failure they show headers
// without rows. Rows are indexed by whether the log is trips, with faults at 0 and trips at 1.
// Moving d.cells out is harmless because the next decode overwrites d. The result is false when
// the scan fails or the archive is no longer open afterwards.
bool ArchiveExport::decode(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
                           int languageFlag, LogTable& trips, LogTable& faults)
{
    trips.setRows({});
    faults.setRows({});
    trips.setHeader(RecordText::tripHeader(languageFlag));
    faults.setHeader(RecordText::faultHeader(languageFlag));
    const Decoder decoder(unit.config, languageFlag);
    std::vector<LogTable::Row> rows[2]; // by log: faults 0, trips 1
    Row d;
    const bool read = archive.scanRecords(
        unit.id, Archive::AllLogs, fromKey, toKey, [&](const ArchivedRecord& r) {
            if (decoder.decode(r, d))
                rows[d.log == UnitMap::TripLog].push_back(std::move(d.cells));
            return true;
        });
    if (!read || !archive.isOpen())
        return false;
    trips.setRows(std::move(rows[1]));
    faults.setRows(std::move(rows[0]));
    return true;
}

// Every output is opened before any record is read, and a table file asked for both logs is
// refused then. Outputs written beside their target come first, because dropping them undoes them.
// Then come the in-place ones, each committed once written. Last, the others are renamed over
// their targets. failure->changed names the paths already altered when a step fails.
bool ArchiveExport::write(Archive& archive, const ArchiveUnit& unit, qint64 fromKey, qint64 toKey,
                          int languageFlag, Format format, std::span<const Output> outputs,
                          Failure* failure)
{
    std::vector<std::unique_ptr<OutputFile>> files;
    QStringList changed;
    const auto failed = [&](const QString& path, const QString& reason, bool inArchive) {
        if (failure)
            *failure = {inArchive, path, reason, changed};
        return false; // the files not committed are dropped with their temporary files
    };
    QString reason;
    for (const Output& output : outputs) {
        files.push_back(std::make_unique<OutputFile>(output.path));
        if (format == Format::Table && output.log == Archive::AllLogs)
            return failed(output.path, QStringLiteral("a table file holds one log"), false);
        if (!files.back()->open(&reason))
            return failed(output.path, reason, false);
    }
    const Decoder decoder(unit.config, languageFlag);
    // What can be taken back first, then what cannot, then the renames.
    for (const bool writtenInPlace : {false, true}) {
        for (size_t i = 0; i < outputs.size(); ++i) {
            OutputFile& file = *files[i];
            if (file.inPlace() != writtenInPlace)
                continue;
            RowWriter writer(file, format, unit.id);
            bool written = true;
            Row d;
            const bool read = archive.scanRecords(unit.id, outputs[i].log, fromKey, toKey,
                                                  [&](const ArchivedRecord& r) {
                                                      if (!decoder.decode(r, d))
                                                          return true;
                                                      // The assignment keeps the write result and ends the
                                                      // scan on the first failed write.
                                                      return written = writer.add(d);
                                                  });
            if (written)
                written = writer.flush();
            if (!written)
                return failed(outputs[i].path, writer.reason(), false);
            // A read failure is the archive's, so no output path is given; an in-place output
            // keeps what it was given so far.
            if (!read) {
                if (writtenInPlace)
                    changed << outputs[i].path; // what it got stays
                return failed(QString(), archive.error(), true);
            }
            // Synced before commit, so a rename or an in-place file never stands for data not yet
            // on disk.
            if (!file.sync(&reason))
                return failed(outputs[i].path, reason, false);
            if (writtenInPlace) {
                changed << outputs[i].path;
                if (!file.commit(&reason))
                    return failed(outputs[i].path, reason, false);
            }
        }
    }
    // Renames happen only after every output was written. A failed rename leaves the ones renamed
    // before it listed in changed.
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (files[i]->inPlace())
            continue;
        if (!files[i]->commit(&reason))
            return failed(outputs[i].path, reason, false);
        changed << outputs[i].path;
    }
    return true;
}

std::optional<ArchiveExport::Row>
ArchiveExport::decodeRecord(int log, QByteArrayView raw, const LogStore& blocks, int languageFlag)
{
    Row out;
    out.log = log;
    if (log == UnitMap::TripLog) {
        if (raw.size() != UnitMap::Trips.bytes())
            return std::nullopt;
        TripRecord t;
        // The byte count was checked just above, so the copy fills the record exactly.
        std::copy_n(raw.data(), UnitMap::Trips.bytes(), reinterpret_cast<char*>(t.bytes.data()));
        auto cells = RecordText::decodeTrip(t, blocks, languageFlag);
        if (!cells)
            return std::nullopt;
        out.cells = std::move(*cells);
        std::copy_n(t.time(), out.time.size(), out.time.begin());
        out.block = t.Block();
        out.signal = t.Signal();
        return out;
    }
    if (raw.size() != UnitMap::Faults.bytes())
        return std::nullopt;
    FaultRecord f;
    std::copy_n(raw.data(), UnitMap::Faults.bytes(), reinterpret_cast<char*>(f.bytes.data()));
    RecordText::FaultRow cells = RecordText::decodeFault(f, blocks, languageFlag);
    // A fault row gets an empty fourth cell, so cells always holds four entries, with the kind at
    // index 3 empty for faults.
    out.cells = {std::move(cells[0]), std::move(cells[1]), std::move(cells[2]), QString()};
    std::copy_n(f.time(), out.time.size(), out.time.begin());
    out.block = f.Block();
    out.signal = 0;
    return out;
}

QByteArray ArchiveExport::csvHeader()
{
    return QByteArray(CsvHeader);
}

void ArchiveExport::appendRow(QByteArray& out, Format format, const Row& row, QByteArrayView unit)
{
    switch (format) {
    case Format::Table:
        // A table line holds only the first three cells; the unit and the log are not written.
        AppendTableLine(out, row.cells[0], row.cells[1], row.cells[2]);
        break;
    case Format::Csv:
        appendCsv(out, row, unit);
        break;
    case Format::Jsonl:
        appendJson(out, row, unit);
        break;
    }
}

// Table rows become single lines here: cells 0 and 1, the log's name and cell 2, separated by
// semicolons, with control characters blanked so each record stays on one line.
void ArchiveExport::appendStreamLine(QByteArray& out, Format format, const Row& row,
                                     QByteArrayView unit)
{
    if (format != Format::Table) {
        appendRow(out, format, row, unit);
        return;
    }
    appendPrintable(out, row.cells[0]);
    out.append(';');
    appendPrintable(out, row.cells[1]);
    out.append(';').append(logName(row.log)).append(';');
    appendPrintable(out, row.cells[2]);
    out.append('\n');
}

void ArchiveExport::appendCsvField(QByteArray& out, QStringView field)
{
    // A semicolon also forces quoting. Inside quotes each quote is doubled: a"b becomes "a""b".
    const bool quoted = std::any_of(field.begin(), field.end(), [](QChar c) {
        return c == u'"' || c == u',' || c == u';' || c == u'\r' || c == u'\n';
    });
    if (!quoted) {
        appendUtf8(out, field);
        return;
    }
    out.append('"');
    // Appends the text between quotes in slices, adding a doubled quote after each slice that ends
    // at one.
    for (qsizetype from = 0;;) {
        const qsizetype quote = field.indexOf(u'"', from);
        appendUtf8(out, field.sliced(from, (quote < 0 ? field.size() : quote) - from));
        if (quote < 0)
            break;
        out.append("\"\"", 2);
        from = quote + 1;
    }
    out.append('"');
}

void ArchiveExport::appendJsonString(QByteArray& out, QStringView text)
{
    out.append('"');
    qsizetype plain = 0; // start of the characters not yet appended
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        appendUtf8(out, text.sliced(plain, i - plain));
        plain = i + 1;
        switch (c) {
        case u'"':
            out.append("\\\"", 2);
            break;
        case u'\\':
            out.append("\\\\", 2);
            break;
        case u'\n':
            out.append("\\n", 2);
            break;
        case u'\r':
            out.append("\\r", 2);
            break;
        case u'\t':
            out.append("\\t", 2);
            break;
        default: {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out.append(escape, 6);
        }
        }
    }
    appendUtf8(out, text.sliced(plain));
    out.append('"');
}

QDateTime ArchiveExport::parseTime(const QString& text, bool endOfDay)
{
    const QString t = text.trimmed();
    // A bare ten-character date with endOfDay gets 23:59:59, so as an upper bound it takes in that
    // whole day. Any other text must hold date and time in full; failing that, the result is an
    // invalid QDateTime.
    if (t.size() == 10) {
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return {};
        return QDateTime(d, endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
    }
    return QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}
