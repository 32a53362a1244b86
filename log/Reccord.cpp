#include "log/Reccord.h"

#include "log/LogTable.h"
#include "log/TimeFilter.h"
#include "unit/RecordText.h"

#include <QStringBuilder>
#include <QStringList>
#include <algorithm>

namespace
{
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

Reccord::Reccord(LogStore& store, LogTable& trips, LogTable& faults, const TimeFilter& filter,
                 const int8_t& languageFlag)
    : m_store(store), m_trips(trips), m_faults(faults), m_filter(filter), m_language(languageFlag)
{
    WriteTimer.setInterval(30);
    WriteTimer.setSingleShot(false);
    connect(&WriteTimer, &QTimer::timeout, this, &Reccord::WriteTimerTimer);
    m_trips.setHeader(RecordText::tripHeader(m_language));
    m_faults.setHeader(RecordText::faultHeader(m_language));
}

int Reccord::tripCount() const
{
    return std::clamp(int(m_store.TripCount), 0, TripCapacity);
}

int Reccord::faultCount() const
{
    return std::clamp(int(m_store.FaultCount), 0, FaultCapacity);
}

void Reccord::DecodeTrip(const TripRecord& record)
{
    if (const auto cells = RecordText::decodeTrip(record, m_store, m_language)) {
        const int row = rowWithin(m_trips, m_store.TripRow);
        if (row >= m_trips.RowCount())
            m_trips.setRowCount(row + 1); // one row more, its cells ""
        m_trips.setRow(row, {(*cells)[0], (*cells)[1], (*cells)[2], (*cells)[3]});
        m_store.TripRow = row + 1;
    }
    Q_EMIT m_trips.repaintRequested();
}

void Reccord::DecodeFault(const FaultRecord& record)
{
    const RecordText::FaultRow cells = RecordText::decodeFault(record, m_store, m_language);
    const int row = rowWithin(m_faults, m_store.FaultRow);
    if (row >= m_faults.RowCount())
        m_faults.setRowCount(row + 1);
    // Column 3 is not written: it keeps what it held.
    m_faults.setRow(row, {cells[0], cells[1], cells[2], m_faults.cell(3, row)});
    m_store.FaultRow = row + 1;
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
    LogStore& store = m_store;
    if (store.TripFillPos < 0)
        store.TripFillPos = 0;
    if (store.TripFillPos < tripCount()) { // one record per tick, shown or not
        const TripRecord& record = store.Trips[size_t(store.TripFillPos)];
        if (m_filter.Accepts(record.time()))
            DecodeTrip(record);
        ++store.TripFillPos;
        return;
    }

    // A count above the capacity: the records past it were never held and count as done.
    store.TripFillPos = std::max(store.TripFillPos, store.TripCount);
    FinishGrid(m_trips, store.TripRow); // both trip grids share the table
    WriteTimer.stop();
    m_restTakenByRefill = false;
    Q_EMIT tripFillEnded();
}

void Reccord::RefillTrips()
{
    LogStore& store = m_store;
    if (store.TripCount <= 0)
        return; // the grids keep what they show (a loaded table file)
    if (WriteTimer.isActive() && !m_restTakenByRefill) {
        m_restTakenByRefill = true;
        Q_EMIT tripFillTakenOver();
    }
    store.TripRow = 1;
    store.TripFillPos = 0;
    const int count = tripCount();
    while (store.TripFillPos < count) {
        const TripRecord& record = store.Trips[size_t(store.TripFillPos)];
        if (m_filter.Accepts(record.time()))
            DecodeTrip(record);
        ++store.TripFillPos;
    }
    store.TripFillPos = store.TripCount; // also past a count above the capacity
    FinishGrid(m_trips, store.TripRow);
    Q_EMIT m_trips.repaintRequested();
}

void Reccord::RefillFaults()
{
    LogStore& store = m_store;
    if (store.FaultCount <= 0)
        return;
    store.FaultRow = 1;
    store.FaultFillPos = 0;
    const int count = faultCount();
    while (store.FaultFillPos < count) {
        const FaultRecord& record = store.Faults[size_t(store.FaultFillPos)];
        if (m_filter.Accepts(record.time()))
            DecodeFault(record);
        ++store.FaultFillPos;
    }
    store.FaultFillPos = store.FaultCount;
    FinishGrid(m_faults, store.FaultRow);
    Q_EMIT m_faults.repaintRequested();
}

void Reccord::ClearTables()
{
    m_store.TripRow = 1;
    m_store.FaultRow = 1;
    m_restTakenByRefill = false;
    for (LogTable* table : {&m_trips, &m_faults}) {
        table->setRowCount(1); // down to the header row
        FinishGrid(*table, 1); // 35 rows, rows 1..34 blank, row 1 current
        Q_EMIT table->repaintRequested();
    }
}
