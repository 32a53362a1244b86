// The archive window: the units of the archive (first block's name, when last read), a time
// range (the last 30 days when opened), the unit's trips and faults in tables drawn like the
// main grids, and an export: both tables as table files, or both logs merged in time order
// into one CSV or JSON Lines file (the format chosen beside the button).
//
// The archive is opened and its units are read on a worker thread (a connection of its own),
// the window saying it is reading meanwhile: a server that is down or does not answer never
// holds the window. Once the list is there, the records are read on the window's thread.
#pragma once

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "log/LogTable.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <span>

class QComboBox;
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
    QComboBox* FormatBox = nullptr; // the export's format: table files, CSV, JSON Lines
    QPushButton* ExportButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QTabWidget* Pages = nullptr;
    QTableView* TripGrid = nullptr;
    QTableView* FaultGrid = nullptr;
    QLabel* InfoLabel = nullptr;
    LogTable Trips;
    LogTable Faults;

    // Reads the units again on the worker thread, then shows the first one's records (a
    // reading under way is left to end).
    void loadUnits();
    // The units are being read.
    bool loading() const { return m_listing.isRunning(); }
    // The selected unit's records within the range.
    void showRecords();
    // Both tables (data rows) as table files; the info line tells the result.
    bool exportTables(const QString& tripsPath, const QString& faultsPath);
    // Both logs merged in time order into one file of the format (csv or jsonl); the info
    // line tells the result.
    bool exportRecords(const QString& path, ArchiveExport::Format format);
    // The format FormatBox offers at an index.
    static ArchiveExport::Format formatAt(int index);
    // Table files: asks for the two files, then exportTables; CSV, JSON Lines: asks for one
    // file, then exportRecords.
    void ExportButtonClick();

private:
    // What the worker thread read: the units, or why the archive could not be opened.
    struct Listing {
        bool opened = false;
        QList<ArchiveUnit> units;
        QString error;
    };
    static Listing list(const ArchiveLocation& location);
    void listed();
    bool ready(); // the window's own connection is open; the info line says why not
    // The selected unit's records within the range, read and written row by row.
    bool exportTo(ArchiveExport::Format format, std::span<const ArchiveExport::Output> outputs);

    QFutureWatcher<Listing> m_listing;
    std::unique_ptr<Archive> m_archive;
    QList<ArchiveUnit> m_units;
    int m_language = 0;
    QThreadPool m_pool; // the reading's thread; last, so that it ends first
};
