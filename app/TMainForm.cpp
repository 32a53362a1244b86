#include "app/TMainForm.h"

#include "app/MainTexts.h"
#include "app/Prompts.h"
#include "app/TAboutBox.h"
#include "app/Windows.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "archive/TArchiveForm.h"
#include "files/FileTexts.h"
#include "files/Settings.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "link/TMonitorDlg.h"
#include "link/TReadLvuBottom.h"
#include "log/TColorGridDlg.h"
#include "log/TSetTimeFilter.h"
#include "log/TripCellDelegate.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

namespace
{

// The persisted values in the order of first start, with their first-start texts.
struct StoredValue {
    const char* name;
    const char* firstStart;
};
enum StoredIndex {
    NumberTable,
    Height,
    Width1,
    Width2,
    Top,
    Left,
    Language,
    MonitoringTime,
    MonitoringOnOff,
    ColorRun,
    ColorStop,
    PathHelp,
    StoredCount
};
const StoredValue Stored[StoredCount] = {
    {"NUMBER_Table", "2"},
    {"HEIGHT", "700"},
    {"WIDTH_1", "570"},
    {"WIDTH_2", "1110"},
    {"TOP", "3"},
    {"LEFT", "3"},
    {"LANGUAGE", "1"},
    {"MONITORING_TIME", "1"},
    {"MONITORING_ON_OFF", "0"},
    {"COLOR_RUN", "16777215"},
    {"COLOR_STOP", "16777215"},
    // One trailing blank, as the first start has always written it.
    {"PATH_HELP", "C:\\Program Files (x86)\\Adobe\\Acrobat 10.0\\Acrobat\\Acrobat.exe "},
};

QString storedName(StoredIndex i)
{
    return QLatin1String(Stored[i].name);
}

// A stored value as a 32-bit number; a value that is missing or not a decimal number takes
// its first-start text.
int32_t storedNumber(const Settings& s, StoredIndex i)
{
    bool ok = false;
    int32_t v = 0;
    if (s.contains(storedName(i)))
        v = s.value(storedName(i)).toInt(&ok, 10);
    if (!ok)
        v = QString::fromLatin1(Stored[i].firstStart).toInt();
    return v;
}

constexpr int MinimumTwoTableWidth = 1025;
constexpr int GridRows = 35;
constexpr int HiddenColumn = 3;
constexpr int Panel0Width = 150;
constexpr int Panel2Width = 100;
constexpr int RowHeight = 30;
// Design places of the tab-page count labels, the gap kept at a label's right, and the
// smallest font a count label shrinks to.
constexpr int EventLabel1Left = 89;
constexpr int ErrorLabel1Left = 82;
constexpr int GridGap = 3;
constexpr int MinimumLabelPixels = 10;
constexpr int LabelSlack = 2; // pixels beyond the text's bounds (bold glyphs overhang)
const QString ClockBlanks = QStringLiteral("   ");
const QString HelpDocument = QStringLiteral("help_lvu.pdf");

QFont gridFont()
{
    return timesFont(15, true);
}

QFont labelFont()
{
    return timesFont(19, true);
}

void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(shortHint(hint));
    w->setStatusTip(longHint(hint));
}

void setHint(QAction* a, const QString& hint)
{
    a->setToolTip(shortHint(hint));
    a->setStatusTip(longHint(hint));
}

// Tool bar images 6 (download), 7 (open) and 8 (save): the theme's icon, else a drawn one.
QIcon toolImage(int index)
{
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QString theme;
    if (index == 6) {
        theme = QStringLiteral("go-down");
        p.setPen(QPen(QColor(30, 90, 30), 1));
        p.setBrush(QColor(60, 170, 60));
        QPainterPath arrow;
        arrow.moveTo(6, 1);
        arrow.lineTo(10, 1);
        arrow.lineTo(10, 7);
        arrow.lineTo(13, 7);
        arrow.lineTo(8, 12);
        arrow.lineTo(3, 7);
        arrow.lineTo(6, 7);
        arrow.closeSubpath();
        p.drawPath(arrow);
        p.setPen(QPen(QColor(60, 60, 60), 2));
        p.drawLine(2, 14, 14, 14);
    } else if (index == 7) {
        theme = QStringLiteral("document-open");
        p.setPen(QPen(QColor(140, 100, 20), 1));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.setBrush(QColor(250, 225, 130));
        QPainterPath flap;
        flap.moveTo(1.5, 13.5);
        flap.lineTo(4.5, 7.5);
        flap.lineTo(15.5, 7.5);
        flap.lineTo(13.5, 13.5);
        flap.closeSubpath();
        p.drawPath(flap);
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
    } else {
        theme = QStringLiteral("document-save");
        p.setPen(QPen(QColor(20, 40, 100), 1));
        p.setBrush(QColor(50, 90, 180));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(3.5, 9.5, 9, 5));
    }
    p.end();
    return QIcon::fromTheme(theme, QIcon(pix));
}

// The locale's long time format without its time zone: unquoted "t" fields go, with the
// blanks before them and brackets left empty.
QString longTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('t')) {
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            continue;
        }
        out += c;
    }
    out.remove(QStringLiteral("()"));
    return out.trimmed();
}

QString clockText(const QTime& time)
{
    const QLocale locale;
    return ClockBlanks + locale.toString(time, longTimeFormatWithoutZone(locale));
}

QString withoutTrailingBlanks(QString path)
{
    while (path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    return path;
}

// The viewer registered for PDF documents: on Windows the class of ".pdf" and its local
// server; elsewhere xdg-open stands for the association. Empty when there is none.
QString associatedViewer()
{
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("HKEY_CLASSES_ROOT\\");
    auto opens = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return !k.childKeys().isEmpty() || !k.childGroups().isEmpty();
    };
    auto defaultValue = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return k.value(QStringLiteral("Default")).toString();
    };
    if (!opens(QStringLiteral(".pdf")))
        return {};
    const QString className = defaultValue(QStringLiteral(".pdf"));
    const QString id = defaultValue(className + QStringLiteral("\\CLSID"));
    const QString wow =
        QStringLiteral("Wow6432Node\\CLSID\\") + id + QStringLiteral("\\LocalServer32");
    if (!id.isEmpty() && opens(wow))
        return defaultValue(wow);
    const QString native = QStringLiteral("CLSID\\") + id + QStringLiteral("\\LocalServer32");
    if (!id.isEmpty() && opens(native))
        return defaultValue(native);
    return {};
#else
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
}

} // namespace

struct TMainForm::Private {
    bool resizeAttached = false;
    bool startupSizePending = false;
    QSize startupSize;
    bool shown = false;
    QWidget* tableArea = nullptr;
    QWidget* aligned = nullptr; // the container that fills the table area
    QLabel* panels[3] = {nullptr, nullptr, nullptr};
    QString panelTexts[3]; // whole texts; a panel shows as much as fits
    int panel1Width = 500;
    int panel2Width = Panel2Width;
    QHash<QString, QAction*> items;
    QSet<const QObject*> gridViewports;
    QTranslator* toolkitTexts = nullptr; // the toolkit's Russian texts while installed
    CentredCellDelegate* tripDelegate = nullptr;
    CentredCellDelegate* plainDelegate = nullptr;
    QSet<QTableView*> scrollDue;              // grids whose current row changed while out of sight
    std::unique_ptr<ArchiveRecorder> archive; // nullptr: the archive is switched off
    QString panel1;                           // panel 1 without the archive's note
};

// ---------------------------------------------------------------------------------------------
// Construction: the window as designed, then FormCreate.

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), ProgramFolder(QCoreApplication::applicationDirPath()), d(new Private)
{
    setObjectName(QStringLiteral("MainForm"));
    Core.view = this;

    // Actions.
    auto action = [this](const char* name, const QString& hint, void (TMainForm::*handler)(),
                         const QKeySequence& keys = {}, int image = -1) {
        auto* a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        setHint(a, hint);
        a->setShortcut(keys);
        if (image >= 0)
            a->setIcon(toolImage(image));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    FileNew1 = action("FileNew1", ActionHints::FileNew1, &TMainForm::FileNew1Execute,
                      QKeySequence(Qt::CTRL | Qt::Key_N), 6);
    FileOpen1 = action("FileOpen1", ActionHints::FileOpen1, &TMainForm::FileOpen1Execute,
                       QKeySequence(Qt::CTRL | Qt::Key_O), 7);
    FileSave1 = action("FileSave1", ActionHints::FileSave1, &TMainForm::FileSave1Execute,
                       QKeySequence(Qt::CTRL | Qt::Key_S), 8);
    FileSaveAs1 = action("FileSaveAs1", ActionHints::FileSaveAs1, &TMainForm::MenuItem5Click);
    FileExit1 = action("FileExit1", ActionHints::FileExit1, &TMainForm::FileExit1Execute);
    HelpAbout1 = action("HelpAbout1", ActionHints::HelpAbout1, &TMainForm::HelpAbout1Execute);

    // Tool bar.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(30);
    ToolBar1->setContentsMargins(5, 0, 0, 0); // indent 5
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    auto toolButton = [this](const char* name, QAction* runs, int image) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setIcon(toolImage(image));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, runs, &QAction::trigger);
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButton9 = toolButton("ToolButton9", FileNew1, 6);
    ToolButton9->setEnabled(false);
    ToolButton1 = toolButton("ToolButton1", FileOpen1, 7);
    ToolButton2 = toolButton("ToolButton2", FileSave1, 8);
    ToolButton2->setEnabled(false);
    LangButton = new QPushButton(ToolBar1);
    LangButton->setObjectName(QStringLiteral("LangButton"));
    LangButton->setFixedSize(29, 22);
    LangButton->setFont(arialFont(9));
    connect(LangButton, &QPushButton::clicked, this, &TMainForm::LangButtonClick);
    ToolBar1->addWidget(LangButton);

    // Table area: the page control (one table) or the panel (two tables); the container in
    // use fills it, the other is parked.
    d->tableArea = new QWidget(this);
    d->tableArea->setObjectName(QStringLiteral("TableArea"));
    d->tableArea->installEventFilter(this);
    setCentralWidget(d->tableArea);

    d->tripDelegate = new TripCellDelegate(&RowColour, &RunColour, &StopColour, this);
    d->plainDelegate = new PlainCellDelegate(&RowColour, this);
    auto grid = [this](QWidget* parent, const char* name, LogTable* model,
                       CentredCellDelegate* delegate, std::array<int, 4> widths) {
        auto* g = new QTableView(parent);
        g->setObjectName(QLatin1String(name));
        g->setModel(model);
        g->setItemDelegate(delegate);
        g->setFont(gridFont());
        g->verticalHeader()->hide();
        g->verticalHeader()->setMinimumSectionSize(1);
        g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        g->verticalHeader()->setDefaultSectionSize(RowHeight);
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        g->horizontalHeader()->setFixedHeight(RowHeight);
        g->horizontalHeader()->setFont(gridFont());
        g->horizontalHeader()->setHighlightSections(false);
        g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectItems);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->setWordWrap(false);
        g->setTextElideMode(Qt::ElideNone);
        g->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        g->setShowGrid(true);
        for (int c = 0; c < 4; ++c)
            g->setColumnWidth(c, widths[size_t(c)]);
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        g->viewport()->installEventFilter(this); // only the left button selects a cell
        d->gridViewports.insert(g->viewport());
        QPalette pal = g->palette();
        pal.setColor(QPalette::Base, Qt::white);
        g->setPalette(pal);
        return g;
    };
    auto countLabel = [](QWidget* parent, const char* name, int x, int y) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        l->setFont(labelFont());
        l->move(x, y);
        l->hide();
        return l;
    };

    PageControl1 = new QTabWidget(d->tableArea);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setTabPosition(QTabWidget::South);
    PageControl1->installEventFilter(this);
    EventSheet = new QWidget;
    EventSheet->setObjectName(QStringLiteral("EventSheet"));
    ErrorSheet = new QWidget;
    ErrorSheet->setObjectName(QStringLiteral("ErrorSheet"));
    PageControl1->addTab(EventSheet, QString());
    PageControl1->addTab(ErrorSheet, QString());
    EventLabel1 = countLabel(EventSheet, "EventLabel1", EventLabel1Left, 9);
    ErrorLabel1 = countLabel(ErrorSheet, "ErrorLabel1", ErrorLabel1Left, 9);
    EventGrid =
        grid(EventSheet, "EventGrid", &Core.TripTable, d->tripDelegate, {94, 106, 380, 159});
    EventGrid->move(3, 39);
    ErrorGrid =
        grid(ErrorSheet, "ErrorGrid", &Core.FaultTable, d->plainDelegate, {94, 106, 380, 159});
    ErrorGrid->move(3, 40);
    setHint(EventGrid, DesignTexts::EventGridHint);
    setHint(ErrorGrid, DesignTexts::ErrorGridHint);

    Panel1 = new QWidget(d->tableArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->installEventFilter(this);
    EventPanelLabel1 = countLabel(Panel1, "EventPanelLabel1", 3, 9);
    ErrorPanelLabel = countLabel(Panel1, "ErrorPanelLabel", 509, 9);
    EventPanelGrid =
        grid(Panel1, "EventPanelGrid", &Core.TripTable, d->tripDelegate, {83, 85, 314, 79});
    ErrorGridPanel =
        grid(Panel1, "ErrorGridPanel", &Core.FaultTable, d->plainDelegate, {94, 110, 305, 159});
    for (QWidget* sheet : {EventSheet, ErrorSheet, Panel1})
        sheet->installEventFilter(this); // count labels follow their texts

    // Status bar: three panels placed by hand (0 hints, 1 messages, 2 clock).
    InfoBar = new QStatusBar(this);
    InfoBar->setObjectName(QStringLiteral("InfoBar"));
    InfoBar->setSizeGripEnabled(false);
    InfoBar->setFixedHeight(19);
    setHint(InfoBar, DesignTexts::InfoBarHint);
    InfoBar->installEventFilter(this);
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(InfoBar);
        l->setObjectName(QStringLiteral("InfoBarPanel%1").arg(i));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setIndent(2);
        d->panels[i] = l;
    }
    setStatusBar(InfoBar);
    // The clock panel keeps its design width unless the locale's widest time needs more.
    {
        const QLabel* clock = d->panels[2];
        const QMargins m = clock->contentsMargins();
        const int widest = clock->fontMetrics().horizontalAdvance(clockText(QTime(22, 58, 58))) +
                           m.left() + m.right() + 2 * clock->indent() + 4;
        d->panel2Width = qMax(Panel2Width, widest);
    }

    // Menus.
    auto item = [this](QMenu* menu, const char* name, const MenuItemText& t,
                       void (TMainForm::*handler)(), const QKeySequence& keys = {}, int image = -1,
                       bool enabled = true) {
        auto* a = new QAction(t.caption, this);
        a->setObjectName(QLatin1String(name));
        setHint(a, t.hint);
        a->setShortcut(keys);
        if (image >= 0)
            a->setIcon(toolImage(image));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, handler);
        menu->addAction(a);
        d->items.insert(a->objectName(), a);
        return a;
    };
    auto separator = [this](QMenu* menu, const char* name) {
        QAction* a = menu->addSeparator();
        a->setObjectName(QLatin1String(name));
        d->items.insert(a->objectName(), a);
    };
    auto menu = [this](QMenuBar* bar, const char* name, const MenuItemText& t) {
        QMenu* m = bar->addMenu(t.caption);
        m->setObjectName(QLatin1String(name));
        setHint(m->menuAction(), t.hint);
        d->items.insert(m->objectName(), m->menuAction());
        return m;
    };
    const QKeySequence ctrlN(Qt::CTRL | Qt::Key_N), ctrlO(Qt::CTRL | Qt::Key_O),
        ctrlS(Qt::CTRL | Qt::Key_S);

    MainMenu1 = new QMenuBar;
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    {
        const MainMenuTexts& t = MainMenu1Texts;
        QMenu* file = menu(MainMenu1, "File1", t.File);
        item(file, "FileNewItem", t.Download, &TMainForm::FileNew1Execute, ctrlN, 6);
        item(file, "FileOpenItem", t.Open, &TMainForm::FileOpen1Execute, ctrlO, 7);
        FileSaveItem =
            item(file, "FileSaveItem", t.Save, &TMainForm::FileSave1Execute, ctrlS, 8, false);
        FileSaveAsItem =
            item(file, "FileSaveAsItem", t.SaveAs, &TMainForm::MenuItem5Click, {}, -1, false);
        separator(file, "N1");
        item(file, "FileExitItem", t.Exit, &TMainForm::FileExit1Execute);
        QMenu* view = menu(MainMenu1, "View1", t.View);
        item(view, "Onegrid1", t.OneGrid, &TMainForm::N17Click);
        item(view, "Twogrids1", t.TwoGrids, &TMainForm::N18Click);
        item(view, "Archive1", {archiveTextsFor(1).MenuItem, {}}, &TMainForm::ArchiveClick);
        QMenu* settings = menu(MainMenu1, "Settings1", t.Settings);
        item(settings, "Connection1", t.Connection, &TMainForm::SatingErrClick);
        item(settings, "Helpreader1", t.HelpReader, &TMainForm::FileReaderClick);
        item(settings, "Filter1", t.Filter, &TMainForm::N5Click);
        item(settings, "Settingsmonitoring1", t.Monitoring, &TMainForm::N4Click);
        item(settings, "Setcollortrips1", t.Colour, &TMainForm::N3Click);
        QMenu* help = menu(MainMenu1, "Help1", t.Help);
        item(help, "HelpAboutItem", t.About, &TMainForm::HelpAbout1Execute);
    }
    MainMenu2 = new QMenuBar;
    MainMenu2->setObjectName(QStringLiteral("MainMenu2"));
    MainMenu2->setNativeMenuBar(false);
    {
        const MainMenuTexts& t = MainMenu2Texts;
        QMenu* file = menu(MainMenu2, "MenuItem1", t.File);
        item(file, "MenuItem2", t.Download, &TMainForm::FileNew1Execute, ctrlN, 6);
        item(file, "MenuItem3", t.Open, &TMainForm::FileOpen1Execute, ctrlO);
        MenuItem4 = item(file, "MenuItem4", t.Save, &TMainForm::FileSave1Execute, ctrlS, -1, false);
        MenuItem5 = item(file, "MenuItem5", t.SaveAs, &TMainForm::MenuItem5Click, {}, -1, false);
        separator(file, "MenuItem6");
        item(file, "MenuItem7", t.Exit, &TMainForm::FileExit1Execute);
        QMenu* view = menu(MainMenu2, "N12", t.View);
        item(view, "N13", t.OneGrid, &TMainForm::N17Click);
        item(view, "N19", t.TwoGrids, &TMainForm::N18Click);
        item(view, "ArchiveItem", {archiveTextsFor(0).MenuItem, {}}, &TMainForm::ArchiveClick);
        QMenu* settings = menu(MainMenu2, "N20", t.Settings);
        item(settings, "Connect", t.Connection, &TMainForm::SatingErrClick);
        item(settings, "FileReader", t.HelpReader, &TMainForm::FileReaderClick);
        item(settings, "N21", t.Filter, &TMainForm::N5Click);
        item(settings, "N22", t.Monitoring, &TMainForm::N4Click);
        item(settings, "N23", t.Colour, &TMainForm::N3Click);
        QMenu* help = menu(MainMenu2, "MenuItem8", t.Help);
        item(help, "MenuItem9", t.About, &TMainForm::HelpAbout1Execute);
        item(help, "N8", t.Manual, &TMainForm::N8Click);
    }

    EventPopupMenu = new QMenu(this);
    EventPopupMenu->setObjectName(QStringLiteral("EventPopupMenu"));
    item(EventPopupMenu, "N5", {DesignTexts::N5, {}}, &TMainForm::N5Click);
    item(EventPopupMenu, "N9", {DesignTexts::N9, {}}, &TMainForm::FileReaderClick);
    item(EventPopupMenu, "N3", {DesignTexts::N3, {}}, &TMainForm::N3Click);
    item(EventPopupMenu, "N7", {DesignTexts::N7, {}}, &TMainForm::N7Click);
    item(EventPopupMenu, "N6", {DesignTexts::N6, {}}, &TMainForm::N6Click);
    PopupMenuError = new QMenu(this);
    PopupMenuError->setObjectName(QStringLiteral("PopupMenuError"));
    item(PopupMenuError, "N2", {DesignTexts::N2, {}}, &TMainForm::N2Click);
    item(PopupMenuError, "SatingErr", {DesignTexts::SatingErr, {}}, &TMainForm::SatingErrClick);
    item(PopupMenuError, "N4", {DesignTexts::N4, {}}, &TMainForm::N4Click);
    auto popup = [](QTableView* g, QMenu* m) {
        connect(g, &QWidget::customContextMenuRequested, m,
                [g, m](const QPoint& at) { m->popup(g->viewport()->mapToGlobal(at)); });
    };
    popup(EventPanelGrid, EventPopupMenu);
    popup(EventGrid, PopupMenuError); // the tab-page trip grid carries the fault menu
    popup(ErrorGrid, PopupMenuError);
    popup(ErrorGridPanel, PopupMenuError);

    // Grid events.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == ErrorSheet)
            ErrorSheetShow();
    });
    connect(EventPanelGrid, &QTableView::clicked, this, &TMainForm::EventPanelGridClick);
    connect(ErrorGridPanel, &QTableView::clicked, this, &TMainForm::ErrorGridPanelClick);
    auto follow = [this](LogTable* table, QTableView* a, QTableView* b) {
        connect(table, &LogTable::currentRowChanged, this, [this, a, b](int row) {
            for (QTableView* g : {a, b}) {
                QAbstractItemModel* m = g->model();
                if (!m || row < 1 || row > m->rowCount())
                    continue;
                g->selectionModel()->setCurrentIndex(m->index(row - 1, HiddenColumn),
                                                     QItemSelectionModel::ClearAndSelect);
                scrollToCurrentRow(g);
            }
        });
        connect(table, &LogTable::repaintRequested, this, [a, b] {
            a->viewport()->update();
            b->viewport()->update();
        });
    };
    follow(&Core.TripTable, EventGrid, EventPanelGrid);
    follow(&Core.FaultTable, ErrorGrid, ErrorGridPanel);
    for (QTableView* g : {EventGrid, ErrorGrid, EventPanelGrid, ErrorGridPanel})
        g->installEventFilter(this); // shown: a scroll that was due

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    FormCreate();
}

TMainForm::~TMainForm()
{
    Core.view = nullptr;
    Core.recordSink = nullptr;
    Core.MonitoringTimer.stop();
    // The grids go before the core's tables they show.
    delete takeCentralWidget();
    for (QMenuBar* bar : {MainMenu1, MainMenu2})
        if (bar && bar->parent() != this)
            delete bar;
    delete d;
}

// ---------------------------------------------------------------------------------------------
// Start-up, show, close.

void TMainForm::FormCreate()
{
    {
        const bool exists = Settings::keyExists();
        Settings s; // opened allowing creation
        if (exists) {
            ViewMode = int8_t(storedNumber(s, NumberTable));
            HEIGHT = storedNumber(s, Height);
            WIDTH_1 = storedNumber(s, Width1);
            WIDTH_2 = storedNumber(s, Width2);
            TOP = storedNumber(s, Top);
            LEFT = storedNumber(s, Left);
            Core.LanguageFlag = int8_t(storedNumber(s, Language));
            Core.PollSeconds = storedNumber(s, MonitoringTime);
            Core.PollingOn = storedNumber(s, MonitoringOnOff);
            RunColour = uint32_t(storedNumber(s, ColorRun));
            StopColour = uint32_t(storedNumber(s, ColorStop));
        } else {
            ViewMode = 2;
            HEIGHT = 700;
            WIDTH_1 = 570;
            WIDTH_2 = 1110;
            TOP = 3;
            LEFT = 3;
            Core.LanguageFlag = 1;
            Core.PollSeconds = 1;
            Core.PollingOn = 0;
            RunColour = 16777215;
            StopColour = 16777215;
            for (int i = 0; i < StoredCount; ++i) {
                const QString text = (i == ColorRun || i == ColorStop)
                                         ? QString::number(16777215)
                                         : QString::fromLatin1(Stored[i].firstStart);
                s.setValue(storedName(StoredIndex(i)), text);
            }
        }
    }

    Tags = AcquireTagArea();
    Core.Link.area = Tags;
    move(LEFT, TOP);
    Core.Link.LinkStep = 0;
    Core.Store.TripFillPos = 0;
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

    Core.Store.TripCount = 0;
    Core.Store.FaultCount = 0;
    Core.Store.TripsSinceReset = 0;
    Core.Store.FaultsSinceReset = 0;
    Core.Store.TripRow = 1;
    Core.Store.FaultRow = 1;
    Core.PollIntervalMs = 1000;

    for (QTableView* g : {EventPanelGrid, ErrorGrid, EventGrid, ErrorGridPanel})
        setCurrentColumn(g, HiddenColumn);

    auto column2 = [](QTableView* g) {
        g->setColumnWidth(2, qMax(0, g->width() - g->columnWidth(0) - g->columnWidth(1) - 25));
    };
    for (QTableView* g : {ErrorGrid, EventGrid}) {
        g->setColumnHidden(HiddenColumn, true);
        column2(g);
    }
    ErrorGridPanel->setColumnWidth(0, EventPanelGrid->columnWidth(0));
    ErrorGridPanel->setColumnWidth(1, EventPanelGrid->columnWidth(1));
    Panel1Resize();
    column2(EventPanelGrid);
    ErrorGridPanel->setColumnWidth(2, EventPanelGrid->columnWidth(2));
    EventPanelGrid->setColumnHidden(HiddenColumn, true);
    ErrorGridPanel->setColumnHidden(HiddenColumn, true);

    PageControl1->setCurrentWidget(EventSheet);
    Core.Link.DownloadMode = 1;
    attachArchive();
    BindNotifyWindow(this);
    WriteIntTag(1, 2); // connect
}

void TMainForm::ArchiveClick()
{
    QString url;
    {
        Settings key;
        url = key.value(ArchiveUrl);
    }
    TArchiveForm form(ArchiveLocation::parse(url), Core.LanguageFlag, &RowColour, &RunColour,
                      &StopColour, this);
    form.exec();
}

void TMainForm::attachArchive()
{
    bool passwordRemoved = false;
    d->archive = ArchiveRecorder::fromSettings(&passwordRemoved);
    Core.recordSink = d->archive.get();
    if (!d->archive)
        return;
    connect(d->archive.get(), &ArchiveRecorder::availabilityChanged, this,
            [this] { setStatusPanel(d->panel1); });
    if (passwordRemoved)
        setStatusPanel(archiveTextsFor(Core.LanguageFlag).PasswordRemoved);
}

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
        s.setValue(storedName(Width2), QString::number(WIDTH_2));
        s.setValue(storedName(Width1), QString::number(WIDTH_1));
        s.setValue(storedName(Height), QString::number(HEIGHT));
        LEFT = x();
        TOP = y();
        s.setValue(storedName(Top), QString::number(TOP));
        s.setValue(storedName(Left), QString::number(LEFT));
    }
    // The tag area is no longer used; notices still on their way find nobody.
    BindNotifyWindow(nullptr);
    Core.MonitoringTimer.stop();
    Core.Link.area = nullptr;
    Tags = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* e)
{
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
    if (e->type() == LinkNoticeEvent) {
        Core.LinkNotice();
        return true;
    }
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
        s.setValue(storedName(NumberTable), QStringLiteral("1"));
    }
    ViewMode = 1;
    resize(WIDTH_1, HEIGHT);
    PageControl1Resize();
    PageControl1->move(3, 0);
    PageControl1->setVisible(true);
    PageControl1->setEnabled(true);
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
        s.setValue(storedName(NumberTable), QStringLiteral("2"));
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
    EventGrid->resize(PageControl1->width() - 10, EventGrid->height());
    ErrorGrid->resize(EventGrid->width(), ErrorGrid->height());
    EventGrid->resize(EventGrid->width(), PageControl1->height() - 70);
    ErrorGrid->resize(ErrorGrid->width(), EventGrid->height());
    for (QTableView* g : {EventGrid, ErrorGrid})
        g->setColumnWidth(2, qMax(0, g->width() - g->columnWidth(0) - g->columnWidth(1) - 25));
    EventGrid->viewport()->update();
    d->panel1Width = InfoBar->width() - Panel0Width - d->panel2Width;
    placeStatusPanels();
}

void TMainForm::Panel1Resize()
{
    EventPanelGrid->move(3, 40);
    ErrorGridPanel->move(ErrorGridPanel->x(), 40);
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
    int left = EventPanelGrid->width() / 2 - 350;
    if (left < 0)
        left = EventPanelGrid->x();
    EventPanelLabel1->move(left, 9);
    const int l = ErrorGridPanel->x();
    left = l + l / 2 - 325;
    if (left < l)
        left = l;
    ErrorPanelLabel->move(left, ErrorPanelLabel->y());
    fitCountLabels();
}

void TMainForm::FormResize()
{
    if (ViewMode == 2) {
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
    if (d->startupSizePending) {
        d->startupSizePending = false;
        if (e->size() == d->startupSize)
            return;
    }
    if (d->resizeAttached)
        FormResize();
}

void TMainForm::keepOnScreen()
{
    // A stored place outside every screen (a screen removed, another resolution) moves onto
    // the nearest screen: the window's top left inside its available area, and as much of
    // the window as fits.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QRect window(pos(), size());
    QScreen* nearest = nullptr;
    qint64 best = -1;
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        if (area.contains(window.topLeft()))
            return;
        const qint64 dx = qMax(0, qMax(area.left() - window.left(), window.left() - area.right()));
        const qint64 dy = qMax(0, qMax(area.top() - window.top(), window.top() - area.bottom()));
        const qint64 distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    const int left =
        qBound(area.left(), window.left(), qMax(area.left(), area.right() + 1 - width()));
    const int top =
        qBound(area.top(), window.top(), qMax(area.top(), area.bottom() + 1 - height()));
    move(left, top);
}

void TMainForm::moveEvent(QMoveEvent* e)
{
    // The position reaches the settings through FormResize and FormClose.
    QMainWindow::moveEvent(e);
}

bool TMainForm::formResizeAttached() const
{
    return d->resizeAttached;
}

void TMainForm::scrollToCurrentRow(QTableView* grid)
{
    if (!grid->isVisible()) {
        d->scrollDue.insert(grid); // its size is known once it is shown
        return;
    }
    d->scrollDue.remove(grid);
    const auto* table = qobject_cast<const LogTable*>(grid->model());
    if (!table)
        return;
    // Rows just added are not in the scroll range until the view lays them out, which it
    // does later: without this, the scroll would stop short of the newest rows.
    grid->doItemsLayout();
    grid->scrollTo(table->index(table->currentRow() - 1, 0));
}

bool TMainForm::currentRowInSight(QTableView* grid) const
{
    const auto* table = qobject_cast<const LogTable*>(grid->model());
    if (!table)
        return false;
    const QRect r = grid->visualRect(table->index(table->currentRow() - 1, 0));
    return r.isValid() && grid->viewport()->rect().contains(r);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
        // The right button brings the pop-up menu (a separate event) and, like the middle
        // one, leaves the current cell where it is, so that only the grid last clicked with
        // the left button shows a selected cell.
        if (d->gridViewports.contains(watched) &&
            static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton)
            return true;
    }
    if (e->type() == QEvent::Show || e->type() == QEvent::Resize) {
        auto* grid = qobject_cast<QTableView*>(watched);
        // A grid shown with a scroll due, or resized while its current row was in sight (the
        // viewport still has its old size here): the row is brought into sight once the view
        // switch, page change or resize has given the grid its new size.
        if (grid && (e->type() == QEvent::Show ? d->scrollDue.contains(grid)
                                               : grid->isVisible() && currentRowInSight(grid))) {
            d->scrollDue.insert(grid);
            QTimer::singleShot(0, grid, [this, grid] {
                if (d->scrollDue.contains(grid))
                    scrollToCurrentRow(grid);
            });
        }
    }
    if (e->type() == QEvent::Resize) {
        if (watched == d->tableArea && d->aligned)
            d->aligned->setGeometry(d->tableArea->rect());
        else if (watched == PageControl1)
            PageControl1Resize();
        else if (watched == Panel1)
            Panel1Resize();
        else if (watched == InfoBar)
            placeStatusPanels();
    }
    if (e->type() == QEvent::LayoutRequest &&
        (watched == EventSheet || watched == ErrorSheet || watched == Panel1))
        fitCountLabels(); // a count label got a new text
    return QMainWindow::eventFilter(watched, e);
}

void TMainForm::fitCountLabels()
{
    // Each label shows its whole text within its room: at its own place and font when the
    // text fits; a tab-page label may move left as far as its grid; then the font shrinks
    // until the text fits. In the panel the trip label ends where the fault label begins, so
    // that the two texts never print over each other. The whole text is also the tooltip.
    auto fit = [](QLabel* l, int left, int minLeft, int right) {
        // Measured on a copy of the font: the label gets a new font only when it changes (a
        // new font asks for a new layout, which comes back here).
        QFont f = labelFont();
        auto needed = [&l](const QFont& font) {
            return QFontMetrics(font).horizontalAdvance(l->text()) + LabelSlack;
        };
        int need = needed(f);
        if (left + need > right)
            left = qMax(minLeft, right - need);
        while (left + need > right && f.pixelSize() > MinimumLabelPixels) {
            f.setPixelSize(f.pixelSize() - 1);
            need = needed(f);
        }
        if (l->font() != f)
            l->setFont(f);
        const int height = QFontMetrics(f).height();
        l->setGeometry(left, l->y(), qMax(0, qMin(need, right - left)), height);
        l->setToolTip(l->text());
    };
    fit(EventLabel1, EventLabel1Left, EventGrid->x(), EventSheet->width() - GridGap);
    fit(ErrorLabel1, ErrorLabel1Left, ErrorGrid->x(), ErrorSheet->width() - GridGap);
    fit(EventPanelLabel1, EventPanelLabel1->x(), EventPanelLabel1->x(),
        ErrorPanelLabel->x() - 2 * GridGap);
    fit(ErrorPanelLabel, ErrorPanelLabel->x(), ErrorPanelLabel->x(), Panel1->width() - GridGap);
}

void TMainForm::placeStatusPanels()
{
    const int h = InfoBar->height();
    const int w1 = qMax(0, d->panel1Width);
    d->panels[0]->setGeometry(0, 0, Panel0Width, h);
    d->panels[1]->setGeometry(Panel0Width, 0, w1, h);
    d->panels[2]->setGeometry(Panel0Width + w1, 0, d->panel2Width, h);
    for (int i = 0; i < 3; ++i)
        showPanelText(i);
}

void TMainForm::Timer1Timer()
{
    setStatusPanelText(2, clockText(QTime::currentTime()));
}

void TMainForm::setCurrentColumn(QTableView* grid, int column)
{
    QAbstractItemModel* m = grid->model();
    if (!m || m->rowCount() == 0 || column < 0 || column >= m->columnCount())
        return;
    int row = 0;
    const QModelIndex current = grid->currentIndex();
    if (current.isValid())
        row = current.row();
    else if (auto* table = qobject_cast<LogTable*>(m))
        row = qBound(0, table->currentRow() - 1, m->rowCount() - 1);
    grid->selectionModel()->setCurrentIndex(m->index(row, column),
                                            QItemSelectionModel::ClearAndSelect);
}

void TMainForm::ErrorSheetShow()
{
    setCurrentColumn(ErrorGrid, 1);
    setCurrentColumn(ErrorGrid, HiddenColumn);
    ErrorGrid->viewport()->update();
}

void TMainForm::EventPanelGridClick()
{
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
    {
        Settings s;
        if (Core.LanguageFlag == 1) {
            Core.LanguageFlag = 0;
            s.setValue(storedName(Language), QStringLiteral("1"));
        } else {
            Core.LanguageFlag = 1;
            s.setValue(storedName(Language), QStringLiteral("0"));
        }
    }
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
    Core.TripTable.setHeader(t.TripHeader);
    Core.FaultTable.setHeader(t.FaultHeader);
    if (!t.EventLabel1.isNull())
        EventLabel1->setText(t.EventLabel1);
    const std::pair<const char*, const QString*> popupTexts[] = {
        {"N5", &t.N5}, {"N2", &t.N2}, {"N3", &t.N3}, {"N7", &t.N7}, {"SatingErr", &t.SatingErr},
        {"N6", &t.N6}, {"N4", &t.N4}, {"N9", &t.N9}};
    for (const auto& [name, text] : popupTexts)
        if (QAction* a = item(QLatin1String(name)))
            a->setText(*text);
    installMenu(Core.LanguageFlag == 0 ? MainMenu2 : MainMenu1);
    useToolkitTexts(Core.LanguageFlag);
    setFileMessageLanguage(Core.LanguageFlag);
    update();
}

void TMainForm::useToolkitTexts(int languageFlag)
{
    // The toolkit's own texts (file and colour dialogs, message box buttons, the text of
    // common file errors) follow the interface language: its Russian translation is loaded
    // for the Russian texts; the English ones are the toolkit's own. Without the translation
    // installed the toolkit stays English.
    if (languageFlag == 0) {
        if (!d->toolkitTexts) {
            auto* t = new QTranslator(this);
            if (t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(t);
                d->toolkitTexts = t;
            } else {
                delete t;
            }
        }
    } else if (d->toolkitTexts) {
        QCoreApplication::removeTranslator(d->toolkitTexts);
        delete d->toolkitTexts;
        d->toolkitTexts = nullptr;
    }
}

void TMainForm::installMenu(QMenuBar* bar)
{
    QWidget* current = menuWidget();
    if (current == bar)
        return;
    if (current) {
        // Detached from the layout without being deleted (setMenuBar would delete it).
        layout()->setMenuBar(nullptr);
        current->hide();
        current->setParent(nullptr); // kept aside, with its shortcuts inactive
    }
    setMenuBar(bar);
    bar->show();
}

void TMainForm::LangButtonClick()
{
    languageSwitch();
    if (ReadLvuBottom)
        ReadLvuBottom->ApplyLanguage();
    const StatusTextTable& st = ReadLvuBottom ? ReadLvuBottom->StatusTexts() : Core.StatusTexts();
    const LogStore& s = Core.Store;
    if (s.TripCount != 0) {
        const QString text = st[8] + QString::number(s.TripCount) + st[7] + st[12] +
                             QString::number(s.TripsSinceReset) + QStringLiteral(".");
        EventPanelLabel1->setText(text);
        EventLabel1->setText(EventPanelLabel1->text());
        Core.Tables.RefillTrips();
    }
    if (s.FaultCount != 0) {
        const QString text = st[8] + QString::number(s.FaultCount) + st[9] + st[12] +
                             QString::number(s.FaultsSinceReset) + QStringLiteral(".");
        ErrorPanelLabel->setText(text);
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
    SatingErrClick();
}

void TMainForm::N4Click()
{
    if (MonitorDlg)
        MonitorDlg->exec();
}

void TMainForm::N6Click()
{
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
    QString viewer;
    {
        Settings s;
        viewer = s.value(storedName(PathHelp));
    }
    // A path cannot end in a blank: the stored path is tested without its trailing blanks.
    if (!QFileInfo(withoutTrailingBlanks(viewer)).isFile()) {
        const QString associated = associatedViewer();
        if (!associated.isEmpty()) {
            // The association's command is used unchanged: its program, then its own
            // switches, then the document.
            QStringList parts = QProcess::splitCommand(associated);
            if (parts.isEmpty())
                parts << associated;
            const QString program = parts.takeFirst();
            startHelpViewer(program, parts);
            return;
        }
        FileReaderClick();
        Settings s;
        viewer = s.value(storedName(PathHelp));
    }
    ShowHelpDocument(viewer);
}

void TMainForm::ShowHelpDocument(const QString& viewerPath)
{
    startHelpViewer(withoutTrailingBlanks(viewerPath), {});
}

QString TMainForm::helpDocumentPath() const
{
    return QDir::toNativeSeparators(QDir(ProgramFolder).filePath(HelpDocument));
}

void TMainForm::startHelpViewer(const QString& program, const QStringList& switches)
{
    const StatusTextTable& st = Core.StatusTexts();
    const QString document = helpDocumentPath();
    if (!QFileInfo::exists(document)) {
        Prompts::error(this, st[19], st[20] + QStringLiteral("  ") + document);
        return;
    }
    // Program and document travel as separate arguments; no shell sees them.
    if (program.isEmpty() || !QProcess::startDetached(program, switches + QStringList{document}))
        Prompts::error(this, st[19], st[21]);
}

void TMainForm::FileReaderClick()
{
    const QString file =
        Prompts::openFile(this, Core.StatusTexts()[21], QString(), DesignTexts::HelpViewerFilter,
                          DesignTexts::HelpViewerFilterIndex);
    if (file.isEmpty())
        return;
    Settings s;
    s.setValue(storedName(PathHelp), QDir::toNativeSeparators(file));
}

// ---------------------------------------------------------------------------------------------
// Status bar, save commands, grids.

QString TMainForm::statusPanel(int panel) const
{
    return (panel >= 0 && panel < 3) ? d->panelTexts[panel] : QString();
}

void TMainForm::setStatusPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel >= 3)
        return;
    d->panelTexts[panel] = text;
    showPanelText(panel);
}

void TMainForm::showPanelText(int panel)
{
    // A text longer than its panel ends in "..." and is shown whole as the panel's tooltip.
    QLabel* l = d->panels[panel];
    const QString& text = d->panelTexts[panel];
    const int room = l->contentsRect().width() - 2 * qMax(0, l->indent());
    const QFontMetrics fm = l->fontMetrics();
    QString shown = text;
    if (fm.horizontalAdvance(text) > room) {
        const QString dots = QStringLiteral("...");
        qsizetype n = text.size();
        do
            --n;
        while (n > 0 && fm.horizontalAdvance(text.left(n) + dots) > room);
        if (n > 0 && text.at(n - 1).isHighSurrogate())
            --n;
        shown = text.left(n) + dots;
    }
    l->setText(shown);
    l->setToolTip(shown == text ? QString() : text);
}

int TMainForm::statusPanelWidth(int panel) const
{
    return (panel >= 0 && panel < 3) ? d->panels[panel]->width() : 0;
}

void TMainForm::enableSaveCommands()
{
    ToolButton2->setEnabled(true);
    for (QAction* a : {FileSaveItem, FileSaveAsItem, MenuItem4, MenuItem5})
        a->setEnabled(true);
}

void TMainForm::repaintGrids()
{
    for (QTableView* g : {EventGrid, ErrorGrid, EventPanelGrid, ErrorGridPanel})
        g->viewport()->update();
}

QAction* TMainForm::item(const QString& name) const
{
    return d->items.value(name, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CoreView: the download and polling report here.

void TMainForm::setInfoText(const QString& text)
{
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
    enableSaveCommands();
}

void TMainForm::openProgress()
{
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
    d->panel1 = text;
    if (d->archive && !d->archive->available())
        setStatusPanelText(1, text + QStringLiteral("   ") +
                                  archiveTextsFor(Core.LanguageFlag).Unavailable);
    else
        setStatusPanelText(1, text);
}

void TMainForm::setDownloadEnabled(bool on)
{
    ToolButton9->setEnabled(on);
}

void TMainForm::setSummary(int table, const QString& text)
{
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
    return (table == 0 ? EventPanelLabel1 : ErrorPanelLabel)->text();
}
