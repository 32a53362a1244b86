// The event history window: every record of the archive, to find, see and report. A window
// that stays open beside the main window (not modal):
//  - the units, with their id, the name users gave them (edited in the list, kept in the
//    archive), the first block's name, the last read and the record counts; "All units" first;
//  - a range (by default the 30 days up to the unit's newest record), a search in the event
//    texts, filters by log (trips, faults, both), RUN/STOP, block and signal, all combined;
//  - a chart of the records over the range (dragging over it narrows the range), the table
//    of the matching records in any column's order (read a page at a time as it is scrolled
//    to), and the sequence of events around the chosen record;
//  - an export, a PDF report and printing of what is shown.
// Records the main window archives while it polls appear as they arrive (recordsWritten).
// Every call to the database runs on the history's own thread (HistoryLink): a server that
// goes away is reported and what is shown stays. The unit, the range, the filters and the
// window's place are remembered.
#pragma once

#include "archive/Archive.h"
#include "archive/ArchiveExport.h"
#include "history/EventQuery.h"
#include "history/HistoryLink.h"
#include "unit/LogStore.h"

#include <QWidget>
#include <cstdint>
#include <memory>

class EventChartView;
class HistoryModel;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPageSize;
class QPrinter;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class QTimer;
class SoeView;

class THistoryForm : public QWidget
{
    Q_OBJECT
public:
    // The colours are the main window's, read at every paint.
    THistoryForm(const ArchiveLocation& location, int languageFlag, const uint32_t* rowColour,
                 const uint32_t* runColour, const uint32_t* stopColour, QWidget* parent = nullptr);
    ~THistoryForm() override;

    QTableWidget* UnitList = nullptr; // row 0: all units
    QDateTimeEdit* FromEdit = nullptr;
    QDateTimeEdit* ToEdit = nullptr;
    QPushButton* ShowButton = nullptr;
    QComboBox* LogBox = nullptr;  // trips, faults, both
    QComboBox* KindBox = nullptr; // all, RUN, STOP
    QComboBox* BlockBox = nullptr;
    QComboBox* SignalBox = nullptr;
    QLineEdit* SearchEdit = nullptr;
    EventChartView* Chart = nullptr;
    QTableView* Grid = nullptr;
    HistoryModel* Model = nullptr;
    SoeView* Soe = nullptr;
    QSpinBox* SoeMinutes = nullptr;
    QComboBox* FormatBox = nullptr; // the export's format: table files, CSV, JSON Lines
    QPushButton* ExportButton = nullptr;
    QPushButton* ReportButton = nullptr;
    QPushButton* PrintButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QLabel* CountLabel = nullptr;
    QLabel* InfoLabel = nullptr;

    // Reads the units again (then shows the remembered or the first unit's records).
    void loadUnits();
    bool loading() const { return m_loading; }
    // The filter the window's controls make.
    EventFilter currentFilter() const;
    // Shows the records of the controls' filter: the table, its counts and the chart.
    void showRecords();
    // The unit shown (-1 all units).
    qint64 unitShown() const { return m_unit; }
    const ArchiveLocation& location() const { return m_link->location(); }
    int language() const { return m_language; }

    // Records of a unit reached the archive: shown when they match (a pause gathers many).
    void recordsWritten(qint64 unitId);

    // Exports and reports run on the history's thread; done() follows with the result (the
    // info line tells it too).
    void exportTables(const QString& tripsPath, const QString& faultsPath);
    void exportRecords(const QString& path, ArchiveExport::Format format);
    void writeReport(const QString& path, const QPageSize& size);
    // The format FormatBox offers at an index.
    static ArchiveExport::Format formatAt(int index);
    // Ask for the files (after saying what is missing: no unit, no archive), then export or
    // write the report; print asks for the printer.
    void ExportButtonClick();
    void ReportButtonClick();
    void PrintButtonClick();

Q_SIGNALS:
    void done(bool ok);
    // The first screen of rows is there after showRecords() (or a refresh).
    void shown();

protected:
    void closeEvent(class QCloseEvent* event) override;

private:
    struct Listing {
        bool opened = false;
        QString error;
        QList<ArchiveUnit> units;
        std::map<qint64, std::pair<qint64, qint64>> counts;
        QList<CollectorState> collectors;
    };
    void listed(Listing listing);
    void unitChosen();
    void fillBlocks();
    void fillSignals();
    void defaultRange();
    void chartRange(const QDateTime& from, const QDateTime& to);
    void recordChosen();
    void aliasEdited(int row, int column);
    void counted();
    void unavailable(const QString& error);
    void remember() const;
    void restore();        // the window's place, the unit and the minutes of the picture
    void restoreFilters(); // the range and the filters of the first unit shown
    bool canWrite();       // a unit is chosen and the archive answered; else says why
    struct ReportInput;
    ReportInput reportInput() const;
    QString suggestedName(const QString& suffix) const;
    void exportTo(ArchiveExport::Format format, std::vector<ArchiveExport::Output> outputs);
    const ArchiveUnit* unit(qint64 id) const;
    QString unitLabel(qint64 id) const;

    std::unique_ptr<HistoryLink> m_link;
    int m_language = 0;
    const uint32_t* m_rowColour;
    const uint32_t* m_runColour;
    const uint32_t* m_stopColour;
    QList<ArchiveUnit> m_units;
    std::map<qint64, std::pair<qint64, qint64>> m_counts;
    qint64 m_unit = -1;
    bool m_loading = false;
    bool m_reachable = false; // the archive answered the last ask
    bool m_restoring = false; // controls set from the settings: no reading meanwhile
    bool m_busy = false;      // an export or report is under way
    bool m_started = false;   // a unit was shown (the settings then describe the window)
    bool m_restoredRange = false;
    bool m_restoredAll = false;         // the window was left on all units
    bool m_followEnd = true;            // the next count scrolls to the newest (not after a refresh
                                        // while rows further up were looked at)
    std::unique_ptr<LogStore> m_blocks; // the shown unit's block table
    Generation m_chartAsks, m_soeAsks, m_unitAsks;
    QTimer* m_searchPause = nullptr;
    QTimer* m_livePause = nullptr;
};
