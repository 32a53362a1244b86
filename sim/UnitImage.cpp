/*
 * Reads a unit image from JSON and checks every value against the byte ranges the unit can store.
 * It also writes an image back to JSON, converts trip and fault records to and from their stored
 * bytes, and lays the blocks out as the unit's memory. Reader walks the parsed document through
 * object, require and the typed readers, and its fail keeps only the first error. Locator then
 * re-scans the raw text to turn that error's JSON path into a line and column. fromJson runs
 * Reader and then refuses images whose descriptors would not fit below 65536, which buildMemory
 * relies on.
 */
#include "sim/UnitImage.h"

#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace
{

// Reasons given for a rejected image.
namespace Reason
{
const char* const CannotOpen = "cannot be read: %1";
const char* const NotObject = "expected an object";
const char* const NotArray = "expected a list";
const char* const NotString = "expected a text";
const char* const NotBool = "expected true or false";
const char* const Range = "expected a number %1..%2";
const char* const Code = "expected a fault code 0..0xFFFF (a number or a text such as \"0x5002\")";
const char* const Hex = "expected hex bytes such as \"C1 EB 20\"";
const char* const Date = "expected a date DD.MM.YYYY (day and month 0..255, year 2000..2255)";
const char* const Time = "expected a time hh:mm:ss (each 0..255)";
const char* const Missing = "missing \"%1\"";
const char* const Unknown = "unknown key \"%1\"";
const char* const TextLong = "text of %1 bytes, at most 255 fit behind a length byte";
const char* const ListLong = "%1 names, at most 255 fit in a descriptor";
const char* const TooMany = "%1 entries, at most %2";
const char* const NoRoom = "descriptors need %1 bytes below address 65536; the unit has no room";
} // namespace Reason

// One step of a JSON path. Index -1 means the step is an object member named by key; any other
// value is a list position.
struct PathItem {
    QString key;    // object member, or
    int index = -1; // list element
};
using JsonPath = QList<PathItem>;

// Joins the steps into text such as "blocks[2].inputs[0]". Keys after the first get a leading dot
// and indexes go in brackets; an empty path gives an empty string.
QString pathText(const JsonPath& path)
{
    QString out;
    for (const PathItem& p : path) {
        if (p.index >= 0)
            out += QStringLiteral("[%1]").arg(p.index);
        else
            out += (out.isEmpty() ? QString() : QStringLiteral(".")) + p.key;
    }
    return out;
}

// Copies the path and appends one step, so callers can pass path + "name" down without changing
// their own path.
JsonPath operator+(JsonPath path, const QString& key)
{
    path.append(PathItem{key, -1});
    return path;
}
JsonPath operator+(JsonPath path, int index)
{
    path.append(PathItem{QString(), index});
    return path;
}

// Finds the byte offset of the value a path names in a well-formed JSON text (the text has
// already passed the parser), so that errors about values carry a line and a column.
class Locator
{
public:
    // Holds a reference to the text, which must outlive the Locator.
    explicit Locator(const QByteArray& text) : m_s(text) {}

    // Walks the text from its start and returns the offset where the named value begins, or -1
    // when the text's shape does not match the path. For a list step it skips the earlier elements
    // and their commas. For a member step it reads keys in order and skips each value until the
    // key matches.
    qsizetype locate(const JsonPath& path)
    {
        m_i = 0;
        ws();
        for (const PathItem& item : path) {
            if (item.index >= 0) {
                if (!take('['))
                    return -1;
                for (int k = 0; k < item.index; ++k) {
                    ws();
                    skipValue();
                    ws();
                    if (!take(','))
                        return -1;
                }
                ws();
            } else {
                if (!take('{'))
                    return -1;
                for (;;) {
                    ws();
                    QByteArray key;
                    if (!readString(&key))
                        return -1;
                    ws();
                    if (!take(':'))
                        return -1;
                    ws();
                    // Stops with m_i at the start of the matching member's value, ready for the
                    // next step of the path.
                    if (key == item.key.toUtf8())
                        break;
                    skipValue();
                    ws();
                    if (!take(','))
                        return -1;
                }
            }
        }
        return m_i;
    }

private:
    bool more() const { return m_i < m_s.size(); }
    char peek() const { return more() ? m_s.at(m_i) : '\0'; }
    // Skips the four whitespace bytes JSON allows between tokens.
    void ws()
    {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_i;
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_i;
        return true;
    }
    // Reads a quoted string into out. After a backslash the next byte is taken as is, so an
    // escaped quote does not end the string. Returns false when m_i is not at a quote or the text
    // ends before the closing quote.
    bool readString(QByteArray* out)
    {
        if (!take('"'))
            return false;
        while (more() && peek() != '"') {
            if (peek() == '\\')
                ++m_i;
            if (more())
                out->append(m_s.at(m_i++));
        }
        return take('"');
    }
    // Moves m_i past one value of any kind. Containers recurse into their members; scalars such as
    // numbers, true, false and null run until a delimiter or whitespace. Nothing is checked, since
    // the text has already passed the parser.
    void skipValue()
    {
        ws();
        const char c = peek();
        if (c == '"') {
            QByteArray ignored;
            readString(&ignored);
        } else if (c == '{' || c == '[') {
            const char close = (c == '{') ? '}' : ']';
            ++m_i;
            ws();
            // An empty container such as [] or {} ends here.
            if (take(close))
                return;
            for (;;) {
                ws();
                if (c == '{') {
                    QByteArray ignored;
                    readString(&ignored);
                    ws();
                    take(':');
                }
                skipValue();
                ws();
                if (!take(','))
                    break;
            }
            take(close);
        } else {
            while (more() && peek() != ',' && peek() != '}' && peek() != ']' && peek() != ' ' &&
                   peek() != '\n' && peek() != '\r' && peek() != '\t')
                ++m_i;
        }
    }

    const QByteArray& m_s;
    // Current byte offset into m_s; locate resets it to 0 on every call.
    qsizetype m_i = 0;
};

// "LINE:COLUMN" of a byte offset (columns count characters, from 1).
QString lineColumn(const QByteArray& text, qsizetype offset)
{
    // Keeps the offset inside the text so that the views below stay in bounds.
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    const QByteArrayView before(text.constData(), offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    const int line = int(before.count('\n')) + 1;
    const int column =
        int(QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size()) + 1;
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

// Turns the parsed JSON into a UnitImage. Every reader method records a reason through fail and
// returns false on bad input, so the calls chain with && and ||. error ends up holding only the
// first reason.
class Reader
{
public:
    // Keeps a reference to json, which must outlive the Reader, so that fail can locate values in
    // the raw text.
    Reader(const QByteArray& json, const QString& file) : m_json(json), m_file(file) {}

    QString error;

    // Records "FILE:LINE:COLUMN: path: reason" unless an error is already held, and always returns
    // false so callers can return its result. When the path cannot be located, the position is
    // left out and only the file name leads.
    bool fail(const JsonPath& path, const QString& reason)
    {
        if (!error.isEmpty())
            return false;
        Locator locator(m_json);
        const qsizetype at = locator.locate(path);
        const QString where = at >= 0 ? m_file + QLatin1Char(':') + lineColumn(m_json, at) : m_file;
        const QString name = pathText(path);
        error = where + QStringLiteral(": ") + (name.isEmpty() ? QString() : name + ": ") + reason;
        return false;
    }

    // Accepts only an object whose every key is in keys. The first unknown key is reported at its
    // own path, so the position points at that member's value.
    bool object(const QJsonValue& v, const JsonPath& path, const QStringList& keys,
                QJsonObject* out)
    {
        if (!v.isObject())
            return fail(path, QString::fromLatin1(Reason::NotObject));
        *out = v.toObject();
        for (auto it = out->begin(); it != out->end(); ++it)
            if (!keys.contains(it.key()))
                return fail(path + it.key(), QString::fromLatin1(Reason::Unknown).arg(it.key()));
        return true;
    }

    bool require(const QJsonObject& o, const JsonPath& path, const QString& key)
    {
        if (o.contains(key))
            return true;
        return fail(path, QString::fromLatin1(Reason::Missing).arg(key));
    }

    // Accepts only a whole JSON number within lo..hi. With hi 255, 256 fails the range test and
    // 3.5 fails the whole-number test, while a non-number fails isDouble.
    bool integer(const QJsonValue& v, const JsonPath& path, int lo, int hi, int* out)
    {
        const double d = v.toDouble(-1e300);
        // The range first: a value far outside it cannot be converted to an integer at all.
        if (!v.isDouble() || d < lo || d > hi || d != double(qint64(d)))
            return fail(path, QString::fromLatin1(Reason::Range).arg(lo).arg(hi));
        *out = int(d);
        return true;
    }

    bool text(const QJsonValue& v, const JsonPath& path, QString* out)
    {
        if (!v.isString())
            return fail(path, QString::fromLatin1(Reason::NotString));
        *out = v.toString();
        // The limit applies to the bytes the unit stores after toUnit, because that count goes
        // into a single length byte.
        const qsizetype bytes = toUnit(*out).size();
        if (bytes > UnitImage::MaxTextBytes)
            return fail(path, QString::fromLatin1(Reason::TextLong).arg(bytes));
        return true;
    }

    // Reads a list of at most MaxSignalNames texts, each under the text limit. When an element
    // fails, out keeps the names already appended.
    bool names(const QJsonValue& v, const JsonPath& path, QStringList* out)
    {
        if (!v.isArray())
            return fail(path, QString::fromLatin1(Reason::NotArray));
        const QJsonArray a = v.toArray();
        if (a.size() > UnitImage::MaxSignalNames)
            return fail(path, QString::fromLatin1(Reason::ListLong).arg(a.size()));
        for (int i = 0; i < a.size(); ++i) {
            QString s;
            if (!text(a.at(i), path + i, &s))
                return false;
            out->append(s);
        }
        return true;
    }

    bool hexBytes(const QJsonValue& v, const JsonPath& path, QByteArray* out)
    {
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        // Spaces are removed first, so "C1 EB 20" and "C1EB20" read alike, while an odd count of
        // digits fails the pattern. A non-string gives an empty string here, which the pattern
        // alone would accept, so isString decides.
        QString s = v.toString();
        s.remove(QLatin1Char(' '));
        if (!v.isString() || !hex.match(s).hasMatch())
            return fail(path, QString::fromLatin1(Reason::Hex));
        *out = QByteArray::fromHex(s.toLatin1());
        if (out->size() > UnitImage::MaxTextBytes)
            return fail(path, QString::fromLatin1(Reason::TextLong).arg(out->size()));
        return true;
    }

    bool code(const QJsonValue& v, const JsonPath& path, int* out)
    {
        // A JSON number goes through integer. Because fail keeps the first reason, an out-of-range
        // number reports integer's range reason, and the second fail only supplies the false
        // result.
        if (v.isDouble())
            return integer(v, path, 0, 0xFFFF, out) ||
                   fail(path, QString::fromLatin1(Reason::Code));
        // A text is either 0x with one to four hex digits or up to five decimal digits, trimmed.
        // toUInt with base 0 picks the base from the prefix, and the range test then rejects
        // decimal values above 65535, such as 99999.
        static const QRegularExpression re(QStringLiteral("^(0[xX][0-9A-Fa-f]{1,4}|[0-9]{1,5})$"));
        const QString s = v.toString().trimmed();
        bool ok = v.isString() && re.match(s).hasMatch();
        const uint c = ok ? s.toUInt(&ok, 0) : 0;
        if (!ok || c > 0xFFFF)
            return fail(path, QString::fromLatin1(Reason::Code));
        *out = int(c);
        return true;
    }

    // Three numbers separated by sep; the last within lastLo..lastHi, the others 0..255.
    bool triple(const QJsonValue& v, const JsonPath& path, QChar sep, int lastLo, int lastHi,
                const char* reason, int* a, int* b, int* c)
    {
        // Example with sep '.' and 2000..2255: "5.12.2014" splits into 5, 12 and 2014 and passes.
        // "5.12" has two parts and "a.1.2014" has a non-digit, so both fail. The four-digit limit
        // per part keeps toInt far from overflow.
        const QStringList parts = v.toString().split(sep);
        bool ok = v.isString() && parts.size() == 3;
        int n[3] = {0, 0, 0};
        for (int i = 0; ok && i < 3; ++i) {
            ok = !parts[i].isEmpty() && parts[i].size() <= 4 &&
                 std::all_of(parts[i].begin(), parts[i].end(), [](QChar ch) {
                     return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
                 });
            n[i] = ok ? parts[i].toInt() : 0;
            ok = ok && (i < 2 ? n[i] <= 255 : (n[i] >= lastLo && n[i] <= lastHi));
        }
        if (!ok)
            return fail(path, QString::fromLatin1(reason));
        *a = n[0];
        *b = n[1];
        *c = n[2];
        return true;
    }

    // Reads the required date and time keys into a trip or a fault. The year is kept as an offset
    // from 2000, so 2014 becomes 14, and the 2000..2255 range keeps it within a byte.
    template <typename Record> bool dateTime(const QJsonObject& o, const JsonPath& path, Record* r)
    {
        int year = 0;
        if (!triple(o.value(QStringLiteral("date")), path + QStringLiteral("date"),
                    QLatin1Char('.'), 2000, 2255, Reason::Date, &r->day, &r->month, &year))
            return false;
        r->year = year - 2000;
        return triple(o.value(QStringLiteral("time")), path + QStringLiteral("time"),
                      QLatin1Char(':'), 0, 255, Reason::Time, &r->hour, &r->minute, &r->second);
    }

    // number and type are required. name, rawName, inputs and outputs are optional, and each one
    // left out keeps the block's default.
    bool block(const QJsonValue& v, const JsonPath& path, ImageBlock* b)
    {
        QJsonObject o;
        static const QStringList keys = {"number", "type", "name", "rawName", "inputs", "outputs"};
        if (!object(v, path, keys, &o) || !require(o, path, "number") || !require(o, path, "type"))
            return false;
        if (!integer(o.value("number"), path + "number", 0, 255, &b->number) ||
            !integer(o.value("type"), path + "type", 0, 255, &b->type))
            return false;
        if (o.contains("name") && !text(o.value("name"), path + "name", &b->name))
            return false;
        if (o.contains("rawName")) {
            QByteArray raw;
            if (!hexBytes(o.value("rawName"), path + "rawName", &raw))
                return false;
            b->rawName = raw;
        }
        if (o.contains("inputs") && !names(o.value("inputs"), path + "inputs", &b->inputs))
            return false;
        return !o.contains("outputs") || names(o.value("outputs"), path + "outputs", &b->outputs);
    }

    // Every key but flags is required, and run must be a JSON true or false. flags, when given,
    // forces the stored byte that tripBytes otherwise derives from run.
    bool trip(const QJsonValue& v, const JsonPath& path, ImageTrip* t)
    {
        QJsonObject o;
        static const QStringList keys = {"block", "signal", "run", "flags", "date", "time"};
        if (!object(v, path, keys, &o))
            return false;
        for (const char* k : {"block", "signal", "run", "date", "time"})
            if (!require(o, path, k))
                return false;
        if (!integer(o.value("block"), path + "block", 0, 255, &t->block) ||
            !integer(o.value("signal"), path + "signal", 0, 255, &t->signal))
            return false;
        if (!o.value("run").isBool())
            return fail(path + "run", QString::fromLatin1(Reason::NotBool));
        t->run = o.value("run").toBool();
        if (o.contains("flags") && !integer(o.value("flags"), path + "flags", 0, 255, &t->flags))
            return false;
        return dateTime(o, path, t);
    }

    // All four keys are required. The && chain stops at the first value that fails, so only that
    // one is reported.
    bool fault(const QJsonValue& v, const JsonPath& path, ImageFault* f)
    {
        QJsonObject o;
        static const QStringList keys = {"block", "code", "date", "time"};
        if (!object(v, path, keys, &o))
            return false;
        for (const char* k : {"block", "code", "date", "time"})
            if (!require(o, path, k))
                return false;
        return integer(o.value("block"), path + "block", 0, 255, &f->block) &&
               code(o.value("code"), path + "code", &f->code) && dateTime(o, path, f);
    }

    // Reads top[key] as a list of at most capacity items, calling the member function one for each
    // element with its indexed path. A missing key means an empty list and is not an error.
    template <typename T, typename Fn>
    bool list(const QJsonObject& top, const QString& key, int capacity, QList<T>* out, Fn one)
    {
        if (!top.contains(key))
            return true;
        const JsonPath path = JsonPath() + key;
        const QJsonValue v = top.value(key);
        if (!v.isArray())
            return fail(path, QString::fromLatin1(Reason::NotArray));
        const QJsonArray a = v.toArray();
        if (a.size() > capacity)
            return fail(path, QString::fromLatin1(Reason::TooMany).arg(a.size()).arg(capacity));
        out->reserve(a.size());
        for (int i = 0; i < a.size(); ++i) {
            T item;
            if (!(this->*one)(a.at(i), path + i, &item))
                return false;
            out->append(item);
        }
        return true;
    }

    // Sets *out only when key is present and holds a whole number 0..hi. An absent key leaves *out
    // as it was.
    bool optionalCount(const QJsonObject& top, const char* key, int hi, std::optional<int>* out)
    {
        if (!top.contains(key))
            return true;
        int n = 0;
        if (!integer(top.value(key), JsonPath() + key, 0, hi, &n))
            return false;
        *out = n;
        return true;
    }

    // Parses the text, checks the top-level keys, then reads the three lists, blockTotal and each
    // variable in ImageVariables, in that order. A syntax error is reported at the parser's own
    // offset.
    bool image(UnitImage* img)
    {
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(m_json, &parse);
        if (parse.error != QJsonParseError::NoError) {
            error = m_file + QLatin1Char(':') + lineColumn(m_json, parse.offset) +
                    QStringLiteral(": ") + parse.errorString();
            return false;
        }
        QJsonObject top;
        // Built once from the fixed keys plus one key per row of ImageVariables, so a new row is
        // accepted without changing this list.
        static const QStringList keys = [] {
            QStringList k = {"blocks", "trips", "faults", "blockTotal"};
            for (const ImageVariable& v : ImageVariables)
                k.append(QLatin1String(v.key));
            return k;
        }();
        // A document whose top is not an object is passed on as a null value, so object reports it
        // with an empty path.
        if (!object(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(), {}, keys, &top))
            return false;
        if (!list(top, "blocks", UnitImage::MaxBlocks, &img->blocks, &Reader::block) ||
            !list(top, "trips", UnitMap::TripCapacity, &img->trips, &Reader::trip) ||
            !list(top, "faults", UnitMap::FaultCapacity, &img->faults, &Reader::fault))
            return false;
        if (!optionalCount(top, "blockTotal", 255, &img->blockTotal))
            return false;
        // Each variable's store runs even when its key is absent, with an empty value. For the
        // since-reset counts this stores 0; for the forced counts it leaves nothing forced.
        for (const ImageVariable& v : ImageVariables) {
            std::optional<int> value;
            if (!optionalCount(top, v.key, UnitImage::MaxCount, &value))
                return false;
            v.store(*img, value);
        }
        return true;
    }

private:
    const QByteArray& m_json;
    QString m_file;
};

// Memory layout: the directory at 2048, one gap byte so that the pointer table starts at an
// odd address, the pointer table (4 bytes per block-table entry, then zeroed slots for a
// forced block total above the blocks held), the descriptors, one gap byte, the texts.
// Bytes 0..2047 are zero, so a zeroed slot leads to an empty block number 0.
constexpr int DirectorySize = 6;
// With DirectoryAddress 2048, as the layout note gives, this is 2048 + 6 + 1 = 2055, an odd
// address.
constexpr int PointerTable = UnitImage::DirectoryAddress + DirectorySize + 1;

// A descriptor holds number, type, a 4-byte name address, the input count with one 4-byte address
// per input, then the output count with one per output. Two inputs and one output give 1 + 1 + 4 +
// 1 + 8 + 1 + 4 = 20.
int descriptorSize(const ImageBlock& b)
{
    return 1 + 1 + 4 + 1 + 4 * int(b.inputs.size()) + 1 + 4 * int(b.outputs.size());
}

// One slot per block-table entry, plus one zeroed slot per block a forced blockTotal adds beyond
// the blocks held; a smaller forced total adds none. Example: 3 blocks taking 4 entries with
// blockTotal 5 need 4 + (5 - 3) = 6 slots.
int slotsNeeded(const UnitImage& img)
{
    return std::max(img.entryCount(),
                    img.entryCount() + (img.reportedBlockTotal() - int(img.blocks.size())));
}

// First byte past the descriptors; they must lie below 65536 (a slot holds a 16-bit address).
qint64 descriptorsEnd(const UnitImage& img)
{
    // Starts after the pointer table and adds each descriptor, plus one gap byte after those at
    // odd indexes, exactly as buildMemory advances desc.
    qint64 end = PointerTable + 4 * qint64(slotsNeeded(img));
    for (int i = 0; i < img.blocks.size(); ++i)
        end += descriptorSize(img.blocks.at(i)) + (i % 2); // see buildMemory
    return end;
}

// Little-endian: the low byte goes at at and the high byte at at + 1. m must already be large
// enough; buildMemory sizes it first.
void put16(QByteArray& m, qint64 at, uint32_t v)
{
    m[at] = char(v & 0xFF);
    m[at + 1] = char((v >> 8) & 0xFF);
}
// The low 16 bits come first, then the high 16 bits, each little-endian, so 0x00012345 becomes 45
// 23 01 00.
void put32(QByteArray& m, qint64 at, uint32_t v)
{
    put16(m, at, v & 0xFFFF);
    put16(m, at + 2, v >> 16);
}

// year is the stored offset from 2000, so day 5, month 12 and year 14 give "05.12.2014".
QString dateText(int day, int month, int year)
{
    return QStringLiteral("%1.%2.%3")
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(2000 + year);
}
QString timeText(int hour, int minute, int second)
{
    return QStringLiteral("%1:%2:%3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(second, 2, 10, QLatin1Char('0'));
}

} // namespace

QByteArray ImageBlock::nameBytes() const
{
    // A forced rawName is used as is; otherwise the shown name is converted by toUnit.
    return rawName ? *rawName : toUnit(name);
}

int UnitImage::entryCount() const
{
    int n = 0;
    for (const ImageBlock& b : blocks)
        n += 1 + ContinuationCount(b.type);
    return n;
}

std::optional<UnitImage> UnitImage::load(const QString& path, QString* error)
{
    QFile f(path);
    // A file that cannot be opened is reported as "PATH: cannot be read: ..." with no line and
    // column. Otherwise its bytes go to fromJson.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") +
                     QString::fromLatin1(Reason::CannotOpen).arg(f.errorString());
        return std::nullopt;
    }
    return fromJson(f.readAll(), path, error);
}

std::optional<UnitImage> UnitImage::fromJson(const QByteArray& json, const QString& path,
                                             QString* error)
{
    UnitImage img;
    img.path = path;
    Reader reader(json, path);
    bool ok = reader.image(&img);
    // Even when every value reads, the layout must fit. If the descriptors end beyond 0x10000, the
    // image is refused and the error is placed at "blocks".
    if (ok && descriptorsEnd(img) > 0x10000)
        ok = reader.fail(JsonPath() + QStringLiteral("blocks"),
                         QString::fromLatin1(Reason::NoRoom).arg(descriptorsEnd(img)));
    // *error is set only on failure, and only when error is not null.
    if (!ok) {
        if (error)
            *error = reader.error;
        return std::nullopt;
    }
    return img;
}

QByteArray UnitImage::toJson() const
{
    QJsonArray jb;
    for (const ImageBlock& b : blocks) {
        // name, inputs and outputs are written for every block even when empty. rawName goes out
        // as upper-case hex bytes separated by spaces, the form hexBytes reads.
        QJsonObject o{{"number", b.number}, {"type", b.type}, {"name", b.name}};
        if (b.rawName)
            o.insert("rawName", QString::fromLatin1(b.rawName->toHex(' ').toUpper()));
        o.insert("inputs", QJsonArray::fromStringList(b.inputs));
        o.insert("outputs", QJsonArray::fromStringList(b.outputs));
        jb.append(o);
    }
    QJsonArray jt;
    for (const ImageTrip& t : trips) {
        QJsonObject o{{"block", t.block},
                      {"signal", t.signal},
                      {"run", t.run},
                      {"date", dateText(t.day, t.month, t.year)},
                      {"time", timeText(t.hour, t.minute, t.second)}};
        // flags is written only when forced; -1 means it follows run.
        if (t.flags >= 0)
            o.insert("flags", t.flags);
        jt.append(o);
    }
    QJsonArray jf;
    for (const ImageFault& f : faults)
        jf.append(QJsonObject{{"block", f.block},
                              {"code", QStringLiteral("0x%1")
                                           .arg(f.code, 4, 16, QLatin1Char('0'))
                                           .toUpper()
                                           .replace("0X", "0x")},
                              {"date", dateText(f.day, f.month, f.year)},
                              {"time", timeText(f.hour, f.minute, f.second)}});
    QJsonObject top{{"blocks", jb}, {"trips", jt}, {"faults", jf}};
    if (blockTotal)
        top.insert("blockTotal", *blockTotal);
    for (const ImageVariable& v : ImageVariables)
        if (const std::optional<int> value = v.stored(*this))
            top.insert(QLatin1String(v.key), *value);
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

QByteArray UnitImage::tripBytes(const ImageTrip& t)
{
    // Bytes 1, 4 and 5 stay zero; second, minute, hour, day, month and year fill bytes 6..11 in
    // that order.
    QByteArray r(12, '\0');
    r[0] = char(t.block);
    r[2] = char(t.signal);
    // Without a forced flags byte, RUN stores 1 and STOP stores 0.
    r[3] = char(t.flags >= 0 ? t.flags : (t.run ? 1 : 0));
    r[6] = char(t.second);
    r[7] = char(t.minute);
    r[8] = char(t.hour);
    r[9] = char(t.day);
    r[10] = char(t.month);
    r[11] = char(t.year);
    return r;
}

QByteArray UnitImage::faultBytes(const ImageFault& f)
{
    // The code is little-endian at bytes 2 and 3, so 0x1234 gives 0x34 then 0x12. Time and date
    // fill bytes 12..17, and the other bytes stay zero.
    QByteArray r(18, '\0');
    r[0] = char(f.block);
    r[2] = char(f.code & 0xFF);
    r[3] = char((f.code >> 8) & 0xFF);
    r[12] = char(f.second);
    r[13] = char(f.minute);
    r[14] = char(f.hour);
    r[15] = char(f.day);
    r[16] = char(f.month);
    r[17] = char(f.year);
    return r;
}

ImageTrip UnitImage::tripFromBytes(const QByteArray& rec)
{
    ImageTrip t;
    // A record shorter than 12 bytes yields a default ImageTrip.
    if (rec.size() < 12)
        return t;
    auto b = [&](int i) { return int(uint8_t(rec.at(i))); };
    t.block = b(0);
    t.signal = b(2);
    t.run = (b(3) & 1) != 0;
    // flags stays -1 when the byte is what run alone would store (1 or 0), so tripBytes rebuilds
    // the same byte. Any other byte is kept as forced: 3 gives run true and flags 3.
    t.flags = (b(3) == (t.run ? 1 : 0)) ? -1 : b(3);
    t.second = b(6);
    t.minute = b(7);
    t.hour = b(8);
    t.day = b(9);
    t.month = b(10);
    t.year = b(11);
    return t;
}

ImageFault UnitImage::faultFromBytes(const QByteArray& rec)
{
    ImageFault f;
    // A record shorter than 18 bytes yields a default ImageFault.
    if (rec.size() < 18)
        return f;
    auto b = [&](int i) { return int(uint8_t(rec.at(i))); };
    f.block = b(0);
    f.code = b(2) | (b(3) << 8);
    f.second = b(12);
    f.minute = b(13);
    f.hour = b(14);
    f.day = b(15);
    f.month = b(16);
    f.year = b(17);
    return f;
}

// Sizes the memory from the texts, then writes the directory, one pointer slot per block, and each
// descriptor with its texts, in block order. Descriptors and texts advance with the same gap
// pattern, so descriptorsEnd and the sizing here must keep matching the loop below.
QByteArray UnitImage::buildMemory() const
{
    // Texts first: their total decides the memory size.
    qint64 textBytes = blocks.size() / 2; // gap bytes
    for (const ImageBlock& b : blocks) {
        // Each text takes a length byte plus its bytes.
        textBytes += 1 + b.nameBytes().size();
        for (const QString& s : b.inputs)
            textBytes += 1 + toUnit(s).size();
        for (const QString& s : b.outputs)
            textBytes += 1 + toUnit(s).size();
    }
    const qint64 descEnd = descriptorsEnd(*this);
    if (descEnd > 0x10000)
        return QByteArray(PointerTable, '\0'); // refused by fromJson; never built
    const qint64 textStart = descEnd + 1;      // one gap byte: texts start at an odd address
    // Bytes below DirectoryAddress and every slot not written below stay zero from this
    // initialisation.
    QByteArray m(textStart + textBytes, '\0');

    // The directory words are the pointer table's address, a zero word, and the low byte of the
    // reported block total, which differs from the block count when forced.
    put16(m, DirectoryAddress, PointerTable);
    put16(m, DirectoryAddress + 2, 0);
    put16(m, DirectoryAddress + 4, uint32_t(reportedBlockTotal() & 0xFF));

    qint64 slot = PointerTable;
    qint64 desc = PointerTable + 4 * qint64(slotsNeeded(*this));
    qint64 text = textStart;
    // Stores a length byte and the bytes at the next text address, advances text past them, and
    // returns the address written at so that the descriptor can point to it.
    auto putText = [&](const QByteArray& bytes) {
        const qint64 at = text;
        m[at] = char(bytes.size());
        std::copy(bytes.begin(), bytes.end(), m.begin() + at + 1);
        text += 1 + bytes.size();
        return uint32_t(at);
    };
    for (int i = 0; i < blocks.size(); ++i) {
        const ImageBlock& b = blocks.at(i);
        // The block's first slot holds its descriptor address. Addresses stay below 65536, so
        // put32 writes a zero high half.
        put32(m, slot, uint32_t(desc));
        slot += 4 * (1 + ContinuationCount(b.type)); // continuation slots stay 0: never read
        qint64 p = desc;
        m[p++] = char(b.number);
        m[p++] = char(b.type);
        put32(m, p, putText(b.nameBytes()));
        p += 4;
        // The input and output counts fit one byte because names limits each list to 255 entries.
        m[p++] = char(b.inputs.size());
        for (const QString& s : b.inputs) {
            put32(m, p, putText(toUnit(s)));
            p += 4;
        }
        m[p++] = char(b.outputs.size());
        for (const QString& s : b.outputs) {
            put32(m, p, putText(toUnit(s)));
            p += 4;
        }
        text += i % 2; // texts of blocks 1, 3, ... are followed by a gap byte, like descriptors
        // A gap byte after every second descriptor: descriptors lie at odd and at even
        // addresses (odd, odd, even, even, ...), and so do the addresses inside them.
        desc = p + (i % 2);
    }
    return m;
}
