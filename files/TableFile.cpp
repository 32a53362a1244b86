#include "files/TableFile.h"

#include "log/LogTable.h"
#include "log/UnitText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace {
// The messages of this file (shown by the table dialog as the toolkit's error display).
enum Message { CannotCreate, CannotWrite, CannotOpen, CannotRead, TooLarge };
const char* const MessageTexts[] = {
    "Cannot create file \"%1\": %2",
    "Cannot write file \"%1\": %2",
    "Cannot open file \"%1\": %2",
    "Cannot read file \"%1\": %2",
    "Cannot load file \"%1\": it is larger than %2 bytes",
};

bool fail(QString* error, Message m, const QString& path, const QString& reason)
{
    if (error)
        *error = QString::fromLatin1(MessageTexts[m]).arg(QDir::toNativeSeparators(path), reason);
    return false;
}

// Far beyond any log (a full trip table file is about 100 kB), small enough to load.
constexpr qint64 MaxTableFileBytes = qint64(1) << 30;
constexpr qsizetype WriteChunk = qsizetype(1) << 20;

using Bytes = std::string_view;

Bytes before(Bytes text, char c)
{
    const size_t at = text.find(c);
    return at == Bytes::npos ? Bytes() : text.substr(0, at);
}

// Decodes a cell, sharing the text of an equal cell decoded just before (dates, blank rows
// and RUN/STOP marks repeat from row to row: one text in memory instead of one per row).
class CellDecoder {
public:
    QString decode(Bytes bytes)
    {
        if (bytes.empty())
            return QString();
        for (Entry& e : m_recent)
            if (e.bytes == bytes && !e.text.isNull())
                return e.text;
        Entry& slot = m_recent[m_next];
        m_next = (m_next + 1) % m_recent.size();
        slot.bytes = bytes;
        slot.text = fromUnit(bytes.data(), qsizetype(bytes.size()));
        return slot.text;
    }

private:
    struct Entry {
        Bytes bytes;
        QString text;
    };
    std::array<Entry, 4> m_recent;
    size_t m_next = 0;
};

// Number of lines: every CR LF, LF or CR ends one; a last line without an end counts.
qsizetype countLines(const char* p, qsizetype size)
{
    qsizetype lines = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (p[i] == '\n') {
            ++lines;
        } else if (p[i] == '\r') {
            ++lines;
            if (i + 1 < size && p[i + 1] == '\n')
                ++i;
        }
    }
    if (size > 0 && p[size - 1] != '\n' && p[size - 1] != '\r')
        ++lines;
    return lines;
}
} // namespace

bool WriteTableFile(const LogTable& table, const QString& path, QString* error)
{
    if (table.RowCount() <= 1)
        return true; // only the header row: no file is created, an existing one stays

    QSaveFile file(path); // replaces the old file only when the new one is complete
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, CannotCreate, path, file.errorString());

    QByteArray chunk;
    chunk.reserve(WriteChunk + 4096);
    auto flush = [&] {
        if (file.write(chunk) != chunk.size())
            return false;
        chunk.resize(0); // keeps the capacity
        return true;
    };
    for (const LogTable::Row& row : table.rows()) {
        appendToUnit(chunk, row[0]);
        chunk.append(';');
        appendToUnit(chunk, row[1]);
        chunk.append(';');
        appendToUnit(chunk, row[2]);
        chunk.append("\r\n", 2);
        if (chunk.size() >= WriteChunk && !flush()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return fail(error, CannotWrite, path, reason);
        }
    }
    if (!flush() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(error, CannotWrite, path, reason);
    }
    return true;
}

bool ReadTableFile(LogTable& table, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, CannotOpen, path, file.errorString());
    if (!file.isSequential() && file.size() > MaxTableFileBytes)
        return fail(error, TooLarge, path, QString::number(MaxTableFileBytes));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(error, CannotRead, path, file.errorString());
    file.close();

    // A NUL byte ends the text.
    const char* const text = content.constData();
    const void* nul = std::memchr(text, 0, size_t(content.size()));
    const qsizetype size = nul ? static_cast<const char*>(nul) - text : content.size();

    std::vector<LogTable::Row> rows;
    rows.reserve(size_t(countLines(text, size)));
    std::array<CellDecoder, LogTable::Columns> cells;
    const int oldRows = table.RowCount();

    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            ++end;
        const Bytes line(text + start, size_t(end - start));
        start = end + 1;
        if (end < size && text[end] == '\r' && start < size && text[start] == '\n')
            ++start;

        // Column 0 before the first ";", column 1 up to the next one, column 2 the rest. A rest
        // without a further ";" leaves column 1 empty and goes to column 2 whole (no text lost).
        const size_t first = line.find(';');
        const Bytes date = first == Bytes::npos ? Bytes() : line.substr(0, first);
        const Bytes rest = first == Bytes::npos ? line : line.substr(first + 1);
        const size_t second = rest.find(';');
        const Bytes time = second == Bytes::npos ? Bytes() : rest.substr(0, second);
        const Bytes event = second == Bytes::npos ? rest : rest.substr(second + 1);

        LogTable::Row row;
        row[0] = cells[0].decode(date);
        row[1] = cells[1].decode(time);
        row[2] = cells[2].decode(event);
        // Column 3 (the RUN/STOP mark) gets column 2 before its first "."; without a "." it
        // keeps what the row held (nothing, for a row the table did not have).
        const int gridRow = int(rows.size()) + 1;
        if (event.find('.') != Bytes::npos)
            row[3] = cells[3].decode(before(event, '.'));
        else if (gridRow < oldRows)
            row[3] = table.rows()[size_t(gridRow - 1)][3];
        rows.push_back(std::move(row));
    }
    table.setRows(std::move(rows));
    return true;
}
