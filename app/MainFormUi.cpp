// The main window as designed: actions, tool bar, the two table views with their grids and
// count labels, the status bar, the menus and pop-up menus, the clock; and the layout of
// the status bar panels and the count labels.
#include "app/MainFormUi.h"

#include "app/MainTexts.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "formkit/FormKit.h"
#include "formkit/Prompts.h"
#include "log/TripCellDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

using namespace MainFormDesign;

namespace
{

// Tool bar images 6 (download), 7 (open) and 8 (save): the theme's icon, else our own
// (resources/icons, drawn for 16 x 16 pixels).
QIcon toolImage(int index)
{
    if (index == 6)
        return QIcon::fromTheme(QStringLiteral("go-down"),
                                QIcon(QStringLiteral(":/icons/download.svg")));
    if (index == 7)
        return QIcon::fromTheme(QStringLiteral("document-open"),
                                QIcon(QStringLiteral(":/icons/open.svg")));
    return QIcon::fromTheme(QStringLiteral("document-save"),
                            QIcon(QStringLiteral(":/icons/save.svg")));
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

} // namespace

namespace MainFormDesign
{
QString clockText(const QTime& time)
{
    const QLocale locale;
    return ClockBlanks + locale.toString(time, longTimeFormatWithoutZone(locale));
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

} // namespace MainFormDesign

void TMainForm::setupUi()
{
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
        QTableView* g = logGrid(parent, name, model, delegate);
        for (int c = 0; c < 4; ++c)
            g->setColumnWidth(c, widths[size_t(c)]);
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        g->viewport()->installEventFilter(this); // only the left button selects a cell
        d->gridViewports.insert(g->viewport());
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
// Widget mechanics: grids, menus, the toolkit's texts, the window on screen.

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
