/*
 * Implements the main window: it builds the widgets, restores the stored size and view, sets the
 * language texts, attaches the archive recorder and starts the core. The core reports back through
 * the CoreView overrides, which forward to the progress dialog, the summary labels and status
 * panel 1. Panel 1 is put together by showPanel1 from the last text given, a notice held by a
 * timer, and the archive's unavailable note. Closing passes through archiveLetsClose, which can
 * keep the window open while records wait; archiveWaitEnded later calls close() again.
 */
#include "app/TMainForm.h"

#include "app/MainFormUi.h"
#include "app/MainTexts.h"
#include "app/TAboutBox.h"
#include "app/Windows.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "files/FileTexts.h"
#include "files/Settings.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "formkit/HelpViewer.h"
#include "formkit/Prompts.h"
#include "history/THistoryForm.h"
#include "link/Download.h"
#include "link/TMonitorDlg.h"
#include "link/TReadLvuBottom.h"
#include "log/TColorGridDlg.h"
#include "log/TSetTimeFilter.h"
#include "unit/RecordText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace MainFormDesign;

// ---------------------------------------------------------------------------------------------
// Construction: the window as designed, then FormCreate.

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ProgramFolder(QCoreApplication::applicationDirPath()), d(new Private)
{
    setObjectName(QStringLiteral("MainForm"));
    // From here on the core reports through this window's CoreView methods; the destructor clears
    // the pointer.
    Core.view = this;
    m_noticeHold = new QTimer(this);
    m_noticeHold->setSingleShot(true);
    // When the hold ends, the notice is dropped and panel 1 is redrawn from its own text alone.
    connect(m_noticeHold, &QTimer::timeout, this, [this] {
        m_heldNotice.clear();
        showPanel1();
    });
    m_archiveWait = new QTimer(this);
    m_archiveWait->setSingleShot(true);
    connect(m_archiveWait, &QTimer::timeout, this, &TMainForm::archiveWaitEnded);
    // FormCreate uses the widgets, so setupUi must run first.
    setupUi();
    FormCreate();
}

TMainForm::~TMainForm()
{
    delete d->history; // its thread ends before the archive's recorder goes
    // Core is a member and is destroyed after this body runs. Clearing its view and sink and
    // stopping its timer keeps it from calling into this window, or into the archive freed with d,
    // during that time.
    Core.view = nullptr;
    Core.recordSink = nullptr;
    Core.MonitoringTimer.stop();
    // The grids go before the core's tables they show.
    delete takeCentralWidget();
    // Only one bar is installed at a time; the other has no parent here, so it is deleted by hand.
    for (QMenuBar* bar : {MainMenu1, MainMenu2})
        if (bar && bar->parent() != this)
            delete bar;
    delete d;
}

// ---------------------------------------------------------------------------------------------
// Start-up, show, close.

void TMainForm::FormCreate()
{
    const StartSettings v = Core.readSettings(); // language and monitoring go to the core
    ViewMode = v.ViewMode;
    HEIGHT = v.HEIGHT;
    WIDTH_1 = v.WIDTH_1;
    WIDTH_2 = v.WIDTH_2;
    TOP = v.TOP;
    LEFT = v.LEFT;
    RunColour = v.RunColour;
    StopColour = v.StopColour;

    // The position is set first; the view chosen next sets the size.
    move(LEFT, TOP);
    // Any stored mode other than 2 gives the one-table view. Either click also writes the choice
    // back to the settings.
    if (ViewMode == 2)
        N18Click();
    else
        N17Click();
    keepOnScreen();
    // The toolkit delivers the sizing above later, at the first show: that size is the
    // start-up's own and does not reach FormResize.
    d->startupSize = size();
    d->startupSizePending = true;
    d->resizeAttached = true;
    RowColour = 16777215;

    Core.FaultTable.setRowCount(GridRows); // ErrorGrid
    Core.TripTable.setRowCount(GridRows);  // EventGrid, EventPanelGrid
    Core.FaultTable.setRowCount(GridRows); // ErrorGridPanel

    languageSwitch();

    // Each grid's current column is parked on HiddenColumn before that column is hidden below.
    for (QTableView* g : {EventPanelGrid, ErrorGrid, EventGrid, ErrorGridPanel})
        setCurrentColumn(g, HiddenColumn);

    // Column 2 takes the rest of the width less 25, never below 0. For example, a 560 wide grid
    // with columns of 120 and 150 gives 265.
    auto column2 = [](QTableView* g) {
        g->setColumnWidth(2, qMax(0, g->width() - g->columnWidth(0) - g->columnWidth(1) - 25));
    };
    for (QTableView* g : {ErrorGrid, EventGrid}) {
        g->setColumnHidden(HiddenColumn, true);
        column2(g);
    }
    // The panel grids stand side by side, so the error grid copies the event grid's column widths
    // to line up with it.
    ErrorGridPanel->setColumnWidth(0, EventPanelGrid->columnWidth(0));
    ErrorGridPanel->setColumnWidth(1, EventPanelGrid->columnWidth(1));
    Panel1Resize();
    column2(EventPanelGrid);
    ErrorGridPanel->setColumnWidth(2, EventPanelGrid->columnWidth(2));
    EventPanelGrid->setColumnHidden(HiddenColumn, true);
    ErrorGridPanel->setColumnHidden(HiddenColumn, true);

    PageControl1->setCurrentWidget(EventSheet);
    // The record sink is set before Core.start, so the core has it from the start.
    attachArchive();
    Core.start(this); // the tag area, nothing held, notices to the download and to this window
    Tags = Core.Link.area;
    Core.connectUnit();
}

void TMainForm::ArchiveClick()
{
    // One event history window, kept beside this one; opened anew when the archive's URL or
    // the language changed since.
    QString url;
    {
        Settings key;
        url = key.value(Stored::ArchiveUrl);
    }
    const ArchiveLocation location = ArchiveLocation::parse(url);
    // The window is rebuilt when the URL or language differs. It gets the addresses of the colour
    // fields, not copies of them.
    if (d->history &&
        (d->history->location().url != location.url || d->history->language() != Core.LanguageFlag))
        delete d->history;
    if (!d->history) {
        d->history = new THistoryForm(location, Core.LanguageFlag, &RowColour, &RunColour,
                                      &StopColour, this);
    }
    d->history->show();
    d->history->raise();
    d->history->activateWindow();
}

void TMainForm::attachArchive()
{
    bool passwordRemoved = false;
    // A null recorder means the archive is switched off; the sink is then null too and no signals
    // are connected.
    d->archive = ArchiveRecorder::fromSettings(&passwordRemoved);
    Core.recordSink = d->archive.get();
    if (!d->archive)
        return;
    // Panel 1 is redrawn so the unavailable note appears or goes away.
    connect(d->archive.get(), &ArchiveRecorder::availabilityChanged, this, &TMainForm::showPanel1);
    connect(d->archive.get(), &ArchiveRecorder::written, this, [this](qint64 unitId) {
        if (d->history) // what polling archives appears in the event history as it arrives
            d->history->recordsWritten(unitId);
    });
    connect(d->archive.get(), &ArchiveRecorder::reopened, this,
            [this] { holdNotice(archiveTextsFor(Core.LanguageFlag).Reopened); });
    connect(d->archive.get(), &ArchiveRecorder::drained, this, [this] {
        if (m_waitingToClose) // everything reached the archive: the window closes
            QTimer::singleShot(0, this, &TMainForm::archiveWaitEnded);
    });
    if (passwordRemoved)
        holdNotice(archiveTextsFor(Core.LanguageFlag).PasswordRemoved);
}

ArchiveRecorder* TMainForm::archive() const
{
    return d->archive.get();
}

// The flow: flush the batch, and return true if nothing waits. Otherwise ask. "Quit" (1), or
// records written during the question, allow the close; any other answer but "wait" (0) keeps the
// window. For "wait", retry at once, and if records still wait, start the wait timer and hold a
// notice for the same time. Example: 12 waiting and ArchiveWaitMs 30000 fill %1 with 12 and %2
// with 30.
bool TMainForm::archiveLetsClose()
{
    ArchiveRecorder* a = d->archive.get();
    if (!a)
        return true;
    a->flush(); // a download's batch not yet due
    if (a->pending() == 0)
        return true;
    const MainLanguageTexts& t = mainTextsFor(Core.LanguageFlag);
    const int choice = Prompts::choose(
        this, t.Caption, t.ArchiveWaitQuestion.arg(a->pending()).arg(ArchiveWaitMs / 1000),
        {t.ArchiveWaitButton, t.ArchiveQuitButton});
    // close() from archiveWaitEnded comes back here, so any earlier wait is cleared before a new
    // one starts.
    m_waitingToClose = false;
    m_archiveWait->stop();
    if (a->pending() == 0 || choice == 1) // written meanwhile, or quit without them
        return true;
    if (choice != 0)
        return false; // no answer: the window stays
    a->retryNow();
    if (a->pending() == 0)
        return true;
    // The window stays, working, until the records are written (drained) or the time is up
    // (the question again).
    m_waitingToClose = true;
    m_archiveWait->start(ArchiveWaitMs);
    holdNotice(t.ArchiveWaiting, ArchiveWaitMs);
    return false;
}

void TMainForm::archiveWaitEnded()
{
    // Both the drained signal and the timer can end the wait; the first one clears the flag, and
    // later calls do nothing.
    if (!m_waitingToClose)
        return; // ended already
    if (QApplication::activeModalWidget()) {
        // A dialog of the program is open on the window (a download started meanwhile):
        // the window does not close under it; the wait goes on.
        m_archiveWait->start(ArchiveWaitMs);
        return;
    }
    m_waitingToClose = false;
    m_archiveWait->stop();
    // This comes back through closeEvent, so the archive is checked again.
    close(); // closes when nothing waits, else asks again
}

// Nothing happens when there is no connection dialog or its settings are known. Otherwise the
// download button stays disabled while the dialog runs, and is enabled again only if the dialog
// made the settings known.
void TMainForm::FormShow()
{
    if (!DiaolgStingConnection || DiaolgStingConnection->SettingsKnown == 1)
        return;
    ToolButton9->setEnabled(false);
    DiaolgStingConnection->exec();
    if (DiaolgStingConnection->SettingsKnown == 1)
        ToolButton9->setEnabled(true);
}

void TMainForm::FormClose()
{
    {
        Settings s;
        // The position is read from the window at close; the sizes are kept current by FormResize.
        s.setValue(Stored::Width2.name, QString::number(WIDTH_2));
        s.setValue(Stored::Width1.name, QString::number(WIDTH_1));
        s.setValue(Stored::Height.name, QString::number(HEIGHT));
        LEFT = x();
        TOP = y();
        s.setValue(Stored::Top.name, QString::number(TOP));
        s.setValue(Stored::Left.name, QString::number(LEFT));
    }
    Core.stop();
    Tags = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    // An ignored event leaves the window open and FormClose unrun.
    if (!archiveLetsClose()) {
        e->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(e);
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!d->shown) {
        d->shown = true;
        // Runs once the message loop is going, with all eight windows in place.
        QTimer::singleShot(0, this, &TMainForm::FormShow);
    }
}

bool TMainForm::event(QEvent* e)
{
    // The link's completion notice arrives as a custom event type and is handled by the core.
    if (e->type() == LinkNoticeEvent) {
        Core.LinkNotice();
        return true;
    }
    // Status tips are taken from the default status bar message and put into panel 0.
    if (e->type() == QEvent::StatusTip) {
        // Hints go to panel 0 of the status bar.
        setStatusPanelText(0, static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

// ---------------------------------------------------------------------------------------------
// Views and layout.

void TMainForm::N17Click()
{
    {
        Settings s;
        s.setValue(Stored::NumberTable.name, QStringLiteral("1"));
    }
    // The resize below reaches FormResize, which stores the width as WIDTH_1 while ViewMode is 1,
    // so ViewMode is set first.
    ViewMode = 1;
    resize(WIDTH_1, HEIGHT);
    PageControl1Resize();
    PageControl1->move(3, 0);
    PageControl1->setVisible(true);
    PageControl1->setEnabled(true);
    // d->aligned records which of the two containers fills the table area; the hidden one is moved
    // aside and disabled.
    d->aligned = PageControl1;
    PageControl1->setGeometry(d->tableArea->rect());
    Panel1->setVisible(false);
    Panel1->setEnabled(false);
    Panel1->move(1112, Panel1->y());
}

void TMainForm::N18Click()
{
    {
        Settings s;
        s.setValue(Stored::NumberTable.name, QStringLiteral("2"));
    }
    ViewMode = 2;
    resize(WIDTH_2, HEIGHT);
    Panel1->setVisible(true);
    Panel1->setEnabled(true);
    d->aligned = Panel1;
    Panel1->setGeometry(d->tableArea->rect());
    PageControl1->move(1112, PageControl1->y());
    PageControl1->setVisible(false);
    PageControl1->setEnabled(false);
}

void TMainForm::PageControl1Resize()
{
    // The grids are 10 narrower and 70 shorter than the tab widget. Width is set before column 2
    // is fitted to it.
    EventGrid->resize(PageControl1->width() - 10, EventGrid->height());
    ErrorGrid->resize(EventGrid->width(), ErrorGrid->height());
    EventGrid->resize(EventGrid->width(), PageControl1->height() - 70);
    ErrorGrid->resize(ErrorGrid->width(), EventGrid->height());
    for (QTableView* g : {EventGrid, ErrorGrid})
        g->setColumnWidth(2, qMax(0, g->width() - g->columnWidth(0) - g->columnWidth(1) - 25));
    EventGrid->viewport()->update();
    // Panel 1 of the status bar takes whatever width panels 0 and 2 leave.
    d->panel1Width = InfoBar->width() - Panel0Width - d->panel2Width;
    placeStatusPanels();
}

void TMainForm::Panel1Resize()
{
    EventPanelGrid->move(3, 40);
    ErrorGridPanel->move(ErrorGridPanel->x(), 40);
    // Each grid gets half of the panel less 12. A 1100 wide panel gives 544 each, with the right
    // grid at x = 553.
    EventPanelGrid->resize((Panel1->width() - 12) / 2, EventPanelGrid->height());
    ErrorGridPanel->resize(EventPanelGrid->width(), ErrorGridPanel->height());
    ErrorGridPanel->move(EventPanelGrid->width() + 9, 40);
    const int column2 = qMax(0, EventPanelGrid->width() - EventPanelGrid->columnWidth(0) -
                                    EventPanelGrid->columnWidth(1) - 25);
    EventPanelGrid->setColumnWidth(2, column2);
    ErrorGridPanel->setColumnWidth(2, column2);
    EventPanelGrid->resize(EventPanelGrid->width(), Panel1->height() - 53);
    ErrorGridPanel->resize(ErrorGridPanel->width(), EventPanelGrid->height());
    d->panel1Width = InfoBar->width() - Panel0Width - d->panel2Width;
    placeStatusPanels();
    // The label sits 350 left of the grid's midpoint, falling back to the grid's left edge when
    // that is negative.
    int left = EventPanelGrid->width() / 2 - 350;
    if (left < 0)
        left = EventPanelGrid->x();
    EventPanelLabel1->move(left, 9);
    const int l = ErrorGridPanel->x();
    // The same is done from the right grid's x without going left of it. With l = 553: 553 + 276 -
    // 325 = 504, which is below 553, so the label goes to 553.
    left = l + l / 2 - 325;
    if (left < l)
        left = l;
    ErrorPanelLabel->move(left, ErrorPanelLabel->y());
    fitCountLabels();
}

void TMainForm::FormResize()
{
    if (ViewMode == 2) {
        // In the two-table view the width is held at MinimumTwoTableWidth or more. The resize
        // re-enters through resizeEvent and stores the corrected width.
        if (width() < MinimumTwoTableWidth)
            resize(MinimumTwoTableWidth, height());
        WIDTH_2 = width();
    } else {
        WIDTH_1 = width();
    }
    HEIGHT = height();
    LEFT = x();
    TOP = y();
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    // Only the first resize after start-up is checked; a first resize of a different size still
    // goes to FormResize.
    if (d->startupSizePending) {
        d->startupSizePending = false;
        if (e->size() == d->startupSize)
            return;
    }
    if (d->resizeAttached)
        FormResize();
}

bool TMainForm::formResizeAttached() const
{
    return d->resizeAttached;
}

void TMainForm::Timer1Timer()
{
    setStatusPanelText(2, clockText(QTime::currentTime()));
}

void TMainForm::ErrorSheetShow()
{
    // The current column goes to column 1 first, then back to HiddenColumn.
    setCurrentColumn(ErrorGrid, 1);
    setCurrentColumn(ErrorGrid, HiddenColumn);
    ErrorGrid->viewport()->update();
}

void TMainForm::EventPanelGridClick()
{
    // Clicking one panel grid parks the other grid's current column on the hidden column.
    setCurrentColumn(ErrorGridPanel, HiddenColumn);
}

void TMainForm::ErrorGridPanelClick()
{
    setCurrentColumn(EventPanelGrid, HiddenColumn);
}

// ---------------------------------------------------------------------------------------------
// Language.

void TMainForm::languageSwitch()
{
    // The core switches first, so the LanguageFlag read below is the new language.
    Core.switchLanguage();
    const MainLanguageTexts& t = mainTextsFor(Core.LanguageFlag);
    LangButton->setText(t.LangButton);
    setWindowTitle(t.Caption);
    setHint(LangButton, t.LangButtonHint);
    setHint(ToolButton9, t.ToolButton9Hint);
    setHint(ToolButton1, t.ToolButton1Hint);
    setHint(ToolButton2, t.ToolButton2Hint);
    setHint(ToolBar1, t.ToolBar1Hint);
    PageControl1->setTabText(PageControl1->indexOf(EventSheet), t.EventSheet);
    PageControl1->setTabText(PageControl1->indexOf(ErrorSheet), t.ErrorSheet);
    setHint(EventPanelGrid, t.EventPanelGridHint);
    setHint(ErrorGridPanel, t.ErrorGridPanelHint);
    Core.TripTable.setHeader(RecordText::tripHeader(Core.LanguageFlag));
    Core.FaultTable.setHeader(RecordText::faultHeader(Core.LanguageFlag));
    if (!t.EventLabel1.isNull())
        EventLabel1->setText(t.EventLabel1);
    const std::pair<const char*, const QString*> popupTexts[] = {
        {"N5", &t.N5}, {"N2", &t.N2}, {"N3", &t.N3}, {"N7", &t.N7}, {"SatingErr", &t.SatingErr},
        {"N6", &t.N6}, {"N4", &t.N4}, {"N9", &t.N9}};
    // Pop-up items are looked up by component name; names with no item are skipped.
    for (const auto& [name, text] : popupTexts)
        if (QAction* a = item(QLatin1String(name)))
            a->setText(*text);
    // Flag 0 installs the Russian bar (MainMenu2); any other value installs the English one.
    installMenu(Core.LanguageFlag == 0 ? MainMenu2 : MainMenu1);
    useToolkitTexts(Core.LanguageFlag);
    setFileMessageLanguage(Core.LanguageFlag);
    update();
}

void TMainForm::LangButtonClick()
{
    languageSwitch();
    // An open event history window follows the language: opened anew in its place, with its
    // unit, range and filters (it keeps them in the settings).
    if (d->history && d->history->isVisible())
        ArchiveClick();
    if (ReadLvuBottom)
        ReadLvuBottom->ApplyLanguage();
    const LogStore& s = Core.Store;
    // Summaries and table texts are rebuilt only for tables that hold records.
    if (s.TripCount != 0) {
        EventPanelLabel1->setText(Core.summaryText(0));
        EventLabel1->setText(EventPanelLabel1->text());
        Core.Tables.RefillTrips();
    }
    if (s.FaultCount != 0) {
        ErrorPanelLabel->setText(Core.summaryText(1));
        ErrorLabel1->setText(ErrorPanelLabel->text());
        Core.Tables.RefillFaults();
    }
    fitCountLabels();
}

// ---------------------------------------------------------------------------------------------
// Commands.

void TMainForm::FileNew1Execute()
{
    Core.Loader.FileNew1Execute();
}

void TMainForm::FileOpen1Execute()
{
    // One dialog serves open, save and save-as: DialogMode 0, 1 and 2, each with its own caption
    // in the current language.
    if (!SaveDlg)
        return;
    SaveDlg->setWindowTitle(mainTextsFor(Core.LanguageFlag).OpenTableCaption);
    SaveDlg->DialogMode = 0;
    SaveDlg->exec();
}

void TMainForm::FileSave1Execute()
{
    if (!SaveDlg)
        return;
    SaveDlg->setWindowTitle(mainTextsFor(Core.LanguageFlag).SaveTableCaption);
    SaveDlg->DialogMode = 1;
    SaveDlg->exec();
}

void TMainForm::MenuItem5Click()
{
    if (!SaveDlg)
        return;
    SaveDlg->setWindowTitle(mainTextsFor(Core.LanguageFlag).SaveTableAsCaption);
    SaveDlg->DialogMode = 2;
    SaveDlg->exec();
}

void TMainForm::FileExit1Execute()
{
    close();
}

void TMainForm::HelpAbout1Execute()
{
    if (AboutBox)
        AboutBox->exec();
}

void TMainForm::SatingErrClick()
{
    if (DiaolgStingConnection)
        DiaolgStingConnection->exec();
}

void TMainForm::N7Click()
{
    // This menu item runs the same command as SatingErrClick.
    SatingErrClick();
}

void TMainForm::N4Click()
{
    if (MonitorDlg)
        MonitorDlg->exec();
}

void TMainForm::N6Click()
{
    // This menu item runs the same command as N4Click.
    N4Click();
}

void TMainForm::N3Click()
{
    if (ColorGridDlg)
        ColorGridDlg->exec();
}

void TMainForm::N5Click()
{
    if (!SetTimeFilter)
        return;
    // Target 0 filters the trip table and target 1 the fault table; the captions stay the same in
    // both languages.
    SetTimeFilter->setWindowTitle(DesignTexts::TripFilterCaption);
    SetTimeFilter->Target = 0;
    SetTimeFilter->exec();
}

void TMainForm::N2Click()
{
    if (!SetTimeFilter)
        return;
    SetTimeFilter->setWindowTitle(DesignTexts::FaultFilterCaption);
    SetTimeFilter->Target = 1;
    SetTimeFilter->exec();
}

// ---------------------------------------------------------------------------------------------
// Help document.

void TMainForm::N8Click()
{
    helpViewer().open();
}

void TMainForm::ShowHelpDocument(const QString& viewerPath)
{
    helpViewer().show(viewerPath);
}

void TMainForm::FileReaderClick()
{
    helpViewer().choose();
}

HelpViewer TMainForm::helpViewer() const
{
    // A viewer is built anew on each call, with the core's current status texts. const_cast gives
    // it this window as a non-const parent.
    return HelpViewer(const_cast<TMainForm*>(this), ProgramFolder, Core.StatusTexts());
}

// ---------------------------------------------------------------------------------------------
// CoreView: the download and polling report here.

void TMainForm::setInfoText(const QString& text)
{
    // Each of these reports does nothing when there is no progress dialog.
    if (ReadLvuBottom)
        ReadLvuBottom->Infostring->setText(text);
}

void TMainForm::ShowAnimation(int kind)
{
    if (ReadLvuBottom)
        ReadLvuBottom->ShowAnimation(kind);
}

void TMainForm::showFailureText(const QString& text)
{
    if (ReadLvuBottom)
        ReadLvuBottom->showFailureText(text);
}

void TMainForm::showFinishedText(const QString& text)
{
    if (ReadLvuBottom)
        ReadLvuBottom->showFinishedText(text);
    // A finished report brings data that can be saved, so the save commands are enabled.
    enableSaveCommands();
}

void TMainForm::openProgress()
{
    // exec is skipped when the dialog is already showing, so it is never run modally twice.
    if (ReadLvuBottom && !ReadLvuBottom->isVisible())
        ReadLvuBottom->exec();
}

void TMainForm::closeProgress()
{
    if (!ReadLvuBottom)
        return;
    ReadLvuBottom->OKBtnClick();
    ReadLvuBottom->accept();
    ReadLvuBottom->repaint();
}

void TMainForm::setStatusPanel(const QString& text)
{
    // The text is stored so that redraws from the notice timer or the archive keep it.
    d->panel1 = text;
    showPanel1();
}

void TMainForm::holdNotice(const QString& text, int ms)
{
    // A new notice replaces the one held and restarts the hold time.
    m_heldNotice = text;
    m_noticeHold->start(ms);
    showPanel1();
}

void TMainForm::showPanel1()
{
    const QString gap = QStringLiteral("   ");
    QString text = d->panel1;
    // With "Polling" as the text and "Reopened" held, the panel shows "Reopened   Polling"; a
    // blank text shows the notice alone. The archive's note is appended last while it is
    // unavailable.
    if (!m_heldNotice.isEmpty())
        text = text.trimmed().isEmpty() ? m_heldNotice : m_heldNotice + gap + text;
    if (d->archive && !d->archive->available())
        text += gap + archiveTextsFor(Core.LanguageFlag).Unavailable;
    setStatusPanelText(1, text);
}

void TMainForm::setDownloadEnabled(bool on)
{
    ToolButton9->setEnabled(on);
}

void TMainForm::setSummary(int table, const QString& text)
{
    // Table 0 is the trip table; any other value means the faults. Both the tab view and the panel
    // view labels get the text and are shown.
    QLabel* a = table == 0 ? EventPanelLabel1 : ErrorPanelLabel;
    QLabel* b = table == 0 ? EventLabel1 : ErrorLabel1;
    for (QLabel* l : {a, b}) {
        l->setText(text);
        l->show();
    }
    fitCountLabels();
}

QString TMainForm::summary(int table) const
{
    // The text is read from the panel view's label, which setSummary keeps equal to the tab view's
    // label.
    return (table == 0 ? EventPanelLabel1 : ErrorPanelLabel)->text();
}
