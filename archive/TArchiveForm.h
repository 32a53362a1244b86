// The archive window: the units of the archive (first block's name, when last read), a time
// range (the last 30 days when opened), the unit's trips and faults in tables drawn like the
// main grids, and an export of both tables as table files.
#pragma once

#include "archive/Archive.h"
#include "log/LogTable.h"

#include <QDialog>
#include <cstdint>
#include <memory>

class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;

class TArchiveForm : public QDialog
{
    Q_OBJECT
public:
    // The colours are the main window's, read at every paint.
    TArchiveForm(const ArchiveLocation& location, int languageFlag, const uint32_t* rowColour,
                 const uint32_t* runColour, const uint32_t* stopColour, QWidget* parent = nullptr);
    ~TArchiveForm() override;

    QTableWidget* UnitList = nullptr;
    QDateTimeEdit* FromEdit = nullptr;
    QDateTimeEdit* ToEdit = nullptr;
    QPushButton* ShowButton = nullptr;
    QPushButton* ExportButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QTabWidget* Pages = nullptr;
    QTableView* TripGrid = nullptr;
    QTableView* FaultGrid = nullptr;
    QLabel* InfoLabel = nullptr;
    LogTable Trips;
    LogTable Faults;

    // Reads the units again and shows the first one's records.
    void loadUnits();
    // The selected unit's records within the range.
    void showRecords();
    // Both tables (data rows) as table files; the info line tells the result.
    bool exportTables(const QString& tripsPath, const QString& faultsPath);
    void ExportButtonClick(); // asks for the two files, then exportTables

private:
    std::unique_ptr<Archive> m_archive;
    QList<ArchiveUnit> m_units;
    int m_language = 0;
};
