// STUB: replaced by its owner.
#include "log/LogTable.h"
LogTable::LogTable(QObject* parent) : QAbstractTableModel(parent) {}
void LogTable::setRowCount(int) {}
QString LogTable::cell(int, int) const { return {}; }
void LogTable::setCell(int, int, const QString&) {}
void LogTable::setHeader(const QStringList&) {}
void LogTable::setRow(int, const Row&) {}
void LogTable::setRows(std::vector<Row>&&) {}
void LogTable::setCurrentRow(int) {}
int LogTable::rowCount(const QModelIndex&) const { return 0; }
int LogTable::columnCount(const QModelIndex&) const { return 4; }
QVariant LogTable::data(const QModelIndex&, int) const { return {}; }
QVariant LogTable::headerData(int, Qt::Orientation, int) const { return {}; }
Qt::ItemFlags LogTable::flags(const QModelIndex&) const { return Qt::ItemIsEnabled; }
