/*
 * Converts between Windows-1251 bytes and UTF-16 text one character per byte, through two lookup
 * tables built once from Qt's decoder on first use. Both directions keep the length: each byte
 * gives one QChar and each UTF-16 unit gives one byte.
 */
#include "log/UnitText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <mutex>

namespace {
// One table of the 256 characters, built once from the platform's converter, then used by
// plain lookup (a table file may hold millions of lines).
struct Cp1251 {
    std::array<char16_t, 256> toUtf16{};
    std::array<uint8_t, 0x10000> fromUtf16{}; // 0 = no byte (except for U+0000)
    Cp1251()
    {
        QStringDecoder decoder("windows-1251");
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            QString s = decoder.isValid() ? decoder.decode(QByteArrayView(&c, 1)) : QString();
            // A byte the decoder does not turn into exactly one character, or any byte when the
            // codec is unavailable, maps to itself below 0x80 and to U+FFFD above.
            char16_t u = (s.size() == 1) ? char16_t(s.at(0).unicode())
                                         : (b < 0x80 ? char16_t(b) : char16_t(0xFFFD));
            toUtf16[b] = u;
        }
        // Filled from the top down, so where two bytes decode to the same character the lowest
        // byte wins; byte 0 is skipped and index 0 stays 0.
        for (int b = 255; b >= 1; --b)
            if (toUtf16[b] != 0xFFFD)
                fromUtf16[toUtf16[b]] = uint8_t(b);
    }
};
const Cp1251& table()
{
    static const Cp1251 t;
    return t;
}
} // namespace

QString fromUnit(const char* bytes, qsizetype size)
{
    const auto& t = table();
    QString out(size, Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = QChar(t.toUtf16[uint8_t(bytes[i])]);
    return out;
}

QByteArray toUnit(const QString& text)
{
    const auto& t = table();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    const QChar* src = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = src[i].unicode();
        const uint8_t b = t.fromUtf16[u];
        // A unit with no byte, a lone surrogate included, becomes '?'; a zero entry is taken as a
        // byte only for U+0000.
        dst[i] = (b != 0 || u == 0) ? char(b) : '?';
    }
    return out;
}
