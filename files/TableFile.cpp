#include "files/TableFile.h"

#include "files/FileTexts.h"
#include "files/SaveFile.h"

#include "log/LogTable.h"
#include "unit/UnitText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// The messages of this file (shown by the table dialog as the toolkit's error display).
enum Message {
    CannotCreate,
    CannotWrite,
    CannotOpen,
    CannotRead,
    TooLarge,
    TooManyLines,
    NotRegular // the reason given with CannotOpen
};
// Russian, then English.
const char* const MessageTexts[2][7] = {
    {
        "Не удалось создать файл \"%1\": %2",
        "Не удалось записать файл \"%1\": %2",
        "Не удалось открыть файл \"%1\": %2",
        "Не удалось прочитать файл \"%1\": %2",
        "Не удалось загрузить файл \"%1\": он больше %2 байт",
        "Не удалось загрузить файл \"%1\": в нём больше %2 строк",
        "это не обычный файл",
    },
    {
        "Cannot create file \"%1\": %2",
        "Cannot write file \"%1\": %2",
        "Cannot open file \"%1\": %2",
        "Cannot read file \"%1\": %2",
        "Cannot load file \"%1\": it is larger than %2 bytes",
        "Cannot load file \"%1\": it has more than %2 lines",
        "it is not a regular file",
    },
};

bool fail(QString* error, Message m, const QString& path, const QString& reason)
{
    if (error)
        *error = QString::fromUtf8(MessageTexts[fileMessageLanguage()][m])
                     .arg(QDir::toNativeSeparators(path), reason);
    return false;
}

// Far beyond any log (a full trip table is 1,600 lines, about 100 kB), small enough to be
// held in memory: the grid keeps four texts per line.
constexpr qint64 MaxTableFileBytes = qint64(1) << 30;
constexpr qsizetype MaxTableFileLines = 10'000'000;
constexpr qsizetype WriteChunk = qsizetype(1) << 20;

// A piece of the file's bytes.
struct Bytes {
    const char* data = nullptr;
    qsizetype size = 0;
    bool operator==(const Bytes& o) const
    {
        return size == o.size && (size == 0 || std::memcmp(data, o.data, size_t(size)) == 0);
    }
    // Offset of the first c, or -1.
    qsizetype find(char c) const
    {
        const void* at = size > 0 ? std::memchr(data, c, size_t(size)) : nullptr;
        return at ? static_cast<const char*>(at) - data : -1;
    }
    Bytes left(qsizetype n) const { return {data, n}; }
    Bytes from(qsizetype n) const { return {data + n, size - n}; }
};

// The encodings a table file is read in.
enum class TextEncoding { Windows1251, Utf8 };

// Brings a table file's text to bytes of one of the two encodings. Windows-1251 is what the
// program writes; files from other editors may be UTF-8 or UTF-16: a byte order mark says so
// (it is dropped, UTF-16 becomes UTF-8), and so does text that is valid UTF-8 with bytes
// beyond ASCII (Windows-1251 text seldom is: its letters would have to pair as UTF-8
// sequences throughout).
TextEncoding decodeTableText(QByteArray& content)
{
    if (content.startsWith("\xEF\xBB\xBF")) {
        content.remove(0, 3);
        return TextEncoding::Utf8;
    }
    const bool littleEndian = content.startsWith("\xFF\xFE");
    if (littleEndian || content.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        content = QString(utf16(QByteArrayView(content).sliced(2))).toUtf8();
        return TextEncoding::Utf8;
    }
    const bool ascii = std::all_of(content.cbegin(), content.cend(), [](char c) {
        return (static_cast<unsigned char>(c) & 0x80) == 0;
    });
    if (ascii)
        return TextEncoding::Windows1251;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8(content);
    Q_UNUSED(decoded)
    return utf8.hasError() ? TextEncoding::Windows1251 : TextEncoding::Utf8;
}

// Decodes a cell, sharing the text of an equal cell decoded just before (dates, blank rows
// and RUN/STOP marks repeat from row to row: one text in memory instead of one per row).
class CellDecoder
{
public:
    explicit CellDecoder(TextEncoding encoding = TextEncoding::Windows1251) : m_encoding(encoding)
    {
    }
    QString decode(Bytes bytes)
    {
        if (bytes.size == 0)
            return QString();
        for (Entry& e : m_recent)
            if (!e.text.isNull() && e.bytes == bytes)
                return e.text;
        Entry& slot = m_recent[m_next];
        m_next = (m_next + 1) % m_recent.size();
        slot.bytes = bytes;
        slot.text = m_encoding == TextEncoding::Utf8 ? QString::fromUtf8(bytes.data, bytes.size)
                                                     : fromUnit(bytes.data, bytes.size);
        return slot.text;
    }

private:
    struct Entry {
        Bytes bytes;
        QString text;
    };
    TextEncoding m_encoding;
    std::array<Entry, 4> m_recent;
    size_t m_next = 0;
};

// The lines of a text: every CR LF, LF or CR ends one; a last line without an end counts.
class LineSplitter
{
public:
    LineSplitter(const char* text, qsizetype size) : m_text(text), m_size(size) {}
    bool next(Bytes& line)
    {
        if (m_pos >= m_size)
            return false;
        // The next CR and the next LF, each searched again only once passed.
        if (m_cr < m_pos)
            m_cr = search('\r');
        if (m_lf < m_pos)
            m_lf = search('\n');
        const qsizetype end = std::min(m_cr, m_lf);
        line = {m_text + m_pos, end - m_pos};
        m_pos = end + 1;
        if (end == m_cr && m_pos < m_size && m_text[m_pos] == '\n')
            ++m_pos;
        return true;
    }

private:
    qsizetype search(char c) const
    {
        const void* at = std::memchr(m_text + m_pos, c, size_t(m_size - m_pos));
        return at ? static_cast<const char*>(at) - m_text : m_size;
    }
    const char* m_text;
    qsizetype m_size;
    qsizetype m_pos = 0;
    qsizetype m_cr = -1;
    qsizetype m_lf = -1;
};

// The lines of the rows in chunks, each handed to write(data, size, reason).
template <typename Write>
bool writeRows(std::span<const LogTable::Row> rows, QString* reason, Write&& write)
{
    QByteArray chunk;
    chunk.reserve(WriteChunk + 4096);
    for (const LogTable::Row& row : rows) {
        AppendTableLine(chunk, row[0], row[1], row[2]);
        if (chunk.size() >= WriteChunk) {
            if (!write(chunk.constData(), chunk.size(), reason))
                return false;
            chunk.resize(0); // keeps the capacity
        }
    }
    return write(chunk.constData(), chunk.size(), reason);
}
} // namespace

void AppendTableLine(QByteArray& out, QStringView date, QStringView time, QStringView text)
{
    const qsizetype lineStart = out.size();
    appendToUnit(out, date);
    out.append(';');
    appendToUnit(out, time);
    out.append(';');
    appendToUnit(out, text);
    // A control character from the unit (a NUL, a line end) would end the text or the line
    // when the file is read: each becomes a blank.
    for (char *c = out.data() + lineStart, *end = out.data() + out.size(); c != end; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20)
            *c = ' ';
    }
    out.append("\r\n", 2);
}

bool WriteTableRows(std::span<const LogTable::Row> rows, OutputFile& file, QString* reason)
{
    return writeRows(rows, reason, [&file](const char* data, qsizetype size, QString* why) {
        return file.writeAll(data, size, why);
    });
}

bool WriteTableRows(std::span<const LogTable::Row> rows, QSaveFile& file, QString* reason)
{
    return writeRows(rows, reason, [&file](const char* data, qsizetype size, QString* why) {
        return SaveFile::writeAll(file, data, size, why);
    });
}

bool WriteTableFile(const LogTable& table, const QString& path, QString* error)
{
    if (table.RowCount() <= 1)
        return true; // only the header row: no file is created, an existing one stays

    OutputFile file(path); // a file is replaced only when the new one is complete
    QString reason;
    if (!file.open(&reason))
        return fail(error, CannotCreate, path, reason);
    if (!WriteTableRows(table.rows(), file, &reason) || !file.commit(&reason))
        return fail(error, CannotWrite, path, reason);
    return true;
}

bool WriteTableFiles(std::span<const TableOutput> outputs, TableFilesFailure* failure)
{
    std::vector<std::unique_ptr<OutputFile>> files;
    QStringList changed;
    const auto failed = [&](size_t i, const QString& reason) {
        if (failure)
            *failure = {outputs[i].path, reason, changed};
        return false; // the files not committed are dropped with their temporary files
    };
    QString reason;
    for (size_t i = 0; i < outputs.size(); ++i) {
        files.push_back(std::make_unique<OutputFile>(outputs[i].path));
        if (!files[i]->open(&reason))
            return failed(i, reason);
    }
    std::vector<bool> inPlace;
    for (const auto& file : files)
        inPlace.push_back(file->inPlace());
    // What can be taken back first, then what cannot, then the renames.
    for (const bool writtenInPlace : {false, true}) {
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (inPlace[i] != writtenInPlace)
                continue;
            if (!WriteTableRows(outputs[i].rows, *files[i], &reason) || !files[i]->sync(&reason))
                return failed(i, reason);
            if (writtenInPlace) {
                changed << outputs[i].path;
                if (!files[i]->commit(&reason))
                    return failed(i, reason);
            }
        }
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (inPlace[i])
            continue;
        if (!files[i]->commit(&reason))
            return failed(i, reason);
        changed << outputs[i].path;
    }
    return true;
}

TableFileContent ParseTableFile(const QString& path)
{
    TableFileContent c;
    QFile file;
    QString reason;
    if (!openRegularFile(file, path,
                         QString::fromUtf8(MessageTexts[fileMessageLanguage()][NotRegular]),
                         &reason)) {
        fail(&c.error, CannotOpen, path, reason);
        return c;
    }
    if (file.size() > MaxTableFileBytes) {
        fail(&c.error, TooLarge, path, QString::number(MaxTableFileBytes));
        return c;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        fail(&c.error, CannotRead, path, file.errorString());
        return c;
    }
    file.close();
    const TextEncoding encoding = decodeTableText(content);

    // A NUL byte ends the text.
    const char* const text = content.constData();
    const void* nul = std::memchr(text, 0, size_t(content.size()));
    const qsizetype size = nul ? static_cast<const char*>(nul) - text : content.size();

    qsizetype lineCount = 0;
    Bytes line;
    for (LineSplitter count(text, size); count.next(line);)
        ++lineCount;
    if (lineCount > MaxTableFileLines) {
        fail(&c.error, TooManyLines, path, QString::number(MaxTableFileLines));
        return c;
    }
    std::vector<LogTable::Row>& rows = c.rows;
    rows.reserve(size_t(lineCount));
    c.markKept.reserve(size_t(lineCount));
    std::array<CellDecoder, LogTable::Columns> cells{CellDecoder(encoding), CellDecoder(encoding),
                                                     CellDecoder(encoding), CellDecoder(encoding)};

    for (LineSplitter lines(text, size); lines.next(line);) {
        // Column 0 before the first ";", column 1 up to the next one, column 2 the rest. A rest
        // without a further ";" leaves column 1 empty and goes to column 2 whole (no text lost).
        const qsizetype first = line.find(';');
        const Bytes rest = first < 0 ? line : line.from(first + 1);
        const qsizetype second = rest.find(';');
        const Bytes event = second < 0 ? rest : rest.from(second + 1);

        LogTable::Row row;
        if (first > 0)
            row[0] = cells[0].decode(line.left(first));
        if (second > 0)
            row[1] = cells[1].decode(rest.left(second));
        row[2] = cells[2].decode(event);
        // Column 3 (the RUN/STOP mark) gets column 2 before its first "."; without a "." it
        // keeps what the row held (nothing, for a row the table did not have).
        const qsizetype point = event.find('.');
        if (point >= 0)
            row[3] = cells[3].decode(event.left(point));
        c.markKept.push_back(point < 0);
        rows.push_back(std::move(row));
    }
    c.ok = true;
    return c;
}

bool ApplyTableFile(LogTable& table, TableFileContent&& content, QString* error)
{
    if (!content.ok) {
        if (error)
            *error = content.error;
        return false;
    }
    std::vector<LogTable::Row>& rows = content.rows;
    const size_t held = std::min(rows.size(), table.rows().size());
    for (size_t r = 0; r < held && r < content.markKept.size(); ++r)
        if (content.markKept[r])
            rows[r][3] = table.rows()[r][3];
    table.setRows(std::move(rows));
    return true;
}

bool ReadTableFile(LogTable& table, const QString& path, QString* error)
{
    return ApplyTableFile(table, ParseTableFile(path), error);
}
