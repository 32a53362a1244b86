// The language switch: every text of the main window in both languages, the menus, the
// stored value, the count labels rebuilt by the button, and the commands of the menus.
#include "common/AppFixture.h"

#include "files/ConfigFile.h"
#include "files/TSaveDlg.h"
#include "files/TableFile.h"
#include "link/TReadLvuBottom.h"
#include "log/LogTable.h"
#include "log/TSetTimeFilter.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <functional>

namespace
{
using Getter = std::function<QString(TMainForm*)>;

// Reads one column caption through the table's headerData for the horizontal header and display
// role, as a string. The trip and fault header getters below call it for columns 0 to 3.
QString header(const LogTable& t, int column)
{
    return t.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// Maps each element name in the texts_data rows to a lambda that reads that text from a running
// window. The map is a function-local static, so it is built once on first call and every test
// shares it. std::map keeps the names sorted, which fixes the order that snapshot produces.
const std::map<QString, Getter>& getters()
{
    // Keys must match the element column of texts_data exactly, because texts looks them up with
    // at(), which throws on an unknown name. The progress caption entry ignores its window
    // argument and reads the global ReadLvuBottom.
    static const std::map<QString, Getter> g = {
        {"LangButton", [](TMainForm* w) { return w->LangButton->text(); }},
        {"caption", [](TMainForm* w) { return w->windowTitle(); }},
        {"LangButton hint", [](TMainForm* w) { return w->LangButton->toolTip(); }},
        {"ToolButton9 hint", [](TMainForm* w) { return w->ToolButton9->toolTip(); }},
        {"ToolButton1 tooltip", [](TMainForm* w) { return w->ToolButton1->toolTip(); }},
        {"ToolButton1 status", [](TMainForm* w) { return w->ToolButton1->statusTip(); }},
        {"ToolButton2 tooltip", [](TMainForm* w) { return w->ToolButton2->toolTip(); }},
        {"ToolButton2 status", [](TMainForm* w) { return w->ToolButton2->statusTip(); }},
        {"ToolBar1 hint", [](TMainForm* w) { return w->ToolBar1->toolTip(); }},
        {"EventSheet", [](TMainForm* w) { return w->PageControl1->tabText(0); }},
        {"ErrorSheet", [](TMainForm* w) { return w->PageControl1->tabText(1); }},
        {"EventPanelGrid hint", [](TMainForm* w) { return w->EventPanelGrid->toolTip(); }},
        {"ErrorGridPanel hint", [](TMainForm* w) { return w->ErrorGridPanel->toolTip(); }},
        {"EventGrid hint", [](TMainForm* w) { return w->EventGrid->toolTip(); }},
        {"InfoBar hint", [](TMainForm* w) { return w->InfoBar->toolTip(); }},
        {"trip header",
         [](TMainForm* w) {
             // Joins the first four trip header captions with '|' so one comparison covers all of
             // them, for example "Дата|Время|Событие|Отладка" in the Russian interface.
             QStringList h;
             for (int c = 0; c < 4; ++c)
                 h << header(w->Core.TripTable, c);
             return h.join('|');
         }},
        {"fault header",
         [](TMainForm* w) {
             // Works like the trip header, over the fault table. Columns past 3 are not read, so a
             // fifth column goes unchecked.
             QStringList h;
             for (int c = 0; c < 4; ++c)
                 h << header(w->Core.FaultTable, c);
             return h.join('|');
         }},
        {"EventLabel1", [](TMainForm* w) { return w->EventLabel1->text(); }},
        {"N5", [](TMainForm* w) { return w->item("N5")->text(); }},
        {"N2", [](TMainForm* w) { return w->item("N2")->text(); }},
        {"N3", [](TMainForm* w) { return w->item("N3")->text(); }},
        {"N7", [](TMainForm* w) { return w->item("N7")->text(); }},
        {"SatingErr", [](TMainForm* w) { return w->item("SatingErr")->text(); }},
        {"N6", [](TMainForm* w) { return w->item("N6")->text(); }},
        {"N4", [](TMainForm* w) { return w->item("N4")->text(); }},
        {"N9", [](TMainForm* w) { return w->item("N9")->text(); }},
        {"menu", [](TMainForm* w) { return w->menuWidget()->objectName(); }},
        {"progress caption", [](TMainForm*) { return ReadLvuBottom->windowTitle(); }},
    };
    return g;
}

// Captures every getter's text as "name=value" lines in the map's order. Two snapshots compare
// equal only if every listed text is the same; roundTrip relies on this to check that two presses
// restore the window.
QStringList snapshot(TMainForm* w)
{
    QStringList all;
    for (const auto& [name, get] : getters())
        all << name + '=' + get(w);
    return all;
}

// Answers the next modal dialog: records its caption, then closes it.
struct ModalAnswer {
    QString caption;
    // Set by the first tick that finds a modal widget and never reset, so later dialogs are
    // ignored. Tests read it after the triggering call returns to learn whether a dialog appeared.
    QWidget* dialog = nullptr;
    QTimer timer;
    // Optional hook run on the dialog before it is rejected, while its fields can still be read.
    // commandsOpenTheirDialogs uses it to read the dialog's mode.
    std::function<void(QWidget*)> inspect;
    ModalAnswer()
    {
        // A 5 ms interval polls for a modal widget. The timer only fires while events run, so a
        // command that waits for its dialog to close is answered from inside that wait.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* m = QApplication::activeModalWidget();
            // Does nothing while no modal widget is up, or once one has been answered, so a second
            // dialog opened later is left alone.
            if (!m || dialog)
                return;
            dialog = m;
            caption = m->windowTitle();
            if (inspect)
                inspect(m);
            // Treats the modal widget as a QDialog and rejects it, as if the user cancelled. The
            // waiting command then returns without acting on the dialog's result.
            static_cast<QDialog*>(m)->reject();
        });
        // Starts in the constructor, so the object must exist before the command is triggered. The
        // timer stops when the object goes out of the test's scope.
        timer.start();
    }
};
} // namespace

// Each slot builds its own AppFixture and starts a fresh window. Each data-driven slot takes its
// rows from the slot of the same name with the _data suffix, by QTest's naming rule.
class TestLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row gives a getter key and the text expected before and after one press of the language
    // switch. Rows whose two texts are the same mark texts the switch must leave unchanged.
    void texts_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("russian");
        QTest::addColumn<QString>("english");
        // The button shows the language it switches to, so it reads "ENG" while the interface is
        // Russian.
        QTest::newRow("LangButton") << "LangButton"
                                    << "ENG"
                                    << "РУС";
        QTest::newRow("caption") << "caption"
                                 << "Чтение информации из ЛВУ"
                                 << "Download data";
        QTest::newRow("LangButton hint") << "LangButton hint"
                                         << "Смена языка"
                                         << "Change language";
        QTest::newRow("ToolButton9") << "ToolButton9 hint"
                                     << "Загрузка данных"
                                     << "Download data";
        QTest::newRow("ToolButton1 tip") << "ToolButton1 tooltip"
                                         << "Открыть"
                                         << "Open";
        QTest::newRow("ToolButton1 status") << "ToolButton1 status"
                                            << "Открыть файл"
                                            << "Open a file";
        QTest::newRow("ToolButton2 tip") << "ToolButton2 tooltip"
                                         << "Сохранить"
                                         << "Save";
        QTest::newRow("ToolButton2 status") << "ToolButton2 status"
                                            << "Сохранить в файле"
                                            << "Save current file";
        QTest::newRow("ToolBar1") << "ToolBar1 hint"
                                  << "Инструментальная панель"
                                  << "Tools";
        // The trip page's first letter is the Latin capital C.
        QTest::newRow("EventSheet") << "EventSheet"
                                    << "Cрабатывания"
                                    << "Trips";
        QTest::newRow("ErrorSheet") << "ErrorSheet"
                                    << "Неисправности"
                                    << "Faults";
        QTest::newRow("EventPanelGrid") << "EventPanelGrid hint"
                                        << "Таблица срабатываний"
                                        << "Trips";
        QTest::newRow("ErrorGridPanel") << "ErrorGridPanel hint"
                                        << "Таблица неиспраностей"
                                        << "Faults";
        // This row and the next expect both hints to keep their Russian text after the switch.
        QTest::newRow("EventGrid untouched") << "EventGrid hint"
                                             << "Таблица неиспраностей"
                                             << "Таблица неиспраностей";
        QTest::newRow("InfoBar untouched") << "InfoBar hint"
                                           << "Строка состояния"
                                           << "Строка состояния";
        QTest::newRow("trip header") << "trip header"
                                     << "Дата|Время|Событие|Отладка"
                                     << "Date|Time|Trips|Debug";
        QTest::newRow("fault header") << "fault header"
                                      << "Дата|Время|Неисправность|Отладка"
                                      << "Date|Time|Faults|Debug";
        // With no records held the label keeps its Russian text. countLabels shows the same label
        // rebuilt once counts are set.
        QTest::newRow("EventLabel1 kept in English") << "EventLabel1"
                                                     << "Считано"
                                                     << "Считано";
        QTest::newRow("N5") << "N5"
                            << "Фильтр"
                            << "Filter";
        QTest::newRow("N2") << "N2"
                            << "Фильтр"
                            << "Filter";
        QTest::newRow("N3") << "N3"
                            << "Цвет фона"
                            << "Set color";
        QTest::newRow("N7") << "N7"
                            << "Подключение"
                            << "Connection";
        QTest::newRow("SatingErr") << "SatingErr"
                                   << "Подключение"
                                   << "Connection";
        QTest::newRow("N6") << "N6"
                            << "Параметры опроса"
                            << "Settings monitoring";
        QTest::newRow("N4") << "N4"
                            << "Параметры опроса"
                            << "Settings monitoring";
        QTest::newRow("N9") << "N9"
                            << "Файл справки"
                            << "Help reader";
        // Reads the object name of the installed menu bar: MainMenu2 with the Russian interface
        // and MainMenu1 with the English one, matching menusSwapped.
        QTest::newRow("menu") << "menu"
                              << "MainMenu2"
                              << "MainMenu1";
        QTest::newRow("progress") << "progress caption"
                                  << "Чтения информации из ЛВУ"
                                  << "Download from CPU";
    }
    // Starts on the Russian interface, reads the element, switches once through LangButtonClick
    // and reads again. Only one direction is checked per row; the return trip is covered by
    // roundTrip.
    void texts()
    {
        QFETCH(QString, element);
        QFETCH(QString, russian);
        QFETCH(QString, english);
        AppFixture f;
        TMainForm* w = f.start();
        // at() on the const map throws std::out_of_range for a name that has no getter.
        const Getter& get = getters().at(element);
        QCOMPARE(get(w), russian);
        w->LangButtonClick();
        QCOMPARE(get(w), english);
    }

    // Two presses give back every text; each press writes LANGUAGE.
    void roundTrip()
    {
        AppFixture f;
        TMainForm* w = f.start();
        // Taken before any press, so the final comparison covers every getter at once.
        const QStringList before = snapshot(w);
        // Cleared here so the journal holds only the writes made by the two presses.
        f.journal.clear();
        // Clicks the real button rather than calling the slot, so the button's connection to the
        // switch is exercised as well.
        w->LangButton->click();
        // After one press the flag reads 1 while the stored LANGUAGE text reads "0". After the
        // second press the stored text reads "1". The test fixes this pairing.
        QCOMPARE(w->Core.LanguageFlag, 1);
        QCOMPARE(AppFixture::stored("LANGUAGE"), QStringLiteral("0"));
        w->LangButton->click();
        QCOMPARE(snapshot(w), before);
        // Each press writes LANGUAGE exactly once, in press order, so the journal holds two
        // entries.
        QCOMPARE(f.journal, (QStringList{"LANGUAGE=0", "LANGUAGE=1"}));
        QCOMPARE(AppFixture::stored("LANGUAGE"), QStringLiteral("1"));
    }

    // Both trip labels are rebuilt from the counts in the new language; with no faults held,
    // the fault labels stay as they are.
    void countLabels()
    {
        AppFixture f;
        TMainForm* w = f.start();
        // Sets the counts straight in the store, without reading any data, and the next press
        // rebuilds the labels from them. For example, 25 trips and 3 since reset give the English
        // text below, double blank included.
        w->Core.Store.TripCount = 25;
        w->Core.Store.TripsSinceReset = 3;
        w->LangButtonClick();
        const QString english = QStringLiteral("Download 25  trips records, after reset 3.");
        QCOMPARE(w->EventPanelLabel1->text(), english);
        QCOMPARE(w->EventLabel1->text(), english);
        // FaultCount was never set, so the press leaves the fault labels with their empty text.
        QCOMPARE(w->ErrorPanelLabel->text(), QString());
        w->LangButtonClick();
        const QString russian =
            QStringLiteral("Считано 25  записей срабатываний, после последнего сброса  3.");
        QCOMPARE(w->EventPanelLabel1->text(), russian);
        QCOMPARE(w->EventLabel1->text(), russian);
        QCOMPARE(w->ErrorLabel1->text(), QString());

        // With fault counts now set, the next press (to English) rebuilds the fault labels too.
        // Here 7 and 2 give the text below, and the tab-page fault label must equal the panel
        // label.
        w->Core.Store.FaultCount = 7;
        w->Core.Store.FaultsSinceReset = 2;
        w->LangButtonClick();
        QCOMPARE(w->ErrorPanelLabel->text(),
                 QStringLiteral("Download 7  faults records, after reset 2."));
        QCOMPARE(w->ErrorLabel1->text(), w->ErrorPanelLabel->text());
    }

    // The toolkit's own dialogs speak the interface language: its Russian texts are in force
    // while the Russian interface is, and gone with the English one.
    void toolkitTextsFollowTheLanguage()
    {
        // Stops early with a hint when the toolkit's Russian catalogue is absent, since every
        // comparison below needs it.
        QVERIFY2(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                   QStringLiteral("/qtbase_ru.qm")),
                 "the toolkit's translations (qt6-translations-l10n) are not installed");
        // Written as lambdas so each call looks the text up again through whatever translators are
        // installed at that moment.
        auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
        auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
        AppFixture f;
        TMainForm* w = f.start(); // first start: Russian
        QCOMPARE(w->Core.LanguageFlag, 0);
        QCOMPARE(cancel(), QStringLiteral("Отмена"));
        // Only requires the file dialog text to differ from its source text in Russian, without
        // fixing the exact translation.
        QVERIFY2(lookIn() != QStringLiteral("Look in:"), qPrintable(lookIn()));
        w->LangButtonClick();
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
        QCOMPARE(lookIn(), QStringLiteral("Look in:"));
        w->LangButtonClick();
        QCOMPARE(cancel(), QStringLiteral("Отмена"));
        // Once the windows are gone, the test expects the lookup to fall back to the source text.
        destroyWindows();
        QCOMPARE(cancel(), QStringLiteral("Cancel")); // nothing left installed
    }

    // The file routines' messages follow the interface language: a table file that cannot
    // be opened and a tavin.xml with a "use" value that is not a number.
    void fileMessagesFollowTheLanguage()
    {
        AppFixture f;
        TMainForm* w = f.start(); // first start: Russian
        const QString table = f.path(QStringLiteral("absent.csv"));
        const QString config = f.path(QStringLiteral("tavin.xml"));
        QFile cfg(config);
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        // The use attribute holds "x1", which is not an integer. The test expects ReadConfigFile
        // to return 2 for this file, with a message about the value.
        cfg.write("<ftdi_device use=\"x1\" </ftdi_device>\r\n");
        cfg.close();
        // Runs two passes: the first in the starting language (Russian), the second after the
        // press at the end of the first pass (English).
        for (int pass = 0; pass < 2; ++pass) {
            const bool russian = w->Core.LanguageFlag == 0;
            // Each pass gets a fresh table and error string, so a message left from the first pass
            // cannot satisfy the second pass's check.
            LogTable t;
            QString error;
            // absent.csv is never created, so the read must fail and report the open error in the
            // current language.
            QVERIFY(!ReadTableFile(t, table, &error));
            QVERIFY2(error.startsWith(russian ? QStringLiteral("Не удалось открыть файл")
                                              : QStringLiteral("Cannot open file")),
                     qPrintable(error));
            LinkSettings settings = LinkSettings::defaults();
            QCOMPARE(ReadConfigFile(settings, config, &error), 2);
            QVERIFY2(error.contains(russian ? QStringLiteral("не является целым числом")
                                            : QStringLiteral("is not a valid integer value")),
                     qPrintable(error));
            w->LangButtonClick();
        }
    }

    // Nothing held: only the fixed texts change; the count labels stay hidden.
    void nothingHeld()
    {
        AppFixture f;
        TMainForm* w = f.start();
        w->LangButtonClick();
        // Without counts, the press leaves EventLabel1 at its Russian text and the panel label
        // empty.
        QCOMPARE(w->EventLabel1->text(), QStringLiteral("Считано"));
        QCOMPARE(w->EventPanelLabel1->text(), QString());
        w->LangButtonClick();
        QCOMPARE(w->EventLabel1->text(), QStringLiteral("Считано"));
        // After two presses with nothing held, all four count labels must still be hidden.
        for (QLabel* l : {w->EventLabel1, w->ErrorLabel1, w->EventPanelLabel1, w->ErrorPanelLabel})
            QVERIFY(l->isHidden());
    }

    // Items of both main menus: caption, hint split into tooltip and status text, shortcut,
    // enabled state at start.
    void menuItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("enabled");
        // none is the empty sequence, so an item without a shortcut must have no shortcut set at
        // all.
        const QKeySequence none;
        const QKeySequence n(Qt::CTRL | Qt::Key_N), o(Qt::CTRL | Qt::Key_O),
            s(Qt::CTRL | Qt::Key_S);
        // Rows File1 to Help1 are English menu items and the rest are Russian ones. All are looked
        // up without switching, so both menus must already hold their items at start, though only
        // one is installed.
        QTest::newRow("File1") << "File1"
                               << "&File"
                               << "File related commands"
                               << "File related commands" << none << true;
        QTest::newRow("FileNewItem") << "FileNewItem"
                                     << "&Download"
                                     << "Download"
                                     << "Download  new data" << n << true;
        QTest::newRow("FileOpenItem") << "FileOpenItem"
                                      << "&Open"
                                      << "Open"
                                      << "Open a file" << o << true;
        // Both save commands start disabled. menuItems later calls enableSaveCommands and then
        // expects every item to be enabled.
        QTest::newRow("FileSaveItem") << "FileSaveItem"
                                      << "&Save"
                                      << "Save"
                                      << "Save current file" << s << false;
        QTest::newRow("FileSaveAsItem") << "FileSaveAsItem"
                                        << "Save &As..."
                                        << "Save As"
                                        << "Save current file with different name" << none << false;
        QTest::newRow("FileExitItem") << "FileExitItem"
                                      << "E&xit"
                                      << "Exit"
                                      << "Exit application" << none << true;
        // An empty tooltip column skips the tooltip check, while the empty status text is still
        // compared.
        QTest::newRow("Onegrid1") << "Onegrid1"
                                  << "One grid"
                                  << ""
                                  << "" << none << true;
        QTest::newRow("Setcollortrips1") << "Setcollortrips1"
                                         << "Set color trips"
                                         << ""
                                         << "" << none << true;
        QTest::newRow("Help1") << "Help1"
                               << "&Help"
                               << "Help topics"
                               << "Help topics" << none << true;
        QTest::newRow("MenuItem2") << "MenuItem2"
                                   << "&Загрузить"
                                   << "Загрузить данные из ЛВУ"
                                   << "Загрузить данные из ЛВУ" << n << true;
        QTest::newRow("MenuItem3") << "MenuItem3"
                                   << "&Открыть"
                                   << "Открыть файл"
                                   << "Открыть файл" << o << true;
        QTest::newRow("MenuItem4") << "MenuItem4"
                                   << "&Сохранить"
                                   << "Сохранить"
                                   << "Сохранить" << s << false;
        QTest::newRow("MenuItem5") << "MenuItem5"
                                   << "Сохранить &как"
                                   << "Сохранить как"
                                   << "Сохранить как" << none << false;
        QTest::newRow("MenuItem7") << "MenuItem7"
                                   << "В&ыход"
                                   << "Exit"
                                   << "Exit application" << none << true;
        QTest::newRow("FileReader") << "FileReader"
                                    << "Файл  справки"
                                    << ""
                                    << "" << none << true;
        QTest::newRow("N23") << "N23"
                             << "Цвет фона таблицы срабатываний"
                             << ""
                             << "" << none << true;
        QTest::newRow("N8") << "N8"
                            << "Руководство"
                            << ""
                            << "" << none << true;
        QTest::newRow("MenuItem9") << "MenuItem9"
                                   << "&О программе"
                                   << "О программе"
                                   << "Сведения о программе" << none << true;
        QTest::newRow("MenuItem8") << "MenuItem8"
                                   << "&Помощь"
                                   << "Help topics"
                                   << "Help topics" << none << true;
    }
    void menuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tooltip);
        QFETCH(QString, status);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, enabled);
        AppFixture f;
        TMainForm* w = f.start();
        QAction* a = w->item(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        // Skipped for empty rows because QAction reports its text as the tooltip when none is set.
        if (!tooltip.isEmpty())
            QCOMPARE(a->toolTip(), tooltip);
        QCOMPARE(a->statusTip(), status);
        QCOMPARE(a->shortcut(), keys);
        QCOMPARE(a->isEnabled(), enabled);
        // Whatever an item's starting state, enableSaveCommands must leave it enabled.
        w->enableSaveCommands();
        QVERIFY(a->isEnabled());
    }

    // The English menu has no manual; the Russian one has. Only the installed menu belongs
    // to the window.
    void menusSwapped()
    {
        AppFixture f;
        TMainForm* w = f.start();
        // At start the Russian bar is installed and the English one has no parent. After the press
        // the two trade places, so the window owns only the installed menu.
        QCOMPARE(w->menuWidget(), w->MainMenu2);
        QCOMPARE(w->MainMenu1->parent(), nullptr);
        w->LangButtonClick();
        QCOMPARE(w->menuWidget(), w->MainMenu1);
        QCOMPARE(w->MainMenu2->parent(), nullptr);
        QCOMPARE(w->MainMenu1->parent(), w);
        // Collects the texts of every English sub-menu item in order, joined with '|'. The empty
        // field between "Save &As..." and "E&xit" is an item with no text.
        const QString english = [&] {
            QStringList all;
            for (QAction* m : w->MainMenu1->actions())
                for (QAction* a : m->menu()->actions())
                    all << a->text();
            return all.join('|');
        }();
        QCOMPARE(english, QStringLiteral("&Download|&Open|&Save|Save &As...||E&xit|One grid|"
                                         "Two grids|Archive...|Connection|Help reader|Filter|"
                                         "Settings monitoring|Set color trips|&About..."));
        // The manual item N8 is the last action of the last Russian sub-menu, and the English list
        // above contains no such item.
        QCOMPARE(w->MainMenu2->actions().last()->menu()->actions().last(), w->item("N8"));
    }

    // Each command opens its dialog modally, with the caption and mode it sets.
    void commandsOpenTheirDialogs_data()
    {
        QTest::addColumn<QString>("itemName");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("caption"); // empty: the dialog's own
        QTest::addColumn<int>("mode");        // DialogMode or Target; -1: none
        // Open, save and save-as expect the save dialog with modes 0, 1 and 2, and a caption in
        // the interface language.
        QTest::newRow("open ru") << "MenuItem3" << false << "SaveDlg"
                                 << "Загрузить таблицу" << 0;
        QTest::newRow("open en") << "FileOpenItem" << true << "SaveDlg"
                                 << "Open" << 0;
        QTest::newRow("save ru") << "MenuItem4" << false << "SaveDlg"
                                 << "Сохранить таблицу" << 1;
        QTest::newRow("save en") << "FileSaveItem" << true << "SaveDlg"
                                 << "Save" << 1;
        QTest::newRow("save as ru") << "MenuItem5" << false << "SaveDlg"
                                    << "Сохранить таблицу как" << 2;
        QTest::newRow("save as en") << "FileSaveAsItem" << true << "SaveDlg"
                                    << "Save as" << 2;
        // The filter rows expect Russian captions even after the switch to English. The mode read
        // is the dialog's Target: 0 in the trip rows and 1 in the fault row.
        QTest::newRow("trip filter en") << "Filter1" << true << "SetTimeFilter"
                                        << "Фильтр срабатываний" << 0;
        QTest::newRow("trip filter pop-up") << "N5" << false << "SetTimeFilter"
                                            << "Фильтр срабатываний" << 0;
        QTest::newRow("fault filter pop-up") << "N2" << true << "SetTimeFilter"
                                             << "Фильтр неисправностей" << 1;
        // -1 marks dialogs with no mode to read; seenMode keeps its starting -1, so the comparison
        // still holds.
        QTest::newRow("connection") << "Connect" << false << "DiaolgStingConnection"
                                    << "" << -1;
        QTest::newRow("connection pop-up") << "N7" << false << "DiaolgStingConnection"
                                           << "" << -1;
        QTest::newRow("monitoring") << "N22" << false << "MonitorDlg"
                                    << "" << -1;
        QTest::newRow("monitoring pop-up") << "N6" << true << "MonitorDlg"
                                           << "" << -1;
        QTest::newRow("colours") << "N23" << false << "ColorGridDlg"
                                 << "" << -1;
        QTest::newRow("colours pop-up") << "N3" << false << "ColorGridDlg"
                                        << "" << -1;
        QTest::newRow("about") << "HelpAboutItem" << true << "AboutBox"
                               << "About" << -1;
    }
    void commandsOpenTheirDialogs()
    {
        QFETCH(QString, itemName);
        QFETCH(bool, english);
        QFETCH(QString, dialog);
        QFETCH(QString, caption);
        QFETCH(int, mode);
        AppFixture f;
        TMainForm* w = f.start();
        // Switches before triggering so the English rows see English captions.
        if (english)
            w->LangButtonClick();
        // Enables the save commands first, because triggering a disabled QAction does nothing and
        // no dialog would open.
        w->enableSaveCommands();
        int seenMode = -1;
        // Created before the trigger so its timer is already polling when the dialog opens.
        ModalAnswer answer;
        // Reads the mode from whichever of the two dialog types is shown; any other dialog leaves
        // seenMode at -1.
        answer.inspect = [&](QWidget* m) {
            if (auto* s = qobject_cast<TSaveDlg*>(m))
                seenMode = s->DialogMode;
            if (auto* t = qobject_cast<TSetTimeFilter*>(m))
                seenMode = t->Target;
        };
        // Returns only after the answer has rejected the dialog, so answer.dialog can be checked
        // at once.
        w->item(itemName)->trigger();
        // A null pointer here means no modal dialog appeared while the command ran.
        QVERIFY(answer.dialog);
        QCOMPARE(answer.dialog->objectName(), dialog);
        if (!caption.isEmpty())
            QCOMPARE(answer.caption, caption);
        QCOMPARE(seenMode, mode);
    }

    // Pop-up menus: the trip panel grid carries the trip menu; the other three grids carry
    // the fault menu, the tab-page trip grid included.
    void popupMenus()
    {
        AppFixture f;
        // Starts a shown window so the pop-up menus can become visible.
        TMainForm* w = f.startShown();
        QVERIFY(w);
        // Emits the grid's context-menu request directly, then returns whichever of the two pop-up
        // menus became visible, or null if neither did. It hides that menu so the next call starts
        // with both closed.
        auto opens = [](QTableView* g) {
            emit g->customContextMenuRequested(QPoint(10, 10));
            QMenu* shown = nullptr;
            // Looks the menus up through the global MainForm, and the comparisons below expect
            // them to be w's menus.
            for (QMenu* m : {MainForm->EventPopupMenu, MainForm->PopupMenuError})
                if (m->isVisible())
                    shown = m;
            if (shown)
                shown->hide();
            return shown;
        };
        QCOMPARE(opens(w->EventPanelGrid), w->EventPopupMenu);
        QCOMPARE(opens(w->ErrorGridPanel), w->PopupMenuError);
        // After N17Click the test checks EventGrid, which must carry the fault menu.
        w->N17Click();
        QCOMPARE(opens(w->EventGrid), w->PopupMenuError);
    }
};

// QTEST_MAIN creates the application and runs every private slot of TestLanguage. The moc include
// supplies the meta-object code that Q_OBJECT needs for a class defined in this .cpp.
QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
