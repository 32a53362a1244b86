#include "log/Reccord.h"

#include "link/LvuCore.h"
#include "log/UnitText.h"

#include <QStringBuilder>
#include <QStringList>
#include <algorithm>

namespace
{
// The texts of the rows, Russian (0) and English (1).
struct RowTexts {
    QString run;     // Flags bit 0 = 1
    QString stop;    // Flags bit 0 = 0
    QString address; // fault rows 7 and 8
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
    static const QString runText = QStringLiteral("RUN");
    static const QString stopText = QStringLiteral("STOP");
    return run ? runText : stopText;
}

const QString& blankCell()
{
    static const QString blank = QStringLiteral(" ");
    return blank;
}

constexpr int MinimumRows = 35; // an empty grid: the header row and 34 blank rows

// Row n of the grid, kept within 1..RowCount(): the next row to write is never past the
// row after the last one.
int rowWithin(const LogTable& table, int n)
{
    return std::clamp(n, 1, table.RowCount());
}
} // namespace

Reccord::Reccord(LvuCore& core) : m_core(core)
{
    WriteTimer.setInterval(30);
    WriteTimer.setSingleShot(false);
    connect(&WriteTimer, &QTimer::timeout, this, &Reccord::WriteTimerTimer);
    m_core.TripTable.setHeader(tripHeader(m_core.LanguageFlag));
    m_core.FaultTable.setHeader(faultHeader(m_core.LanguageFlag));
}

int Reccord::tripCount() const
{
    return std::clamp(int(m_core.Store.TripCount), 0, TripCapacity);
}

int Reccord::faultCount() const
{
    return std::clamp(int(m_core.Store.FaultCount), 0, FaultCapacity);
}

QString Reccord::pad2(int v)
{
    return v < 10 ? QLatin1Char('0') + QString::number(v) : QString::number(v);
}

QString Reccord::dateText(const uint8_t* time)
{
    return pad2(time[Day]) % QLatin1Char('.') % pad2(time[Month]) % QLatin1Char('.') %
           QString::number(2000 + time[Year]);
}

QString Reccord::timeText(const uint8_t* time)
{
    return pad2(time[Hour]) % QLatin1Char(':') % pad2(time[Minute]) % QLatin1Char(':') %
           pad2(time[Second]);
}

QStringList Reccord::tripHeader(int languageFlag)
{
    return rowTexts(languageFlag).tripHeader;
}

QStringList Reccord::faultHeader(int languageFlag)
{
    return rowTexts(languageFlag).faultHeader;
}

const std::array<QString, 13>& Reccord::FaultTexts(int languageFlag)
{
    return rowTexts(languageFlag).faults;
}

int Reccord::FaultTextIndex(uint16_t code)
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

void Reccord::DecodeTrip(const TripRecord& record)
{
    LogStore& store = m_core.Store;
    LogTable& grid = m_core.TripTable; // EventPanelGrid and EventGrid
    const int n = record.Block();
    if (store.isKnownBlock(n)) { // an unknown block (also any number above 111): no row
        const auto [h, d] = store.ResolveBlock(n);
        const BlockRecord& head = store.Blocks[size_t(h)];
        const uint8_t* time = record.time();
        const bool run = (record.Flags() & 1) != 0;
        const RowTexts& texts = rowTexts(m_core.LanguageFlag);

        // The signal index in signed 8-bit arithmetic; outside the name lists: no name.
        const int s = record.Signal();
        QString name;
        if (s < 6) {
            const int8_t i = int8_t(2 * d + s - 2);
            if (i >= 0 && i < InputNames)
                name = fromUnit(head.Inputs[size_t(i)]);
        } else {
            const int8_t i = int8_t(2 * d + s - 6);
            if (i >= 0 && i < OutputNames)
                name = fromUnit(head.Outputs[size_t(i)]);
        }

        const int row = rowWithin(grid, store.TripRow);
        if (row >= grid.RowCount())
            grid.setRowCount(row + 1); // one row more, its cells ""
        grid.setRow(row, {dateText(time), timeText(time),
                          (run ? texts.run : texts.stop) % QLatin1Char('.') % name, runMark(run)});
        store.TripRow = row + 1;
    }
    Q_EMIT grid.repaintRequested();
}

void Reccord::DecodeFault(const FaultRecord& record)
{
    LogStore& store = m_core.Store;
    LogTable& grid = m_core.FaultTable; // ErrorGridPanel and ErrorGrid
    const int n = record.Block();
    const bool known = store.isKnownBlock(n); // unknown: the name parts stay empty
    const auto [h, d] = known ? store.ResolveBlock(n) : std::pair<int, int>(0, 0);
    const BlockRecord& head = store.Blocks[size_t(h)];
    const uint8_t* time = record.time();
    const uint16_t code = record.Code();
    const int k = FaultTextIndex(code);
    const RowTexts& texts = rowTexts(m_core.LanguageFlag);

    QString text = texts.faults[size_t(k)];
    if (k == 1) {
        const int i = 2 * d + (code & 0xFF);
        if (known && i >= 0 && i < InputNames)
            text += fromUnit(head.Inputs[size_t(i)]);
    } else if (k == 7 || k == 8) {
        text += texts.address % QLatin1Char(' ') % QString::number(n);
    } else if (known) {
        text += fromUnit(head.Name);
    }

    const int row = rowWithin(grid, store.FaultRow);
    if (row >= grid.RowCount())
        grid.setRowCount(row + 1);
    // Column 3 is not written: it keeps what it held.
    grid.setRow(row, {dateText(time), timeText(time), text, grid.cell(3, row)});
    store.FaultRow = row + 1;
}

void Reccord::FinishGrid(LogTable& table, int n)
{
    n = rowWithin(table, n);
    table.setRowCount(n < MinimumRows ? MinimumRows : n + 2);
    table.fillRows(n, blankCell());
    table.setCurrentRow(n);
}

void Reccord::WriteTimerTimer()
{
    LogStore& store = m_core.Store;
    if (store.TripFillPos < 0)
        store.TripFillPos = 0;
    if (store.TripFillPos < tripCount()) { // one record per tick, shown or not
        const TripRecord& record = store.Trips[size_t(store.TripFillPos)];
        if (m_core.Filter.Accepts(record.time()))
            DecodeTrip(record);
        ++store.TripFillPos;
        return;
    }

    // A count above the capacity: the records past it were never held and count as done.
    store.TripFillPos = std::max(store.TripFillPos, store.TripCount);
    FinishGrid(m_core.TripTable, store.TripRow); // both trip grids share the table
    WriteTimer.stop();

    // The download waits for the trip tables once it has read everything (LinkStep 0, all
    // faults filled). When a RefillTrips took over the rest before the download came to wait,
    // the download found the tables complete and finished by itself.
    bool downloadWaits = store.FaultFillPos >= faultCount() && m_core.Link.LinkStep == 0;
    if (m_restTakenByRefill && !m_waitingAtRefill)
        downloadWaits = false;
    m_restTakenByRefill = false;
    m_waitingAtRefill = false;
    if (downloadWaits) {
        Q_EMIT fillerFinishedDownload();
        m_core.Loader.FinishDownload();
    }
}

void Reccord::RefillTrips()
{
    LogStore& store = m_core.Store;
    if (store.TripCount <= 0)
        return; // the grids keep what they show (a loaded table file)
    if (WriteTimer.isActive() && !m_restTakenByRefill) {
        m_restTakenByRefill = true;
        m_waitingAtRefill = m_core.Link.LinkStep == 0;
    }
    store.TripRow = 1;
    store.TripFillPos = 0;
    const int count = tripCount();
    while (store.TripFillPos < count) {
        const TripRecord& record = store.Trips[size_t(store.TripFillPos)];
        if (m_core.Filter.Accepts(record.time()))
            DecodeTrip(record);
        ++store.TripFillPos;
    }
    store.TripFillPos = store.TripCount; // also past a count above the capacity
    FinishGrid(m_core.TripTable, store.TripRow);
    Q_EMIT m_core.TripTable.repaintRequested();
}

void Reccord::RefillFaults()
{
    LogStore& store = m_core.Store;
    if (store.FaultCount <= 0)
        return;
    store.FaultRow = 1;
    store.FaultFillPos = 0;
    const int count = faultCount();
    while (store.FaultFillPos < count) {
        const FaultRecord& record = store.Faults[size_t(store.FaultFillPos)];
        if (m_core.Filter.Accepts(record.time()))
            DecodeFault(record);
        ++store.FaultFillPos;
    }
    store.FaultFillPos = store.FaultCount;
    FinishGrid(m_core.FaultTable, store.FaultRow);
    Q_EMIT m_core.FaultTable.repaintRequested();
}

void Reccord::ClearTables()
{
    LogStore& store = m_core.Store;
    store.TripRow = 1;
    store.FaultRow = 1;
    m_restTakenByRefill = false;
    m_waitingAtRefill = false;
    for (LogTable* table : {&m_core.TripTable, &m_core.FaultTable}) {
        table->setRowCount(1); // down to the header row
        FinishGrid(*table, 1); // 35 rows, rows 1..34 blank, row 1 current
        Q_EMIT table->repaintRequested();
    }
}
