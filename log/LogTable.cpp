/*
 * Serves a log grid as a Qt table model. Its cell API counts row 0 as the header, which is stored
 * apart in m_header, and rows 1 and up as data. The Qt model sees only the data rows, so cell row
 * r is model row r − 1. Each setter emits the matching change signal, keeping attached views in
 * step.
 */
#include "log/LogTable.h"

#include <QStringList>
#include <algorithm>

LogTable::LogTable(QObject* parent) : QAbstractTableModel(parent) {}

void LogTable::setRowCount(int n)
{
    // n counts the header row: n = 5 keeps 4 data rows, and any n ≤ 1 keeps none.
    const int rows = std::max(n, 1) - 1; // data rows
    const int have = int(m_rows.size());
    if (rows > have) {
        beginInsertRows({}, have, rows - 1);
        m_rows.resize(size_t(rows)); // new cells are empty texts
        endInsertRows();
    } else if (rows < have) {
        beginRemoveRows({}, rows, have - 1);
        m_rows.resize(size_t(rows));
        // Shrinking also gives the memory back, so a large log cleared to a few rows does not keep
        // its old size.
        m_rows.shrink_to_fit();
        endRemoveRows();
    }
}

QString LogTable::cell(int column, int row) const
{
    if (column < 0 || column >= Columns || row < 0 || row >= RowCount())
        return QString();
    // Out-of-range coordinates give an empty string rather than failing.
    return row == 0 ? m_header[size_t(column)] : m_rows[size_t(row - 1)][size_t(column)];
}

void LogTable::setCell(int column, int row, const QString& text)
{
    if (column < 0 || column >= Columns || row < 0 || row >= RowCount())
        return;
    if (row == 0) {
        m_header[size_t(column)] = text;
        // A header change goes out as headerDataChanged; no dataChanged is emitted for row 0.
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
        return;
    }
    m_rows[size_t(row - 1)][size_t(column)] = text;
    const QModelIndex at = index(row - 1, column);
    Q_EMIT dataChanged(at, at, {Qt::DisplayRole});
}

void LogTable::setHeader(const QStringList& texts)
{
    for (int c = 0; c < Columns; ++c)
        m_header[size_t(c)] = c < texts.size() ? texts.at(c) : QString();
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, Columns - 1);
}

void LogTable::setRow(int row, const Row& cells)
{
    // Row 0 (the header) cannot be set here; setHeader is the way to change it.
    if (row < 1 || row >= RowCount())
        return;
    m_rows[size_t(row - 1)] = cells;
    Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, Columns - 1), {Qt::DisplayRole});
}

void LogTable::fillRows(int from, const QString& text)
{
    // A from of 0 or less starts at the first data row, so the header is never filled.
    from = std::max(from, 1);
    if (from >= RowCount())
        return;
    for (size_t r = size_t(from - 1); r < m_rows.size(); ++r)
        m_rows[r].fill(text); // one shared text: no allocation per cell
    // The last model row is RowCount() − 2, since cell rows include the header.
    Q_EMIT dataChanged(index(from - 1, 0), index(RowCount() - 2, Columns - 1), {Qt::DisplayRole});
}

void LogTable::setRows(std::vector<Row>&& rows)
{
    // A reset rather than row inserts or removes, because the new vector may have any size. Views
    // drop their selection and scroll position.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void LogTable::setCurrentRow(int row)
{
    m_currentRow = row;
    Q_EMIT currentRowChanged(row); // also when unchanged: the views scroll to it again
}

int LogTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant LogTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= Columns || index.row() >= int(m_rows.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_rows[size_t(index.row())][size_t(index.column())];
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant LogTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= Columns)
            return {};
        if (role == Qt::DisplayRole)
            return m_header[size_t(section)];
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    // Rows have no titles of their own (the grids have no fixed column).
    if (role == Qt::DisplayRole && section >= 0 && section < int(m_rows.size()))
        return QString();
    return {};
}

Qt::ItemFlags LogTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are never editable through views; they change only through the setters above.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
