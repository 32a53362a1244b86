/*
 * Turns trip and fault records into the text cells of grid rows. Each decoder resolves the
 * record's block number through LogStore to a head entry and a continuation depth. That depth
 * shifts the signal or fault code into the head's input or output names. The date and time cells
 * come from the record's six time bytes, and the fixed words come from two static language tables
 * chosen by languageFlag.
 */
#include "unit/RecordText.h"

#include "unit/UnitText.h"

#include <QStringBuilder>

namespace
{
// The texts of the rows, Russian (0) and English (1).
struct RowTexts {
    QString run;     // Flags bit 0 = 1
    QString stop;    // Flags bit 0 = 0
    QString address; // fault rows 7 and 8
    // Indexed by faultTextIndex; only rows 1 to 11 are ever picked.
    std::array<QString, 13> faults;
    QStringList tripHeader;
    QStringList faultHeader;
};

const RowTexts& rowTexts(int languageFlag)
{
    static const RowTexts ru{
        QStringLiteral("ПУСК"),
        QStringLiteral("СТОП"),
        QStringLiteral("АДРЕС"),
        {QStringLiteral("СБРОС НЕИСПР."), QStringLiteral("НЕИСПР. ВОД."),
         QStringLiteral("НЕИСПР. ПАМЯТИ."), QStringLiteral("НЕВЕРНАЯ К.СУММА."),
         QStringLiteral("ОШИБКА АЛГОРИТМА."), QStringLiteral("БЛОК НЕ НАЙДЕН."),
         QStringLiteral("УТЕРЯНА СВЯЗЬ С "), QStringLiteral("НЕВЕРНЫЙ ТИП."),
         QStringLiteral("ЛИШНИЙ БЛОК."), QStringLiteral("НЕИЗ. ОШИБКА."),
         QStringLiteral("ПИТАНИЕ ДИСКР.ВХОДОВ."), QStringLiteral("ЗАЩИТА ВХОДА."),
         QStringLiteral("НЕИСПР. СВЕТОДИОД.")},
        {QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Событие"),
         QStringLiteral("Отладка")},
        {QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Неисправность"),
         QStringLiteral("Отладка")},
    };
    static const RowTexts en{
        QStringLiteral("RUN"),
        QStringLiteral("STOP"),
        QStringLiteral("ADDRESS"),
        {QStringLiteral("ERROR RESETS."), QStringLiteral("FOS FAULT."),
         QStringLiteral("MEMORY FAULT."), QStringLiteral("CRC ERROR."),
         QStringLiteral("COMMAND ERROR."), QStringLiteral("BLOCK NOT FOUND."),
         QStringLiteral("CONNECTION LOST."), QStringLiteral("ILLEGAL TYPE."),
         QStringLiteral("EXCESS BLOCK."), QStringLiteral("UNKNOWN ERROR."),
         QStringLiteral("INPUTS VOLTAGE."), QStringLiteral("INP PROTECTION."),
         QStringLiteral("LED FAULT.")},
        {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Trips"),
         QStringLiteral("Debug")},
        {QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Faults"),
         QStringLiteral("Debug")},
    };
    return languageFlag == 0 ? ru : en;
}

// The hidden column 3 of a trip row, the same in both languages.
const QString& runMark(bool run)
{
    // Static, so the returned reference stays valid after the call.
    static const QString runText = QStringLiteral("RUN");
    static const QString stopText = QStringLiteral("STOP");
    return run ? runText : stopText;
}
} // namespace

namespace RecordText
{
QString pad2(int v)
{
    // Pads only below 10, so a value of 100 or more gives three digits.
    return v < 10 ? QLatin1Char('0') + QString::number(v) : QString::number(v);
}

QString dateText(const uint8_t* time)
{
    // The year byte is an offset from 2000, so its 0..255 range covers 2000..2255.
    return pad2(time[Day]) % QLatin1Char('.') % pad2(time[Month]) % QLatin1Char('.') %
           QString::number(2000 + time[Year]);
}

QString timeText(const uint8_t* time)
{
    return pad2(time[Hour]) % QLatin1Char(':') % pad2(time[Minute]) % QLatin1Char(':') %
           pad2(time[Second]);
}

QStringList tripHeader(int languageFlag)
{
    return rowTexts(languageFlag).tripHeader;
}

QStringList faultHeader(int languageFlag)
{
    return rowTexts(languageFlag).faultHeader;
}

const std::array<QString, 13>& faultTexts(int languageFlag)
{
    return rowTexts(languageFlag).faults;
}

// Ranges are checked before single codes, and every unlisted code falls to row 9. For example,
// 0x5016 gives 11 and 0x5022 gives 5.
int faultTextIndex(uint16_t code)
{
    if (code >= 0x5000 && code <= 0x5003)
        return 1;
    if (code >= 0x5014 && code <= 0x5019)
        return 11;
    switch (code) {
    case 0x501A:
        return 10;
    case 0x5020:
        return 2;
    case 0x5021:
        return 3;
    case 0x5022: // shares the row of 0xFF00
    case 0xFF00:
        return 5;
    case 0xFF01:
        return 6;
    case 0xFF02:
        return 7;
    case 0xFF03:
        return 8;
    default:
        return 9;
    }
}

std::optional<TripRow> decodeTrip(const TripRecord& record, const LogStore& blocks,
                                  int languageFlag)
{
    const int n = record.Block();
    if (!blocks.isKnownBlock(n)) // an unknown block (also any number above 111): no row
        return std::nullopt;
    // h is the head entry's position; d counts the continuation entries between it and the indexed
    // entry.
    const auto [h, d] = blocks.ResolveBlock(n);
    const BlockRecord& head = blocks.Blocks[size_t(h)];
    const uint8_t* time = record.time();
    const bool run = (record.Flags() & 1) != 0;
    const RowTexts& texts = rowTexts(languageFlag);

    // The signal index in signed 8-bit arithmetic; outside the name lists: no name.
    const int s = record.Signal();
    QString name;
    if (s < 6) {
        // Inputs start at signal 2: d = 1, s = 3 gives Inputs[3], while s = 0 at depth 0 gives -2
        // and leaves no name.
        const int8_t i = int8_t(2 * d + s - 2);
        if (i >= 0 && i < InputNames)
            name = fromUnit(head.Inputs[size_t(i)]);
    } else {
        // Outputs start at signal 6: d = 2, s = 7 gives Outputs[5]. The int8_t cast wraps large
        // values, so s = 200 at d = 0 becomes -62 and leaves no name.
        const int8_t i = int8_t(2 * d + s - 6);
        if (i >= 0 && i < OutputNames)
            name = fromUnit(head.Outputs[size_t(i)]);
    }
    // The event cell is the RUN or STOP word, a dot, then the signal name.
    return TripRow{dateText(time), timeText(time),
                   (run ? texts.run : texts.stop) % QLatin1Char('.') % name, runMark(run)};
}

FaultRow decodeFault(const FaultRecord& record, const LogStore& blocks, int languageFlag)
{
    const int n = record.Block();
    const bool known = blocks.isKnownBlock(n); // unknown: the name parts stay empty
    // An unknown block still yields position 0, so head is a valid reference; no branch reads its
    // names unless known.
    const auto [h, d] = known ? blocks.ResolveBlock(n) : std::pair<int, int>(0, 0);
    const BlockRecord& head = blocks.Blocks[size_t(h)];
    const uint8_t* time = record.time();
    const uint16_t code = record.Code();
    const int k = faultTextIndex(code);
    const RowTexts& texts = rowTexts(languageFlag);

    QString text = texts.faults[size_t(k)];
    if (k == 1) {
        // The code's low byte picks the input: 0x5002 at depth 1 gives Inputs[4].
        const int i = 2 * d + (code & 0xFF);
        if (known && i >= 0 && i < InputNames)
            text += fromUnit(head.Inputs[size_t(i)]);
    } else if (k == 7 || k == 8) {
        // Codes 0xFF02 and 0xFF03 append the address word and the raw block number, known or not,
        // directly after the fault text.
        text += texts.address % QLatin1Char(' ') % QString::number(n);
    } else if (known) {
        // Any other row ends with the head block's name, so a continuation entry's fault reads as
        // its head block.
        text += fromUnit(head.Name);
    }
    return FaultRow{dateText(time), timeText(time), text};
}
} // namespace RecordText
