/*
 * A window for browsing one archive's event records: units on the left, then range and filter
 * controls, a histogram chart, the record table and the events around the chosen record. The
 * constructor builds the widgets and calls restore() and then loadUnits(). listed() fills the unit
 * list, and choosing a unit runs unitChosen(), which rebuilds the block and signal lists and then
 * either reads a default range or restores the stored filters. Every path ends in showRecords(),
 * which hands a filter to HistoryModel and asks for the chart. Archive work goes through
 * HistoryLink::ask: a worker lambda runs in the Context, and its result comes back to a callback
 * on this object. Shared flags keep things in order: m_restoring mutes showRecords while controls
 * are set in code, generation counters drop stale answers, and m_busy allows one export, report or
 * print at a time.
 */
#include "history/THistoryForm.h"

#include "archive/ArchiveTexts.h"
#include "archive/UnitConfig.h"
#include "files/Settings.h"
#include "formkit/FormKit.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"
#include "history/EventReport.h"
#include "history/EventViews.h"
#include "history/HistoryModel.h"
#include "history/HistoryTexts.h"
#include "unit/UnitText.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// Remembered between runs.
const QString KeyUnit = QStringLiteral("HISTORY_UNIT");
const QString KeyFrom = QStringLiteral("HISTORY_FROM");
const QString KeyTo = QStringLiteral("HISTORY_TO");
const QString KeyLog = QStringLiteral("HISTORY_LOG");
const QString KeyKind = QStringLiteral("HISTORY_KIND");
const QString KeyBlock = QStringLiteral("HISTORY_BLOCK");
const QString KeySignal = QStringLiteral("HISTORY_SIGNAL");
const QString KeyText = QStringLiteral("HISTORY_TEXT");
const QString KeyMinutes = QStringLiteral("HISTORY_MINUTES");
const QString KeyGeometry = QStringLiteral("HISTORY_GEOMETRY");
// remember() writes the range with this format and restore() and restoreFilters() parse it with
// the same one, so a stored value that fails to parse counts as no stored range.
const QString TimeFormat = QStringLiteral("yyyyMMddHHmmss");

// currentFilter maps these indexes to logs, and HISTORY_LOG stores the index itself, so reordering
// LogBox's items changes what stored settings mean.
constexpr int LogTrips = 0, LogFaults = 1, LogBoth = 2; // LogBox's items

// Unit names, aliases, block and signal names and collector texts read from the archive pass
// through here before they are shown, used as labels or put in a report header.
QString blankControls(QString text)
{
    return EventQuery::cleanAlias(text);
}

// The tooltip repeats the text because the lists do not wrap words, so a clipped cell can still be
// read whole. Cells are read-only unless editable is set, and only the alias column of the unit
// list sets it.
QTableWidgetItem* item(const QString& text, bool editable = false)
{
    auto* i = new QTableWidgetItem(text);
    i->setToolTip(text);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (editable)
        flags |= Qt::ItemIsEditable;
    i->setFlags(flags);
    return i;
}
} // namespace

// Built on the window's thread by reportInput() and captured by copy into the worker lambda, where
// read() fills in the counts and the histogram.
struct THistoryForm::ReportInput {
    ReportHeader header;
    EventFilter filter;
    EventHistogram histogram;
    bool showUnit = false, showLog = false;
    // On the history's thread: the counts and the chart of the filter, read with its rows
    // (what the window shows may still be on its way). False with *error.
    bool read(HistoryLink::Context& c, QString* error)
    {
        // An empty error becomes "-" here because the report callbacks treat an empty string as
        // success, so a failure is never shown as done.
        if (!c.ready()) {
            *error = c.error.isEmpty() ? QStringLiteral("-") : c.error;
            return false;
        }
        // The counts and the histogram must both be read. If either query fails, the context's
        // failed() is called, as the window's other asks do.
        if (!c.query->countByLog(filter, &header.trips, &header.faults) ||
            !c.query->histogram(filter, &histogram)) {
            *error = c.query->error().isEmpty() ? QStringLiteral("-") : c.query->error();
            c.failed();
            return false;
        }
        return true;
    }
};

// The colour pointers are stored, not their values. The background lambda dereferences them each
// time a row is painted, so they must stay valid for the window's whole life.
THistoryForm::THistoryForm(const ArchiveLocation& location, int languageFlag,
                           const uint32_t* rowColour, const uint32_t* runColour,
                           const uint32_t* stopColour, QWidget* parent)
    : QWidget(parent, Qt::Window), m_link(std::make_unique<HistoryLink>(location)),
      m_language(languageFlag), m_rowColour(rowColour), m_runColour(runColour),
      m_stopColour(stopColour)
{
    const HistoryTexts& h = historyTextsFor(languageFlag);
    const ArchiveTexts& t = archiveTextsFor(languageFlag);
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(h.Caption);
    resize(1260, 820);

    // The columns are filled by listed(): 0 id, 1 alias (the only editable one), 2 name, 3 last
    // read, 4 trips, 5 faults, 6 collector states.
    UnitList = new QTableWidget(0, 7, this);
    UnitList->setObjectName(QStringLiteral("UnitList"));
    UnitList->setHorizontalHeaderLabels(h.UnitHeader);
    UnitList->verticalHeader()->hide();
    UnitList->setSelectionBehavior(QAbstractItemView::SelectRows);
    UnitList->setSelectionMode(QAbstractItemView::SingleSelection);
    UnitList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    UnitList->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < 7; ++c)
        UnitList->horizontalHeaderItem(c)->setToolTip(h.UnitHeaderTips.value(c));
    // This replaces column 1's tooltip from the loop above with the hint that names can be edited.
    UnitList->horizontalHeaderItem(1)->setToolTip(h.Rename);
    UnitList->setWordWrap(false);
    const int unitWidths[7] = {30, 90, 120, 82, 48, 48, 110};
    for (int c = 0; c < 7; ++c)
        UnitList->setColumnWidth(c, unitWidths[c]);

    FromEdit = new QDateTimeEdit(this);
    FromEdit->setObjectName(QStringLiteral("FromEdit"));
    ToEdit = new QDateTimeEdit(this);
    ToEdit->setObjectName(QStringLiteral("ToEdit"));
    for (QDateTimeEdit* e : {FromEdit, ToEdit}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    const QDateTime now = QDateTime::currentDateTime();
    // This range is only a start. defaultRange() or restoreFilters() replaces it once a unit is
    // chosen.
    ToEdit->setDateTime(QDateTime(now.date(), QTime(23, 59, 59)));
    FromEdit->setDateTime(QDateTime(now.date().addDays(-30), QTime(0, 0)));
    ShowButton = new QPushButton(t.Show, this);
    ShowButton->setObjectName(QStringLiteral("ShowButton"));

    LogBox = new QComboBox(this);
    LogBox->setObjectName(QStringLiteral("LogBox"));
    LogBox->addItems({t.Trips, t.Faults, h.LogBoth});
    LogBox->setCurrentIndex(LogBoth);
    KindBox = new QComboBox(this);
    KindBox->setObjectName(QStringLiteral("KindBox"));
    // currentFilter casts the index straight to EventFilter::Kind, and reportInput treats index 0
    // as Kind::Any, so the item order must follow that enum.
    KindBox->addItems({h.KindAny, QStringLiteral("RUN"), QStringLiteral("STOP")});
    BlockBox = new QComboBox(this);
    BlockBox->setObjectName(QStringLiteral("BlockBox"));
    BlockBox->setMinimumContentsLength(12);
    BlockBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SignalBox = new QComboBox(this);
    SignalBox->setObjectName(QStringLiteral("SignalBox"));
    SignalBox->setMinimumContentsLength(12);
    SignalBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(h.SearchHint);
    SearchEdit->setClearButtonEnabled(true);

    Chart = new EventChartView(this);
    Chart->setObjectName(QStringLiteral("Chart"));
    Model = new HistoryModel(m_link.get(), this);
    Model->setHeader(h.Columns);
    Model->setLogNames(t.Trips, t.Faults);
    // The model asks for the unit column's text, which shows only when all units are listed.
    Model->setUnitLabel([this](qint64 id) { return unitLabel(id); });
    // Rows outside the trip log take the row colour, and trip rows take the run or stop colour
    // depending on r.run().
    Model->setBackground([this](const EventRow& r) {
        const uint32_t c = r.log != UnitMap::TripLog ? *m_rowColour
                           : r.run()                 ? *m_runColour
                                                     : *m_stopColour;
        return QVariant(colourFromWindows(c));
    });
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setModel(Model);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The starting sort is date ascending. currentFilter copies the sort back from the model's
    // filter, so a later showRecords keeps whatever column sort the user has set.
    Grid->horizontalHeader()->setSortIndicator(EventFilter::DateColumn, Qt::AscendingOrder);
    Grid->setSortingEnabled(true);
    // Rows have a fixed height of the font height plus 6 pixels, so rows that arrive later in
    // pages never change the row height.
    Grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setSectionResizeMode(EventFilter::TextColumn, QHeaderView::Stretch);
    // There is one width per EventFilter column, in EventFilter::Column order, so this array must
    // grow with ColumnCount.
    const int gridWidths[EventFilter::ColumnCount] = {110, 110, 90, 70, 300, 50, 60, 75};
    for (int c = 0; c < EventFilter::ColumnCount; ++c)
        Grid->setColumnWidth(c, gridWidths[c]);

    Soe = new SoeView(this);
    Soe->setObjectName(QStringLiteral("Soe"));
    SoeMinutes = new QSpinBox(this);
    SoeMinutes->setObjectName(QStringLiteral("SoeMinutes"));
    // The window around a chosen record can be set from 1 minute to 24 * 60 = 1440 minutes.
    // restore() accepts a stored value only within these bounds.
    SoeMinutes->setRange(1, 24 * 60);
    SoeMinutes->setValue(5);

    FormatBox = new QComboBox(this);
    FormatBox->setObjectName(QStringLiteral("FormatBox"));
    // formatAt() maps these indexes: 0 Table, 1 Csv, 2 Jsonl.
    FormatBox->addItems({t.FormatTable, t.FormatCsv, t.FormatJsonl});
    ExportButton = new QPushButton(t.Export, this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    ReportButton = new QPushButton(h.Report, this);
    ReportButton->setObjectName(QStringLiteral("ReportButton"));
    PrintButton = new QPushButton(h.Print, this);
    PrintButton->setObjectName(QStringLiteral("PrintButton"));
    CloseButton = new QPushButton(t.Close, this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));

    // Filters above, then the chart, the table and the picture of events one over the other.
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(t.From, this));
    range->addWidget(FromEdit);
    range->addWidget(new QLabel(t.To, this));
    range->addWidget(ToEdit);
    range->addWidget(ShowButton);
    range->addSpacing(12);
    range->addWidget(new QLabel(h.Search, this));
    range->addWidget(SearchEdit, 1);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(h.Log, this));
    filters->addWidget(LogBox);
    filters->addWidget(new QLabel(h.Kind, this));
    filters->addWidget(KindBox);
    filters->addWidget(new QLabel(h.Block, this));
    filters->addWidget(BlockBox, 1);
    filters->addWidget(new QLabel(h.Signal, this));
    filters->addWidget(SignalBox, 1);
    auto* soeBar = new QHBoxLayout;
    soeBar->addWidget(new QLabel(h.Around, this));
    soeBar->addWidget(SoeMinutes);
    soeBar->addStretch();
    auto* soePanel = new QWidget(this);
    auto* soeLayout = new QVBoxLayout(soePanel);
    soeLayout->setContentsMargins(0, 0, 0, 0);
    soeLayout->addLayout(soeBar);
    soeLayout->addWidget(Soe, 1);
    auto* views = new QSplitter(Qt::Vertical, this);
    views->setObjectName(QStringLiteral("Views"));
    views->addWidget(Chart);
    views->addWidget(Grid);
    views->addWidget(soePanel);
    views->setStretchFactor(0, 0);
    views->setStretchFactor(1, 1);
    views->setStretchFactor(2, 0);
    views->setSizes({150, 420, 200});
    auto* right = new QVBoxLayout;
    right->addLayout(range);
    right->addLayout(filters);
    right->addWidget(views, 1);
    right->addWidget(CountLabel);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(t.Units, this));
    left->addWidget(UnitList, 1);
    auto* leftPanel = new QWidget(this);
    leftPanel->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);
    auto* rightPanel = new QWidget(this);
    rightPanel->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(leftPanel);
    split->addWidget(rightPanel);
    split->setStretchFactor(1, 1);
    split->setSizes({500, 760});
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(InfoLabel, 1);
    bottom->addWidget(new QLabel(t.Format, this));
    bottom->addWidget(FormatBox);
    bottom->addWidget(ExportButton);
    bottom->addWidget(ReportButton);
    bottom->addWidget(PrintButton);
    bottom->addWidget(CloseButton);
    auto* all = new QVBoxLayout(this);
    all->addWidget(split, 1);
    all->addLayout(bottom);

    m_searchPause = new QTimer(this);
    m_searchPause->setSingleShot(true);
    // Each keystroke restarts this single-shot timer, so typing three letters quickly runs
    // showRecords once, 300 ms after the last one.
    m_searchPause->setInterval(300);
    m_livePause = new QTimer(this);
    m_livePause->setSingleShot(true);
    // recordsWritten() starts this only when it is idle, so a burst of writes leads to one refresh
    // 500 ms after the first write, not one refresh per write.
    m_livePause->setInterval(500);
    connect(m_searchPause, &QTimer::timeout, this, &THistoryForm::showRecords);
    connect(m_livePause, &QTimer::timeout, this, [this] {
        // The newest stay in sight when they were; rows looked at further up stay in place.
        const QScrollBar* bar = Grid->verticalScrollBar();
        // The scroll position is taken before refresh() changes the rows. counted() reads
        // m_followEnd to decide whether to scroll to the end and then sets it back to true.
        m_followEnd = bar->value() == bar->maximum();
        Model->refresh();
        loadUnits();
    });
    connect(ShowButton, &QPushButton::clicked, this, &THistoryForm::showRecords);
    // QTimer::start on a running timer restarts it, which makes the typing delay. showRecords
    // stops the timer so a pending run does not repeat.
    connect(SearchEdit, &QLineEdit::textChanged, m_searchPause, qOverload<>(&QTimer::start));
    // While m_restoring is set, controls are being filled in code, and showing records for every
    // step would send several queries with half-set filters.
    for (QComboBox* box : {LogBox, KindBox, SignalBox})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_restoring)
                showRecords();
        });
    // The signal list depends on the block chosen, so it is rebuilt before the filter is read.
    connect(BlockBox, &QComboBox::currentIndexChanged, this, [this] {
        if (m_restoring)
            return;
        fillSignals();
        showRecords();
    });
    connect(UnitList, &QTableWidget::itemSelectionChanged, this, &THistoryForm::unitChosen);
    connect(UnitList, &QTableWidget::cellChanged, this, &THistoryForm::aliasEdited);
    connect(Chart, &EventChartView::rangeChosen, this, &THistoryForm::chartRange);
    connect(Model, &HistoryModel::counted, this, &THistoryForm::counted);
    connect(Model, &HistoryModel::failed, this, &THistoryForm::unavailable);
    connect(Grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &THistoryForm::recordChosen);
    // A row whose page was not loaded yet gave recordChosen no row and left the picture empty.
    // When that page arrives, the choice is run again.
    connect(Model, &HistoryModel::pageArrived, this, [this](int first, int last) {
        const int row = Grid->currentIndex().row();
        if (row >= first && row <= last && Soe->data().events.empty())
            recordChosen();
    });
    connect(SoeMinutes, &QSpinBox::valueChanged, this, &THistoryForm::recordChosen);
    connect(ExportButton, &QPushButton::clicked, this, &THistoryForm::ExportButtonClick);
    connect(ReportButton, &QPushButton::clicked, this, &THistoryForm::ReportButtonClick);
    connect(PrintButton, &QPushButton::clicked, this, &THistoryForm::PrintButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);

    // restore() sets m_unit, m_restoredAll and m_restoredRange before the first listing, and
    // listed() and unitChosen() rely on them to pick the first row and the range.
    restore();
    loadUnits();
}

THistoryForm::~THistoryForm()
{
    // remember() is also called in closeEvent, and it does nothing before a unit was first chosen.
    // Resetting m_link here, after remember(), ends the link's work while the widgets it answers
    // to still exist.
    remember();
    m_link.reset(); // the work under way ends first (within the server's timeouts)
}

void THistoryForm::closeEvent(QCloseEvent* event)
{
    remember();
    QWidget::closeEvent(event);
}

// ---- Units ----------------------------------------------------------------------------------

void THistoryForm::loadUnits()
{
    // Only one listing is asked at a time. m_loading is cleared by listed() and by unavailable(),
    // so a failed listing does not block the next one.
    if (m_loading)
        return;
    m_loading = true;
    // The loading text appears only before any unit is known, so live refreshes do not make the
    // info line flicker.
    if (m_units.isEmpty())
        InfoLabel->setText(archiveTextsFor(m_language).Loading);
    // opened stays false unless the archive is ready and the per-unit counts were read, and
    // listed() treats a false value as the archive being unavailable.
    m_link->ask<Listing>(
        [](HistoryLink::Context& c) {
            Listing l;
            if (!c.ready()) {
                l.error = c.error;
                return l;
            }
            l.units = c.archive->units();
            l.collectors = c.archive->collectors(); // none: no column of collectors
            if (!c.query->unitCounts(&l.counts)) {
                l.error = c.query->error();
                c.failed();
                return l;
            }
            l.opened = true;
            return l;
        },
        this, [this](Listing l) { listed(std::move(l)); });
}

// This is a linear search over the cached units. The all-units id of -1, or any id not in the last
// listing, gives nullptr.
const ArchiveUnit* THistoryForm::unit(qint64 id) const
{
    for (const ArchiveUnit& u : m_units)
        if (u.id == id)
            return &u;
    return nullptr;
}

// The alias is preferred to the name. For example, id 7 with an empty alias and the name "Pump"
// gives "7 Pump", and a name that is blank after cleaning gives just "7".
QString THistoryForm::unitLabel(qint64 id) const
{
    const ArchiveUnit* u = unit(id);
    if (!u)
        return QString::number(id);
    const QString name = blankControls(u->alias.isEmpty() ? u->name : u->alias);
    return name.isEmpty() ? QString::number(id) : QString::number(id) + QStringLiteral(" ") + name;
}

void THistoryForm::listed(Listing l)
{
    m_loading = false;
    const HistoryTexts& h = historyTextsFor(m_language);
    if (!l.opened) {
        // Each failed listing sets up one more try after 5 s, so attempts repeat every 5 s while
        // the window is visible and the archive stays unreachable.
        unavailable(l.error);
        // An archive that could not be opened (a server down, another program migrating
        // it) is tried again while the window is shown.
        QTimer::singleShot(5000, this, [this] {
            if (isVisible() && !m_reachable)
                loadUnits();
        });
        return;
    }
    m_reachable = true;
    // The info line is cleared only while it still shows the loading text, so an error or export
    // message stays.
    if (InfoLabel->text() == archiveTextsFor(m_language).Loading)
        InfoLabel->clear();
    // Only the first successful listing picks the starting row and calls unitChosen. Later ones
    // just refresh the cells and keep the selection.
    const bool first = m_units.isEmpty();
    m_units = std::move(l.units);
    m_counts = std::move(l.counts);
    {
        // With signals blocked, rebuilding the cells does not fire aliasEdited through cellChanged
        // or unitChosen through the selection. That is why the first listing calls unitChosen
        // itself.
        const QSignalBlocker block(UnitList);
        UnitList->setRowCount(int(m_units.size()) + 1);
        // Row 0's totals add up every entry in m_counts, not just the units listed below.
        qint64 trips = 0, faults = 0;
        for (const auto& [id, c] : m_counts) {
            trips += c.first;
            faults += c.second;
        }
        UnitList->setItem(0, 0, item(QString()));
        UnitList->setItem(0, 1, item(h.AllUnits));
        UnitList->setItem(0, 2, item(QString()));
        UnitList->setItem(0, 3, item(QString()));
        UnitList->setItem(0, 4, item(QString::number(trips)));
        UnitList->setItem(0, 5, item(QString::number(faults)));
        UnitList->setItem(0, 6, item(QString()));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (int i = 0; i < m_units.size(); ++i) {
            const ArchiveUnit& u = m_units[i];
            // A unit with no entry in m_counts shows 0 trips and 0 faults.
            const auto c = m_counts.count(u.id) ? m_counts[u.id] : std::pair<qint64, qint64>{};
            auto* id = item(QString::number(u.id));
            // aliasEdited's error path finds the unit's row again by this stored id.
            id->setData(Qt::UserRole, u.id);
            UnitList->setItem(i + 1, 0, id);
            auto* alias = item(blankControls(u.alias), true);
            alias->setToolTip(h.Rename);
            UnitList->setItem(i + 1, 1, alias);
            UnitList->setItem(i + 1, 2, item(blankControls(u.name)));
            // The day in the list, the time too in its tooltip.
            auto* read = item(u.lastRead.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")));
            read->setToolTip(
                u.lastRead.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
            UnitList->setItem(i + 1, 3, read);
            UnitList->setItem(i + 1, 4, item(QString::number(c.first)));
            UnitList->setItem(i + 1, 5, item(QString::number(c.second)));
            // The collectors of the unit (lvu-read --follow): their state, or silent when
            // one has written nothing for three of its intervals.
            QStringList states, tips;
            // Collectors with no unit or another unit are skipped, and several collectors of one
            // unit are joined with ", ".
            for (const CollectorState& k : l.collectors) {
                if (!k.unitId || *k.unitId != u.id)
                    continue;
                // k.silent(now) wins over the stored state.
                const QString state = k.silent(now) ? h.Silent : h.collectorState(k.state);
                states << state;
                tips << blankControls(k.name) + QStringLiteral(": ") + state +
                            (k.lastError.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (") + blankControls(k.lastError) +
                                       QLatin1Char(')'));
            }
            auto* collector = item(states.join(QStringLiteral(", ")));
            collector->setToolTip(tips.join(QLatin1Char('\n')));
            UnitList->setItem(i + 1, 6, collector);
        }
        // The unit shown stays selected.
        int row = 0;
        for (int i = 0; i < m_units.size(); ++i)
            if (m_units[i].id == m_unit)
                row = i + 1;
        // On the first listing, a remembered unit that no longer exists falls back to row 1, and a
        // remembered "all units" keeps row 0.
        if (m_unit >= 0 && row == 0 && !m_units.isEmpty() && first)
            row = 1; // the remembered unit is gone: the newest read
        // With no unit remembered, m_unit stays negative but m_restoredAll is false, so the first
        // listing picks row 1 instead of the all-units row.
        if (m_unit < 0 && first && !m_units.isEmpty() && !m_restoredAll)
            row = 1;
        UnitList->selectRow(row);
    }
    // With no units, unitChosen is not called, so the filters and the table stay empty.
    if (m_units.isEmpty()) {
        InfoLabel->setText(archiveTextsFor(m_language).NoUnits);
        return;
    }
    if (first)
        unitChosen();
}

void THistoryForm::aliasEdited(int row, int column)
{
    // Only column 1 of a unit row is an alias. Row 0 is the all-units row and is skipped.
    if (column != 1 || row < 1 || row > m_units.size())
        return;
    const qint64 id = m_units[row - 1].id;
    const QString alias = UnitList->item(row, column)->text();
    m_link->ask<QString>(
        [id, alias](HistoryLink::Context& c) {
            // An empty string means the alias was stored, and any other string is the error.
            if (!c.ready())
                return c.error;
            if (!c.query->setAlias(id, alias))
                return c.query->error();
            return QString();
        },
        this,
        [this, id](QString error) {
            // The cell goes back to the cached alias under a signal blocker, so the restore does
            // not call aliasEdited again.
            if (!error.isEmpty()) {
                unavailable(error);
                // The name kept is the one shown: the list may not be read again now.
                for (int row = 1; row < UnitList->rowCount(); ++row)
                    if (QTableWidgetItem* cell = UnitList->item(row, 1);
                        cell && UnitList->item(row, 0) &&
                        UnitList->item(row, 0)->data(Qt::UserRole).toLongLong() == id) {
                        const QSignalBlocker block(UnitList);
                        const ArchiveUnit* u = unit(id);
                        cell->setText(u ? blankControls(u->alias) : QString());
                    }
            }
            // The list is read again in both cases, so it shows the alias as stored. The grid is
            // repainted because its unit labels come from unitLabel.
            loadUnits();
            Grid->viewport()->update();
        });
}

void THistoryForm::unitChosen()
{
    const auto rows = UnitList->selectionModel()->selectedRows();
    // An empty selection, for example while the list is rebuilt, changes nothing.
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    if (row < 0)
        return;
    // Row 0 becomes -1 for all units. QList::value gives a default unit for a row beyond the list.
    const qint64 id = row == 0 ? -1 : m_units.value(row - 1).id;
    // The first call always goes on, even when the restored m_unit already matches the row.
    const bool changed = id != m_unit || !m_started;
    m_unit = id;
    if (!changed)
        return;
    // fillBlocks and restoreFilters change combo boxes, and m_restoring keeps their change
    // handlers from each running showRecords.
    m_restoring = true;
    fillBlocks();
    // Only the first unit chosen in a window with a valid stored range restores the stored
    // filters. Every later choice reads the unit's own default range.
    if (m_started || !m_restoredRange) {
        m_restoring = false;
        defaultRange(); // then shows the records
        m_started = true;
        return;
    }
    // The first unit of the window: the range and the filters as they were left.
    restoreFilters();
    m_restoring = false;
    m_started = true;
    showRecords();
}

void THistoryForm::fillBlocks()
{
    const HistoryTexts& h = historyTextsFor(m_language);
    const QSignalBlocker block(BlockBox);
    BlockBox->clear();
    BlockBox->addItem(h.BlockAny, -1);
    const ArchiveUnit* u = unit(m_unit);
    // m_blocks is empty when all units are shown or the unit is unknown. The list stays disabled
    // then, and currentFilter reads -1 from it.
    m_blocks.reset();
    if (u) {
        m_blocks = std::make_unique<LogStore>();
        if (UnitConfig::toStore(u->config, *m_blocks))
            for (const BlockRecord& b : m_blocks->Blocks) {
                // Block 0 and continuation blocks are not offered. Each item carries its block
                // number for currentFilter and restoreFilters.
                if (b.Number == 0 || b.Type == ContinuationType)
                    continue;
                BlockBox->addItem(QString::number(b.Number) + QStringLiteral("  ") +
                                      blankControls(fromUnit(b.Name)),
                                  int(b.Number));
            }
    }
    BlockBox->setEnabled(u != nullptr);
    fillSignals();
}

void THistoryForm::fillSignals()
{
    const HistoryTexts& h = historyTextsFor(m_language);
    const QSignalBlocker block(SignalBox);
    SignalBox->clear();
    SignalBox->addItem(h.SignalAny, -1);
    // With "any" chosen, or the list disabled, n is -1 or 0, and only "any" is offered.
    const int n = BlockBox->currentData().toInt();
    if (m_blocks && n > 0 && m_blocks->isKnownBlock(n)) {
        const auto [head, d] = m_blocks->ResolveBlock(n);
        const BlockRecord& b = m_blocks->Blocks[size_t(head)];
        // Signals 2..5 name the block's inputs, 6 on its outputs (as a trip's text reads).
        for (int s = 2; s < 6 + OutputNames; ++s) {
            // Inputs and outputs are indexed from d. With d = 1, signal 3 reads Inputs[2*1+3-2] =
            // Inputs[3], and signal 6 reads Outputs[2*1+6-6] = Outputs[2]. Indexes out of range
            // count as blank.
            const int i = s < 6 ? 2 * d + s - 2 : 2 * d + s - 6;
            const QByteArray name =
                s < 6 ? (i >= 0 && i < InputNames ? b.Inputs[size_t(i)] : QByteArray())
                      : (i >= 0 && i < OutputNames ? b.Outputs[size_t(i)] : QByteArray());
            // Signals with blank names are left out. The item data is the signal number, so the
            // list may have gaps, such as 2, 3, 6.
            if (!name.trimmed().isEmpty())
                SignalBox->addItem(
                    QString::number(s) + QStringLiteral("  ") + blankControls(fromUnit(name)), s);
        }
    }
    // The list is enabled only when at least one named signal follows "any".
    SignalBox->setEnabled(SignalBox->count() > 1);
}

void THistoryForm::defaultRange()
{
    // The 30 days up to the unit's newest record (its records may be years old).
    const qint64 id = m_unit;
    // showRecords also advances m_unitAsks, so a range answer that arrives after the user already
    // showed records is dropped instead of overwriting their range.
    const int generation = m_unitAsks.next();
    m_link->ask<qint64>(
        [id](HistoryLink::Context& c) -> qint64 {
            qint64 oldest = 0, newest = 0;
            // A unit with no span, or an unready archive, returns key 0, which the callback
            // handles as no valid newest record.
            if (!c.ready() || !c.query->span(id, &oldest, &newest))
                return 0;
            // An impossible newest date: the newest possible one before it.
            EventFilter f;
            f.unit = id;
            f.sortColumn = EventFilter::DateColumn;
            f.descending = true;
            // Only the 50 newest rows are checked. If all of them have impossible dates, 0 is
            // returned and the range ends today.
            for (const EventRow& r : c.query->rows(f, 0, 50))
                if (r.moment().isValid())
                    return r.eventKey;
            return 0;
        },
        this,
        [this, generation](qint64 newestKey) {
            if (!m_unitAsks.current(generation))
                return;
            // The key becomes a date again through EventRow::moment(). An invalid moment makes
            // today the end day.
            const QDateTime newest = EventRow{0, 0, newestKey}.moment();
            const QDate end = newest.isValid() ? newest.date() : QDate::currentDate();
            m_restoring = true;
            ToEdit->setDateTime(QDateTime(end, QTime(23, 59, 59)));
            FromEdit->setDateTime(QDateTime(end.addDays(-30), QTime(0, 0)));
            m_restoring = false;
            showRecords();
        });
}

// ---- Records ---------------------------------------------------------------------------------

EventFilter THistoryForm::currentFilter() const
{
    // The filter is built only from the controls and the model's current sort. The model's own
    // filter stays unchanged until showRecords sets this one.
    EventFilter f;
    f.unit = m_unit;
    f.log = LogBox->currentIndex() == LogTrips    ? UnitMap::TripLog
            : LogBox->currentIndex() == LogFaults ? UnitMap::FaultLog
                                                  : Archive::AllLogs;
    // Both ends are converted from the edits' local date and time, and the To edit defaults to
    // 23:59:59 so its whole last day is included.
    f.fromKey = Archive::eventKey(FromEdit->dateTime());
    f.toKey = Archive::eventKey(ToEdit->dateTime());
    // A search of blanks alone is no search.
    f.text = SearchEdit->text().trimmed().isEmpty() ? QString() : SearchEdit->text();
    f.language = m_language;
    // Disabled boxes mean "any" (-1), so a value left in a disabled box never filters.
    f.block = BlockBox->isEnabled() ? BlockBox->currentData().toInt() : -1;
    f.signal = SignalBox->isEnabled() ? SignalBox->currentData().toInt() : -1;
    f.kind = EventFilter::Kind(KindBox->currentIndex());
    f.sortColumn = Model->filter().sortColumn;
    f.descending = Model->filter().descending;
    return f;
}

void THistoryForm::showRecords()
{
    // Code that sets controls while m_restoring is true calls showRecords itself once it clears
    // the flag.
    if (m_restoring)
        return;
    m_unitAsks.next(); // a default range still being read gives way to this one
    m_searchPause->stop();
    const EventFilter f = currentFilter();
    // The unit column shows only for all units, and the log column only for both logs. The signal
    // and kind columns are hidden when only faults are shown.
    Grid->setColumnHidden(EventFilter::UnitColumn, f.unit >= 0);
    Grid->setColumnHidden(EventFilter::LogColumn, f.log != Archive::AllLogs);
    Grid->setColumnHidden(EventFilter::SignalColumn, f.log == UnitMap::FaultLog);
    Grid->setColumnHidden(EventFilter::KindColumn, f.log == UnitMap::FaultLog);
    CountLabel->setText(historyTextsFor(m_language).Counting);
    // The picture is emptied until a record is chosen again.
    Soe->setData(SoeData(), m_language);
    // The model counts and pages its rows itself and then emits counted or failed.
    Model->setFilter(f);
    // The chart is asked separately. A stale or failed answer leaves the chart as it was.
    const int generation = m_chartAsks.next();
    m_link->ask<std::pair<bool, EventHistogram>>(
        [f](HistoryLink::Context& c) {
            EventHistogram hist;
            const bool ok = c.ready() && c.query->histogram(f, &hist);
            return std::make_pair(ok, hist);
        },
        this,
        [this, generation](std::pair<bool, EventHistogram> r) {
            if (!m_chartAsks.current(generation) || !r.first)
                return;
            Chart->setHistogram(r.second, m_language);
        });
    // The settings are written on every show, so a crash still keeps the last filters.
    remember();
}

void THistoryForm::counted()
{
    const HistoryTexts& h = historyTextsFor(m_language);
    // A count that arrives proves the archive answers again, so a leftover unavailable message is
    // cleared and exports are allowed.
    m_reachable = true;
    if (InfoLabel->text().startsWith(archiveTextsFor(m_language).Unavailable))
        InfoLabel->clear();
    // The three numbers fill Found's %1, %2 and %3 in the order total, trips, faults.
    CountLabel->setText(h.Found.arg(Model->total()).arg(Model->trips()).arg(Model->faults()));
    const EventFilter& f = Model->filter();
    // Scrolling to the end makes sense only when the newest rows are last, that is, date or time
    // ascending, and only when the user was at the end before a live refresh.
    if (!f.descending &&
        (f.sortColumn == EventFilter::DateColumn || f.sortColumn == EventFilter::TimeColumn) &&
        m_followEnd)
        Grid->scrollToBottom(); // the newest in sight, as in the main window's tables
    m_followEnd = true;
    Q_EMIT shown();
}

void THistoryForm::recordsWritten(qint64 unitId)
{
    if (m_unit >= 0 && unitId != m_unit)
        return;
    if (!m_livePause->isActive())
        m_livePause->start();
}

void THistoryForm::chartRange(const QDateTime& from, const QDateTime& to)
{
    // The edits are set silently so that one showRecords runs with both ends new.
    m_restoring = true;
    FromEdit->setDateTime(from);
    ToEdit->setDateTime(to);
    m_restoring = false;
    showRecords();
}

void THistoryForm::recordChosen()
{
    const int row = Grid->currentIndex().row();
    const EventRow* r = Model->rowAt(row);
    // A new generation is taken even when the picture is only cleared, so an older answer cannot
    // fill it afterwards.
    const int generation = m_soeAsks.next();
    if (!r) {
        Soe->setData(SoeData(), m_language);
        return;
    }
    // A record with an impossible date has no time to look around, so the picture stays empty and
    // NoTime is shown.
    if (!r->moment().isValid()) {
        SoeData none;
        Soe->setData(none, m_language);
        InfoLabel->setText(historyTextsFor(m_language).NoTime);
        return;
    }
    // The row is copied because the model's page may change before the worker runs.
    const EventRow chosen = *r;
    const int minutes = SoeMinutes->value();
    const int language = m_language;
    m_link->ask<std::pair<bool, SoeData>>(
        [chosen, minutes, language](HistoryLink::Context& c) {
            SoeData d;
            const bool ok = c.ready() && c.query->around(chosen, minutes, language, &d);
            return std::make_pair(ok, d);
        },
        this,
        [this, generation](std::pair<bool, SoeData> d) {
            if (m_soeAsks.current(generation) && d.first)
                Soe->setData(d.second, m_language);
        });
}

void THistoryForm::unavailable(const QString& error)
{
    m_reachable = false;
    // m_loading is cleared so the retry or the next live refresh can list units again.
    m_loading = false;
    InfoLabel->setText(archiveTextsFor(m_language).Unavailable + QStringLiteral(": ") + error);
    // The Counting text is cleared so it does not stay up after a failure.
    if (CountLabel->text() == historyTextsFor(m_language).Counting)
        CountLabel->clear();
}

// ---- Settings --------------------------------------------------------------------------------

void THistoryForm::remember() const
{
    // Before the first unit is chosen the controls still hold defaults, and saving them would
    // overwrite the stored filters of the last run.
    if (!m_started)
        return;
    Settings s;
    s.setValue(KeyUnit, QString::number(m_unit));
    s.setValue(KeyFrom, FromEdit->dateTime().toString(TimeFormat));
    s.setValue(KeyTo, ToEdit->dateTime().toString(TimeFormat));
    s.setValue(KeyLog, QString::number(LogBox->currentIndex()));
    s.setValue(KeyKind, QString::number(KindBox->currentIndex()));
    // The block and signal are stored by their data, the number or -1, not by their position, so
    // restoreFilters finds them in a list rebuilt from the config.
    s.setValue(KeyBlock, QString::number(BlockBox->currentData().toInt()));
    s.setValue(KeySignal, QString::number(SignalBox->currentData().toInt()));
    s.setValue(KeyText, SearchEdit->text());
    s.setValue(KeyMinutes, QString::number(SoeMinutes->value()));
    s.setValue(KeyGeometry, QString::fromLatin1(saveGeometry().toBase64()));
}

void THistoryForm::restore()
{
    Settings s;
    bool ok = false;
    // A stored negative unit means all units were shown. m_restoredAll then keeps the first
    // listing on row 0.
    const qint64 unit = s.value(KeyUnit).toLongLong(&ok);
    if (ok) {
        m_unit = unit;
        m_restoredAll = unit < 0;
    }
    const QDateTime from = QDateTime::fromString(s.value(KeyFrom), TimeFormat);
    const QDateTime to = QDateTime::fromString(s.value(KeyTo), TimeFormat);
    // Only the range's validity is noted here. The edits are set later in restoreFilters, once a
    // unit is chosen.
    m_restoredRange = from.isValid() && to.isValid();
    const int minutes = s.value(KeyMinutes).toInt(&ok);
    if (ok && minutes >= SoeMinutes->minimum() && minutes <= SoeMinutes->maximum())
        SoeMinutes->setValue(minutes);
    const QByteArray geometry = QByteArray::fromBase64(s.value(KeyGeometry).toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void THistoryForm::restoreFilters()
{
    Settings s;
    const QDateTime from = QDateTime::fromString(s.value(KeyFrom), TimeFormat);
    const QDateTime to = QDateTime::fromString(s.value(KeyTo), TimeFormat);
    if (from.isValid() && to.isValid()) {
        FromEdit->setDateTime(from);
        ToEdit->setDateTime(to);
    }
    const auto index = [&s](const QString& key, QComboBox* box) {
        bool ok = false;
        const int i = s.value(key).toInt(&ok);
        // An index outside the box's items, or text that does not parse, is ignored and the
        // current item stays.
        if (ok && i >= 0 && i < box->count())
            box->setCurrentIndex(i);
    };
    index(KeyLog, LogBox);
    index(KeyKind, KindBox);
    const auto data = [&s](const QString& key, QComboBox* box) {
        bool ok = false;
        const int v = s.value(key).toInt(&ok);
        // A stored block or signal that the unit's config no longer lists is ignored.
        const int i = ok ? box->findData(v) : -1;
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    data(KeyBlock, BlockBox);
    // BlockBox's change handler returns early while m_restoring is set, so the signals of the
    // restored block are filled here before the signal is looked up.
    fillSignals();
    data(KeySignal, SignalBox);
    // Blocking signals keeps the restored text from starting the search timer and running a second
    // show.
    SearchEdit->blockSignals(true);
    SearchEdit->setText(s.value(KeyText));
    SearchEdit->blockSignals(false);
}

// ---- Export, report, print -------------------------------------------------------------------

bool THistoryForm::canWrite()
{
    const HistoryTexts& h = historyTextsFor(m_language);
    // The checks go in order: an export already running, then no single unit (all units cannot be
    // exported), then an unreachable archive.
    if (m_busy) {
        InfoLabel->setText(h.Working);
        return false;
    }
    if (!unit(m_unit)) {
        InfoLabel->setText(h.NoUnit);
        Prompts::error(this, windowTitle(), h.NoUnit);
        return false;
    }
    if (!m_reachable) {
        // The detailed unavailable message is reused when the info line still shows it.
        const QString text = InfoLabel->text().startsWith(archiveTextsFor(m_language).Unavailable)
                                 ? InfoLabel->text()
                                 : archiveTextsFor(m_language).Unavailable;
        Prompts::error(this, windowTitle(), text);
        return false;
    }
    return true;
}

QString THistoryForm::suggestedName(const QString& suffix) const
{
    // The unit's name and the range, in the folder of the last table file.
    const ArchiveUnit* u = unit(m_unit);
    // Every character other than a letter, a digit or '-' becomes '_'. For example, "Pump 2/A"
    // becomes "Pump_2_A".
    QString name = u ? (u->alias.isEmpty() ? u->name : u->alias) : QString();
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    if (name.isEmpty() && u)
        name = QString::number(u->id);
    // The range is taken from the edits as whole days, yyyyMMdd-yyyyMMdd, and the suffix follows.
    const QString base =
        name + QLatin1Char('_') + FromEdit->dateTime().toString(QStringLiteral("yyyyMMdd")) +
        QLatin1Char('-') + ToEdit->dateTime().toString(QStringLiteral("yyyyMMdd")) + suffix;
    Settings s;
    const QString folder = s.value(Stored::TableFolder);
    // A stored folder that no longer exists leaves just the file name.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QDir(folder).filePath(base) : base;
}

void THistoryForm::exportTo(ArchiveExport::Format format,
                            std::vector<ArchiveExport::Output> outputs)
{
    const ArchiveUnit* u = unit(m_unit);
    if (!u)
        return;
    const ArchiveUnit chosen = *u;
    // Exports take the range the edits hold now. Reports take the model's filter instead.
    const qint64 from = Archive::eventKey(FromEdit->dateTime());
    const qint64 to = Archive::eventKey(ToEdit->dateTime());
    const int language = m_language;
    // m_busy is cleared only in the callback, so canWrite refuses another export, report or print
    // until then.
    m_busy = true;
    InfoLabel->setText(historyTextsFor(m_language).Working);
    m_link->ask<std::pair<bool, ArchiveExport::Failure>>(
        [=](HistoryLink::Context& c) {
            ArchiveExport::Failure failure;
            if (!c.ready()) {
                failure.archive = true;
                failure.reason = c.error;
                return std::make_pair(false, failure);
            }
            const bool ok = ArchiveExport::write(*c.archive, chosen, from, to, language, format,
                                                 outputs, &failure);
            // failed() is called only for archive failures. A file that cannot be written leaves
            // the link as it is.
            if (!ok && failure.archive)
                c.failed();
            return std::make_pair(ok, failure);
        },
        this,
        [this, outputs](std::pair<bool, ArchiveExport::Failure> r) {
            m_busy = false;
            const ArchiveTexts& t = archiveTextsFor(m_language);
            if (!r.first) {
                const ArchiveExport::Failure& f = r.second;
                InfoLabel->setText(f.archive
                                       ? t.Unavailable + QStringLiteral(": ") + f.reason
                                       : t.ExportFailed + f.path + QStringLiteral(": ") + f.reason);
            } else {
                QStringList paths;
                for (const ArchiveExport::Output& o : outputs)
                    paths << o.path;
                InfoLabel->setText(t.ExportDone + paths.join(QStringLiteral(", ")));
                Settings s;
                // Both callers pass at least one output. The folder of the first one is remembered
                // for suggestedName.
                s.setValue(Stored::TableFolder, QFileInfo(outputs.front().path).absolutePath());
            }
            Q_EMIT done(r.first);
        });
}

void THistoryForm::exportTables(const QString& tripsPath, const QString& faultsPath)
{
    // Two files are written in Table format, one for the trip log and one for the fault log.
    exportTo(ArchiveExport::Format::Table,
             {{tripsPath, UnitMap::TripLog}, {faultsPath, UnitMap::FaultLog}});
}

void THistoryForm::exportRecords(const QString& path, ArchiveExport::Format format)
{
    exportTo(format, {{path, Archive::AllLogs}});
}

ArchiveExport::Format THistoryForm::formatAt(int index)
{
    using ArchiveExport::Format;
    // Any index other than 1 or 2 falls back to Table.
    return index == 1 ? Format::Csv : index == 2 ? Format::Jsonl : Format::Table;
}

void THistoryForm::ExportButtonClick()
{
    if (!canWrite())
        return;
    const ArchiveTexts& t = archiveTextsFor(m_language);
    const auto filter = [&t](const QString& files, const QString& mask) {
        return files + QStringLiteral(" (") + Platform::fileMask(mask) + QStringLiteral(");;") +
               t.AllFiles + QStringLiteral(" (") + Platform::fileMask(QStringLiteral("*.*")) +
               QLatin1Char(')');
    };
    const ArchiveExport::Format format = formatAt(FormatBox->currentIndex());
    // Csv and Jsonl write both logs into one file.
    if (format != ArchiveExport::Format::Table) {
        const bool csv = format == ArchiveExport::Format::Csv;
        const QString suffix = ArchiveExport::fileSuffix(format);
        const QString path = Prompts::saveFile(
            this, t.ExportRecords, suggestedName(suffix),
            filter(csv ? t.CsvFiles : t.JsonlFiles, QLatin1Char('*') + suffix), 1);
        if (!path.isEmpty())
            exportRecords(path, format);
        return;
    }
    const QString tables = filter(t.EventFiles, QStringLiteral("*.csv"));
    const QString trips = Prompts::saveFile(this, t.ExportTrips,
                                            suggestedName(QStringLiteral("_trips.csv")), tables, 1);
    if (trips.isEmpty())
        return;
    // The faults dialog starts in the folder picked for the trips file and offers the suggested
    // faults name there.
    const QString faults = Prompts::saveFile(
        this, t.ExportFaults,
        QDir(QFileInfo(trips).absolutePath())
            .filePath(QFileInfo(suggestedName(QStringLiteral("_faults.csv"))).fileName()),
        tables, 1);
    // A cancel at either dialog writes nothing.
    if (faults.isEmpty())
        return;
    exportTables(trips, faults);
}

THistoryForm::ReportInput THistoryForm::reportInput() const
{
    const HistoryTexts& h = historyTextsFor(m_language);
    const ArchiveTexts& t = archiveTextsFor(m_language);
    ReportInput in;
    // The report describes what the table shows, the model's filter, even if the edits were
    // changed since without a new show.
    in.filter = Model->filter();
    in.showUnit = in.filter.unit < 0;
    in.showLog = in.filter.log == Archive::AllLogs;
    ReportHeader& r = in.header;
    r.unitId = in.filter.unit;
    if (const ArchiveUnit* u = unit(in.filter.unit)) {
        r.unitName = blankControls(u->alias.isEmpty() ? u->name : u->alias);
        r.firstBlock = blankControls(u->name);
    }
    // The range of the rows reported, not the one the edits hold now (not shown yet).
    const auto at = [](qint64 key) {
        // A bare EventRow holding only the key gives the same date and time texts as the table,
        // which also covers impossible dates.
        const EventRow row{0, 0, key};
        return row.date() + QLatin1Char(' ') + row.time();
    };
    r.range = at(in.filter.fromKey) + QStringLiteral(" – ") + at(in.filter.toKey);
    if (!in.filter.text.isEmpty())
        r.filters << h.FilterText.arg(in.filter.text);
    if (in.filter.log != Archive::AllLogs)
        r.filters << h.FilterLog.arg(in.filter.log == UnitMap::TripLog ? t.Trips : t.Faults);
    if (in.filter.kind != EventFilter::Kind::Any)
        r.filters << h.FilterKind.arg(KindBox->currentText());
    if (in.filter.block >= 0)
        r.filters << h.FilterBlock.arg(BlockBox->currentText());
    if (in.filter.signal >= 0)
        r.filters << h.FilterSignal.arg(SignalBox->currentText());
    r.made = QDateTime::currentDateTime();
    r.madeBy = h.MadeBy.arg(Archive::loginName(), QHostInfo::localHostName());
    return in;
}

void THistoryForm::writeReport(const QString& path, const QPageSize& size)
{
    ReportInput in = reportInput(); // completed on the thread
    const int language = m_language;
    m_busy = true;
    InfoLabel->setText(historyTextsFor(m_language).Working);
    m_link->ask<QString>(
        [in, path, size, language](HistoryLink::Context& c) mutable {
            QString error;
            if (!in.read(c, &error))
                return error;
            // The window going stops the report; its file is not written.
            const auto rows = [&c, &in](const std::function<bool(const EventRow&)>& visit) {
                // Each visit checks stopping() first. A scan that was cut short returns false, and
                // writePdf then fails.
                return c.query->scan(in.filter, [&](const EventRow& r) {
                    return !c.stopping() && visit(r);
                }) && !c.stopping();
            };
            if (!EventReport::writePdf(path, size, in.header, in.histogram, in.showUnit, in.showLog,
                                       rows, language, &error))
                return error.isEmpty() ? QStringLiteral("-") : error;
            return QString();
        },
        this,
        [this, path](QString error) {
            m_busy = false;
            const HistoryTexts& h = historyTextsFor(m_language);
            InfoLabel->setText(error.isEmpty() ? h.ReportDone + path : h.ReportFailed + error);
            Q_EMIT done(error.isEmpty());
        });
}

void THistoryForm::ReportButtonClick()
{
    // A report needs the current filter's counts, so it waits until the model has counted.
    if (!canWrite() || !Model->isCounted())
        return;
    const HistoryTexts& h = historyTextsFor(m_language);
    const ArchiveTexts& t = archiveTextsFor(m_language);
    const QString filter = h.PdfFiles + QStringLiteral(" (") +
                           Platform::fileMask(QStringLiteral("*.pdf")) + QStringLiteral(");;") +
                           t.AllFiles + QStringLiteral(" (") +
                           Platform::fileMask(QStringLiteral("*.*")) + QLatin1Char(')');
    const QString path =
        Prompts::saveFile(this, h.ReportTitle, suggestedName(QStringLiteral(".pdf")), filter, 1);
    if (path.isEmpty())
        return;
    // Letter where the system's paper is Letter, else A4.
    const QPageSize size(QLocale().measurementSystem() == QLocale::ImperialUSSystem
                             ? QPageSize::Letter
                             : QPageSize::A4);
    writeReport(path, size);
}

void THistoryForm::PrintButtonClick()
{
    if (!canWrite() || !Model->isCounted())
        return;
    // The printer is shared so it outlives this call inside the worker lambda. Nothing is printed
    // unless Prompts::print returns true.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(historyTextsFor(m_language).Caption);
    if (!Prompts::print(this, *printer))
        return;
    ReportInput in = reportInput(); // completed on the thread
    const int language = m_language;
    m_busy = true;
    InfoLabel->setText(historyTextsFor(m_language).Working);
    m_link->ask<QString>(
        [in, printer, language](HistoryLink::Context& c) mutable {
            QString error;
            if (!in.read(c, &error))
                return error;
            // The window going stops the report; its file is not written.
            const auto rows = [&c, &in](const std::function<bool(const EventRow&)>& visit) {
                // A scan stopped because the window is going returns false, and paint() then fails
                // with an error instead of finishing.
                return c.query->scan(in.filter, [&](const EventRow& r) {
                    return !c.stopping() && visit(r);
                }) && !c.stopping();
            };
            if (!EventReport::paint(*printer, in.header, in.histogram, in.showUnit, in.showLog,
                                    rows, language, &error))
                return error.isEmpty() ? QStringLiteral("-") : error;
            return QString();
        },
        this,
        [this](QString error) {
            m_busy = false;
            const HistoryTexts& h = historyTextsFor(m_language);
            // A successful print clears the info line instead of naming a file, since no file path
            // exists.
            InfoLabel->setText(error.isEmpty() ? QString() : h.ReportFailed + error);
            Q_EMIT done(error.isEmpty());
        });
}
