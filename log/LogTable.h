// The contents of the grids of one kind (trips or faults), shared by the two grids that show
// them. Addressed like a string grid: row 0 is the header row, data rows start at 1; cells
// are (column, row). In the model, grid row r (r >= 1) is model row r - 1 and row 0 is the
// horizontal header.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <vector>

class LogTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int Columns = 4;
    using Row = std::array<QString, Columns>;

    explicit LogTable(QObject* parent = nullptr);

    // Grid-style access.
    int RowCount() const { return int(m_rows.size()) + 1; } // header row included
    void setRowCount(int n);                                // n >= 1; new cells are ""
    QString cell(int column, int row) const;                // row 0: header text
    void setCell(int column, int row, const QString& text);
    void setHeader(const QStringList& texts);
    void setRow(int row, const Row& cells);
    // Every cell of rows from..last gets the text (one change notice).
    void fillRows(int from, const QString& text);
    // Replaces all data rows at once (loading a file).
    void setRows(std::vector<Row>&& rows);
    const std::vector<Row>& rows() const { return m_rows; }

    // The grid's current row (the views select it and scroll to it).
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void currentRowChanged(int row);
    void repaintRequested();

private:
    Row m_header;
    std::vector<Row> m_rows;
    int m_currentRow = 1;
};
