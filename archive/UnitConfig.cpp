/*
 * Writes the block table of a log store into a compact byte form, hashes that form to give a
 * unit's fingerprint, and reads the form back into the table or picks out only the first block's
 * name. Writing and reading share the header constants and the one-byte-length text layout. All
 * reading goes through one Reader that remembers the first read past the end, so a truncated
 * configuration is rejected instead of being read in part.
 */
#include "archive/UnitConfig.h"

#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QCryptographicHash>
#include <algorithm>

// Layout: "LVUC", format 1, the entry count, then per entry its number, its type, and 27
// texts (name, 6 inputs, 20 outputs), each a length byte followed by the bytes.
namespace
{
const QByteArray Magic = QByteArrayLiteral("LVUC");
constexpr char Format = 1;
constexpr int TextsPerEntry = 1 + InputNames + OutputNames;

void putText(QByteArray& out, const QByteArray& text)
{
    // A text's length must fit one byte, so a longer text keeps only its first 255 bytes: a
    // 300-byte name is stored as 255.
    const int n = int(std::min<qsizetype>(text.size(), 255));
    out.append(char(n));
    out.append(text.constData(), n);
}

struct Reader {
    const QByteArray& in;
    qsizetype pos = 0;
    bool ok = true;
    // A read past the end clears ok and yields 0, and ok stays cleared for every later read, so
    // callers only need to test ok once, at the end.
    int byte()
    {
        if (pos >= in.size()) {
            ok = false;
            return 0;
        }
        return uint8_t(in[pos++]);
    }
    QByteArray text()
    {
        const int n = byte();
        // The whole text must lie inside the data: at pos 10 of 12 bytes, a length byte of 5 moves
        // pos to 11, and 11 + 5 > 12 fails.
        if (!ok || pos + n > in.size()) {
            ok = false;
            return {};
        }
        QByteArray t = in.mid(pos, n);
        pos += n;
        return t;
    }
};
} // namespace

QByteArray UnitConfig::fromStore(const LogStore& store, int entries)
{
    entries = std::clamp(entries, 0, BlockCapacity);
    QByteArray out = Magic;
    out.append(Format);
    out.append(char(entries));
    for (int i = 0; i < entries; ++i) {
        const BlockRecord& b = store.Blocks[size_t(i)];
        out.append(char(b.Number));
        out.append(char(b.Type));
        putText(out, b.Name);
        for (const QByteArray& t : b.Inputs)
            putText(out, t);
        for (const QByteArray& t : b.Outputs)
            putText(out, t);
    }
    return out;
}

QByteArray UnitConfig::fingerprint(const QByteArray& config)
{
    return QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex();
}

bool UnitConfig::toStore(const QByteArray& config, LogStore& store)
{
    // The table is cleared first, so a rejected header, or entries past the count that was read,
    // leave it empty.
    store.Blocks.fill(BlockRecord{});
    store.BlockIndex.fill(0);
    if (!config.startsWith(Magic) || config.size() < Magic.size() + 2 ||
        config[Magic.size()] != Format)
        return false;
    Reader r{config, Magic.size() + 1};
    const int entries = r.byte();
    if (entries > BlockCapacity)
        return false;
    for (int i = 0; i < entries && r.ok; ++i) {
        BlockRecord& b = store.Blocks[size_t(i)];
        b.Number = uint8_t(r.byte());
        b.Type = uint8_t(r.byte());
        b.Name = r.text();
        for (QByteArray& t : b.Inputs)
            t = r.text();
        for (QByteArray& t : b.Outputs)
            t = r.text();
        // Only numbers below BlockNumberSlots are indexed, and a later entry with the same number
        // takes over the slot.
        if (b.Number < BlockNumberSlots)
            store.BlockIndex[b.Number] = uint8_t(i);
    }
    // A truncated entry also clears what the earlier entries wrote, so the table ends up either
    // whole or empty.
    if (!r.ok) {
        store.Blocks.fill(BlockRecord{});
        store.BlockIndex.fill(0);
    }
    static_assert(TextsPerEntry == 27);
    return r.ok;
}

QString UnitConfig::firstBlockName(const QByteArray& config)
{
    if (!config.startsWith(Magic) || config.size() < Magic.size() + 2 ||
        config[Magic.size()] != Format)
        return {};
    Reader r{config, Magic.size() + 1};
    if (r.byte() == 0)
        return {};
    r.byte();
    r.byte();
    const QByteArray name = r.text();
    return r.ok ? fromUnit(name) : QString();
}
