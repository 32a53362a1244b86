/*
 * Implements the archive window: a list of the archive's units, a date range, trip and fault
 * grids, and an export in three formats. The unit list is read on one worker thread through its
 * own Archive connection. listed() then fills the list, selects the first unit and calls
 * showRecords(). Showing and exporting use the window's own connection, opened on the GUI thread
 * by ready() only when first needed. The export button asks for one path (csv, jsonl) or two
 * (table files), then exportTo() hands the current unit and range to ArchiveExport::write and
 * reports the outcome in InfoLabel.
 */
#include "archive/TArchiveForm.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveTexts.h"
#include "formkit/FormKit.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"
#include "log/Reccord.h"
#include "log/TripCellDelegate.h"
#include "unit/RecordText.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace
{
// The fourth column (index 3) stays in the model but is hidden in both grids.
constexpr int HiddenColumn = 3;
// Pixel widths of columns 0 to 3, set before column 2 is made to stretch.
constexpr int TripWidths[4] = {94, 106, 380, 159};

// Builds a trip or fault grid through logGrid with this window's widths, hidden column and
// stretching text column.
QTableView* grid(QWidget* parent, const char* name, LogTable* model, QStyledItemDelegate* delegate)
{
    QTableView* g = logGrid(parent, name, model, delegate);
    for (int c = 0; c < 4; ++c)
        g->setColumnWidth(c, TripWidths[c]);
    g->setColumnHidden(HiddenColumn, true);
    // The text column takes the rest of the width, as in the main grids.
    g->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    return g;
}
} // namespace

// m_archive is only constructed here; it is opened lazily by ready(), so a window over an archive
// that is down still opens.
TArchiveForm::TArchiveForm(const ArchiveLocation& location, int languageFlag,
                           const uint32_t* rowColour, const uint32_t* runColour,
                           const uint32_t* stopColour, QWidget* parent)
    : QDialog(parent), m_archive(std::make_unique<Archive>(location)), m_language(languageFlag)
{
    const ArchiveTexts& t = archiveTextsFor(languageFlag);
    setObjectName(QStringLiteral("ArchiveForm"));
    setWindowTitle(t.Caption);
    resize(1100, 680);

    UnitList = new QTableWidget(0, 2, this);
    UnitList->setObjectName(QStringLiteral("UnitList"));
    UnitList->setHorizontalHeaderLabels({t.Unit, t.LastRead});
    UnitList->verticalHeader()->hide();
    UnitList->setSelectionBehavior(QAbstractItemView::SelectRows);
    UnitList->setSelectionMode(QAbstractItemView::SingleSelection);
    UnitList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UnitList->setColumnWidth(0, 190);
    UnitList->setColumnWidth(1, 130);
    UnitList->setFixedWidth(340);

    FromEdit = new QDateTimeEdit(this);
    FromEdit->setObjectName(QStringLiteral("FromEdit"));
    ToEdit = new QDateTimeEdit(this);
    ToEdit->setObjectName(QStringLiteral("ToEdit"));
    for (QDateTimeEdit* e : {FromEdit, ToEdit}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    // The default range spans 30 days back to today's end: on 10.05 it is 10.04 00:00:00 to 10.05
    // 23:59:59.
    const QDateTime now = QDateTime::currentDateTime();
    ToEdit->setDateTime(QDateTime(now.date(), QTime(23, 59, 59)));
    FromEdit->setDateTime(QDateTime(now.date().addDays(-30), QTime(0, 0)));
    ShowButton = new QPushButton(t.Show, this);
    ShowButton->setObjectName(QStringLiteral("ShowButton"));
    FormatBox = new QComboBox(this);
    FormatBox->setObjectName(QStringLiteral("FormatBox"));
    FormatBox->addItems({t.FormatTable, t.FormatCsv, t.FormatJsonl});
    ExportButton = new QPushButton(t.Export, this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    CloseButton = new QPushButton(t.Close, this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));

    auto* trips = new TripCellDelegate(rowColour, runColour, stopColour, this);
    auto* plain = new PlainCellDelegate(rowColour, this);
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setTabPosition(QTabWidget::South);
    TripGrid = grid(Pages, "TripGrid", &Trips, trips);
    FaultGrid = grid(Pages, "FaultGrid", &Faults, plain);
    Pages->addTab(TripGrid, t.Trips);
    Pages->addTab(FaultGrid, t.Faults);
    // Headers come from RecordText in the window's language; the tables stay empty until
    // showRecords() decodes a unit.
    Trips.setHeader(RecordText::tripHeader(languageFlag));
    Faults.setHeader(RecordText::faultHeader(languageFlag));
    Reccord::FinishGrid(Trips, 1);
    Reccord::FinishGrid(Faults, 1);

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(t.From, this));
    range->addWidget(FromEdit);
    range->addWidget(new QLabel(t.To, this));
    range->addWidget(ToEdit);
    range->addWidget(ShowButton);
    range->addStretch();
    range->addWidget(new QLabel(t.Format, this));
    range->addWidget(FormatBox);
    range->addWidget(ExportButton);
    auto* right = new QVBoxLayout;
    right->addLayout(range);
    right->addWidget(Pages, 1);
    auto* top = new QHBoxLayout;
    auto* unitsTitle = new QLabel(t.Units, this);
    auto* left = new QVBoxLayout;
    left->addWidget(unitsTitle);
    left->addWidget(UnitList, 1);
    top->addLayout(left);
    top->addLayout(right, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(InfoLabel, 1);
    bottom->addWidget(CloseButton);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(bottom);

    connect(ShowButton, &QPushButton::clicked, this, &TArchiveForm::showRecords);
    connect(ExportButton, &QPushButton::clicked, this, &TArchiveForm::ExportButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    // A new selection reloads the grids; listed() blocks this signal while it rebuilds the list.
    connect(UnitList, &QTableWidget::itemSelectionChanged, this, &TArchiveForm::showRecords);
    // One worker thread, so listings never run side by side; the destructor waits for it.
    m_pool.setMaxThreadCount(1);
    connect(&m_listing, &QFutureWatcher<Listing>::finished, this, &TArchiveForm::listed);
    // Started last, after the watcher is connected, so the finished signal cannot be missed.
    loadUnits();
}

TArchiveForm::~TArchiveForm()
{
    // A reading under way ends within the URL's connect_timeout; its result is dropped.
    m_pool.waitForDone();
}

// Runs on the worker thread; its Archive is separate from m_archive, so the GUI thread's
// connection is never touched from here. units stays empty when open() fails.
TArchiveForm::Listing TArchiveForm::list(const ArchiveLocation& location)
{
    Listing out;
    Archive archive(location); // this thread's own connection, closed when it goes
    out.opened = archive.open();
    if (out.opened)
        out.units = archive.units();
    else
        out.error = archive.error();
    return out;
}

void TArchiveForm::loadUnits()
{
    // While loading() holds, a second call starts nothing.
    if (loading())
        return;
    InfoLabel->setText(archiveTextsFor(m_language).Loading);
    // The location is passed as an argument to the worker; the result comes back through
    // m_listing's finished signal to listed().
    m_listing.setFuture(QtConcurrent::run(&m_pool, &TArchiveForm::list, m_archive->location()));
}

// Opens the window's connection on first use. A failed open shows "unavailable: reason" and
// returns false; the next call tries open() again.
bool TArchiveForm::ready()
{
    if (m_archive->isOpen() || m_archive->open())
        return true;
    InfoLabel->setText(archiveTextsFor(m_language).Unavailable + QStringLiteral(": ") +
                       m_archive->error());
    return false;
}

void TArchiveForm::listed()
{
    const ArchiveTexts& t = archiveTextsFor(m_language);
    // On a failed listing the units are empty, so the list is cleared too.
    Listing result = m_listing.result();
    m_units = std::move(result.units);
    if (!result.opened)
        InfoLabel->setText(t.Unavailable + QStringLiteral(": ") + result.error);
    // Kept to the end of the function, so neither the row rebuild nor selectRow(0) triggers
    // showRecords() through the selection signal.
    const QSignalBlocker block(UnitList);
    UnitList->setRowCount(int(m_units.size()));
    for (int i = 0; i < m_units.size(); ++i) {
        const ArchiveUnit& u = m_units[i];
        auto* name = new QTableWidgetItem(u.name);
        name->setToolTip(u.name); // long names are cut in the list
        UnitList->setItem(i, 0, name);
        // The last-read time is shown in local time, to the minute.
        UnitList->setItem(i, 1,
                          new QTableWidgetItem(u.lastRead.toLocalTime().toString(
                              QStringLiteral("dd.MM.yyyy HH:mm"))));
    }
    // With no units, NoUnits is shown only if the archive opened; otherwise the unavailable
    // message set above stays.
    if (m_units.isEmpty()) {
        if (result.opened)
            InfoLabel->setText(t.NoUnits);
        return;
    }
    UnitList->selectRow(0);
    // Called explicitly because the blocker suppressed the selection signal.
    showRecords();
}

void TArchiveForm::showRecords()
{
    // No selection, or a row beyond the current list, shows nothing.
    const int row = UnitList->currentRow();
    if (row < 0 || row >= m_units.size())
        return;
    if (!ready())
        return;
    const ArchiveUnit& unit = m_units[row];
    // The edits' times become event keys for the inclusive range. decode's result is ignored: on a
    // read failure its tables are empty, and the label then counts 0.
    ArchiveExport::decode(*m_archive, unit, Archive::eventKey(FromEdit->dateTime()),
                          Archive::eventKey(ToEdit->dateTime()), m_language, Trips, Faults);
    const ArchiveTexts& t = archiveTextsFor(m_language);
    // Shows, for example, "Trips: 12   Faults: 3".
    InfoLabel->setText(QStringLiteral("%1: %2   %3: %4")
                           .arg(t.Trips)
                           .arg(Trips.rows().size())
                           .arg(t.Faults)
                           .arg(Faults.rows().size()));
    // Run again with the new row count plus one after each decode.
    Reccord::FinishGrid(Trips, int(Trips.rows().size()) + 1);
    Reccord::FinishGrid(Faults, int(Faults.rows().size()) + 1);
}

// Reads the selected unit and the edits at the moment of export, so a range changed since "Show"
// is exported as it now stands.
bool TArchiveForm::exportTo(ArchiveExport::Format format,
                            std::span<const ArchiveExport::Output> outputs)
{
    const ArchiveTexts& t = archiveTextsFor(m_language);
    const int row = UnitList->currentRow();
    if (row < 0 || row >= m_units.size() || !ready())
        return false;
    ArchiveExport::Failure failure;
    if (!ArchiveExport::write(*m_archive, m_units[row], Archive::eventKey(FromEdit->dateTime()),
                              Archive::eventKey(ToEdit->dateTime()), m_language, format, outputs,
                              &failure)) {
        // An archive failure reads like the unavailable message; an output failure names the file,
        // e.g. "Cannot save /tmp/t.csv: reason".
        InfoLabel->setText(failure.archive ? t.Unavailable + QStringLiteral(": ") + failure.reason
                                           : t.ExportFailed + failure.path + QStringLiteral(": ") +
                                                 failure.reason);
        return false;
    }
    QStringList paths;
    for (const ArchiveExport::Output& o : outputs)
        paths << o.path;
    // On success every path written is listed, joined by ", ".
    InfoLabel->setText(t.ExportDone + paths.join(QStringLiteral(", ")));
    return true;
}

bool TArchiveForm::exportTables(const QString& tripsPath, const QString& faultsPath)
{
    // Table files hold one log each: trips to the first path, faults to the second, written
    // together by one write call.
    const ArchiveExport::Output outputs[] = {{tripsPath, UnitMap::TripLog},
                                             {faultsPath, UnitMap::FaultLog}};
    return exportTo(ArchiveExport::Format::Table, outputs);
}

bool TArchiveForm::exportRecords(const QString& path, ArchiveExport::Format format)
{
    // csv and jsonl take both logs merged in time order into a single file.
    const ArchiveExport::Output output{path, Archive::AllLogs};
    return exportTo(format, {&output, 1});
}

ArchiveExport::Format TArchiveForm::formatAt(int index)
{
    using ArchiveExport::Format;
    // Follows the order of FormatBox's items (table, CSV, JSON Lines); any other index, -1
    // included, falls back to table files.
    return index == 1 ? Format::Csv : index == 2 ? Format::Jsonl : Format::Table;
}

void TArchiveForm::ExportButtonClick()
{
    const ArchiveTexts& t = archiveTextsFor(m_language);
    // Builds a dialog filter of the chosen file type plus all files, e.g. "CSV Files (*.csv);;All
    // Files (*.*)", with both masks passed through Platform::fileMask.
    const auto filter = [&t](const QString& files, const QString& mask) {
        return files + QStringLiteral(" (") + Platform::fileMask(mask) + QStringLiteral(");;") +
               t.AllFiles + QStringLiteral(" (") + Platform::fileMask(QStringLiteral("*.*")) +
               QLatin1Char(')');
    };
    const ArchiveExport::Format format = formatAt(FormatBox->currentIndex());
    if (format != ArchiveExport::Format::Table) {
        const bool csv = format == ArchiveExport::Format::Csv;
        // The mask comes from fileSuffix, e.g. "*.jsonl" for JSON Lines.
        const QString path =
            Prompts::saveFile(this, t.ExportRecords, QString(),
                              filter(csv ? t.CsvFiles : t.JsonlFiles,
                                     QLatin1Char('*') + ArchiveExport::fileSuffix(format)),
                              1);
        // An empty path means the dialog was cancelled: nothing is written.
        if (!path.isEmpty())
            exportRecords(path, format);
        return;
    }
    // Table files are offered under "*.csv", the suffix fileSuffix gives them too.
    const QString tables = filter(t.EventFiles, QStringLiteral("*.csv"));
    const QString trips = Prompts::saveFile(this, t.ExportTrips, QString(), tables, 1);
    // Both paths are asked for before anything is written, so cancelling either question exports
    // neither file.
    if (trips.isEmpty())
        return;
    const QString faults = Prompts::saveFile(this, t.ExportFaults, QString(), tables, 1);
    if (faults.isEmpty())
        return;
    exportTables(trips, faults);
}
