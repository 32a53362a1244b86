// Start-up, first show and close of the main window: the persisted settings, the grids, the
// connect command and the connection dialog that opens by itself.
#include "common/AppFixture.h"

#include "link/StatusTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace
{
// The twelve values a start with nothing stored writes, in this order; later starts read them
// back, and the tests below use 700, 570, 1110 and 3 as the fallback numbers.
const QStringList FirstStart = {
    "NUMBER_Table=2",
    "HEIGHT=700",
    "WIDTH_1=570",
    "WIDTH_2=1110",
    "TOP=3",
    "LEFT=3",
    "LANGUAGE=1",
    "MONITORING_TIME=1",
    "MONITORING_ON_OFF=0",
    "COLOR_RUN=16777215",
    "COLOR_STOP=16777215",
    "PATH_HELP=C:\\Program Files (x86)\\Adobe\\Acrobat 10.0\\Acrobat\\Acrobat.exe ",
};
// What every start writes after reading: the view switch and the language switch.
const QStringList ViewAndLanguage = {"NUMBER_Table=2", "LANGUAGE=1"};
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // With nothing stored, the journal holds the twelve first-start values followed by the two
    // values every start writes, fourteen entries in all, and the window takes its place and size
    // from them: 3,3 and WIDTH_2 by HEIGHT for the two-table view.
    void firstStartWritesTheTwelveValues()
    {
        AppFixture f;
        TMainForm* w = f.start();
        QCOMPARE(f.journal, FirstStart + ViewAndLanguage);
        QCOMPARE(w->ViewMode, 2);
        // LANGUAGE=1 gives LanguageFlag 0, which goes with the Russian title.
        QCOMPARE(w->Core.LanguageFlag, 0);
        QCOMPARE(w->pos(), QPoint(3, 3));
        QCOMPARE(w->size(), QSize(1110, 700));
        QCOMPARE(w->windowTitle(), QStringLiteral("Чтение информации из ЛВУ"));
        QCOMPARE(AppFixture::stored("LANGUAGE"), QStringLiteral("1"));
    }

    void secondStartReadsWhatTheFirstWrote()
    {
        AppFixture f;
        f.start();
        // The journal is cleared after the first window is gone, so that only the second start's
        // writes are compared.
        destroyWindows();
        f.journal.clear();
        TMainForm* w = f.start();
        // All twelve values now exist, so none is written again; only the view and the language
        // are.
        QCOMPARE(f.journal, ViewAndLanguage);
        QCOMPARE(w->HEIGHT, 700);
        QCOMPARE(w->WIDTH_1, 570);
        QCOMPARE(w->WIDTH_2, 1110);
        QCOMPARE(w->Core.PollSeconds, 1);
        QCOMPARE(w->Core.PollingOn, 0);
        QCOMPARE(w->RunColour, 16777215u);
        QCOMPARE(w->StopColour, 16777215u);
    }

    // The view and the language: only the low 8 bits count; both are written back at once.
    void viewAndLanguage_data()
    {
        QTest::addColumn<QString>("numberTable");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("viewMode");
        QTest::addColumn<int>("languageFlag");
        QTest::addColumn<QStringList>("written");
        // NUMBER_Table is cut to its low 8 bits: 258 leaves 2 and gives two tables, while 0, 1 and
        // 3 in these rows give one table. The value written back is the chosen mode, not the
        // stored text.
        QTest::newRow("one table 1")
            << "1"
            << "1" << 1 << 0 << QStringList{"NUMBER_Table=1", "LANGUAGE=1"};
        QTest::newRow("one table 0")
            << "0"
            << "1" << 1 << 0 << QStringList{"NUMBER_Table=1", "LANGUAGE=1"};
        QTest::newRow("one table 3")
            << "3"
            << "1" << 1 << 0 << QStringList{"NUMBER_Table=1", "LANGUAGE=1"};
        QTest::newRow("two tables 258")
            << "258"
            << "1" << 2 << 0 << QStringList{"NUMBER_Table=2", "LANGUAGE=1"};
        // For LANGUAGE a low byte of 1 gives Russian (flag 0); 0 and 5 give English (flag 1), and
        // 257 leaves 1, so Russian.
        QTest::newRow("English") << "2"
                                 << "0" << 2 << 1 << QStringList{"NUMBER_Table=2", "LANGUAGE=0"};
        QTest::newRow("English from 5")
            << "2"
            << "5" << 2 << 1 << QStringList{"NUMBER_Table=2", "LANGUAGE=0"};
        QTest::newRow("Russian from 257")
            << "2"
            << "257" << 2 << 0 << QStringList{"NUMBER_Table=2", "LANGUAGE=1"};
    }
    void viewAndLanguage()
    {
        QFETCH(QString, numberTable);
        QFETCH(QString, language);
        QFETCH(int, viewMode);
        QFETCH(int, languageFlag);
        QFETCH(QStringList, written);
        AppFixture f;
        f.store({{"NUMBER_Table", numberTable}, {"LANGUAGE", language}});
        TMainForm* w = f.start();
        QCOMPARE(int(w->ViewMode), viewMode);
        QCOMPARE(int(w->Core.LanguageFlag), languageFlag);
        QCOMPARE(f.journal, written);
        // Only one container is visible: Panel1 in the two-table view, PageControl1 in the
        // one-table view.
        QCOMPARE(w->PageControl1->isHidden(), viewMode == 2);
        QCOMPARE(w->Panel1->isHidden(), viewMode != 2);
        // With no widths stored, the width comes from the first-start WIDTH_2 (1110) or WIDTH_1
        // (570) of the chosen view.
        QCOMPARE(w->width(), viewMode == 2 ? 1110 : 570);
        QCOMPARE(w->windowTitle(), languageFlag == 1 ? QStringLiteral("Download data")
                                                     : QStringLiteral("Чтение информации из ЛВУ"));
    }

    // A value that is missing or not a decimal number takes its first-start text; the others
    // keep what was stored. Nothing is written for them.
    void badValuesFallBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("height letters") << "HEIGHT"
                                        << "abc" << 700;
        QTest::newRow("height empty") << "HEIGHT"
                                      << "" << 700;
        QTest::newRow("height stored") << "HEIGHT"
                                       << "640" << 640;
        // Only plain decimal text is accepted: "0x200", an int-overflowing "99999999999", "12.5"
        // and "red" fall back, while "-20" is kept as a negative top.
        QTest::newRow("width 1 hex") << "WIDTH_1"
                                     << "0x200" << 570;
        QTest::newRow("width 2 too large") << "WIDTH_2"
                                           << "99999999999" << 1110;
        QTest::newRow("width 2 stored") << "WIDTH_2"
                                        << "1300" << 1300;
        QTest::newRow("top negative") << "TOP"
                                      << "-20" << -20;
        QTest::newRow("left fraction") << "LEFT"
                                       << "12.5" << 3;
        QTest::newRow("poll seconds") << "MONITORING_TIME"
                                      << "x" << 1;
        QTest::newRow("polling on") << "MONITORING_ON_OFF"
                                    << "1" << 1;
        QTest::newRow("run colour") << "COLOR_RUN"
                                    << "255" << 255;
        QTest::newRow("stop colour bad") << "COLOR_STOP"
                                         << "red" << 16777215;
    }
    void badValuesFallBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, expected);
        AppFixture f;
        f.store({{"NUMBER_Table", "2"}, {name, text}});
        TMainForm* w = f.start();
        // Maps each stored name to the field read from it, so one row can check any of the nine
        // values.
        const std::map<QString, int> fields = {
            {"HEIGHT", w->HEIGHT},
            {"WIDTH_1", w->WIDTH_1},
            {"WIDTH_2", w->WIDTH_2},
            {"TOP", w->TOP},
            {"LEFT", w->LEFT},
            {"MONITORING_TIME", w->Core.PollSeconds},
            {"MONITORING_ON_OFF", w->Core.PollingOn},
            {"COLOR_RUN", int(w->RunColour)},
            {"COLOR_STOP", int(w->StopColour)},
        };
        QCOMPARE(fields.at(name), expected);
        // A fallback is not written back; the journal still holds only the view and the language.
        QCOMPARE(f.journal, ViewAndLanguage);
    }

    void closingWritesExactlyFiveValues()
    {
        AppFixture f;
        f.store(
            {{"NUMBER_Table", "1"}, {"WIDTH_1", "600"}, {"WIDTH_2", "1200"}, {"HEIGHT", "650"}});
        TMainForm* w = f.start();
        // Only the position changes, yet both widths and the height are still written on close,
        // unchanged, before TOP and LEFT.
        w->move(40, 50); // moved, never resized
        f.journal.clear();
        w->close();
        QCOMPARE(f.journal,
                 (QStringList{"WIDTH_2=1200", "WIDTH_1=600", "HEIGHT=650", "TOP=50", "LEFT=40"}));
    }

    void gridsAfterStart()
    {
        AppFixture f;
        TMainForm* w = f.start();
        // Both tables start with 35 rows.
        QCOMPARE(w->Core.TripTable.RowCount(), 35);
        QCOMPARE(w->Core.FaultTable.RowCount(), 35);
        for (QTableView* g : {w->EventGrid, w->ErrorGrid, w->EventPanelGrid, w->ErrorGridPanel}) {
            // Every grid parks its current cell in hidden column 3, so none shows a selected cell
            // at start.
            QVERIFY2(g->isColumnHidden(3), qPrintable(g->objectName()));
            QCOMPARE(g->currentIndex().column(), 3);
            QCOMPARE(g->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
            QCOMPARE(g->rowHeight(0), 30);
        }
        // The fault panel grid takes columns 0 and 1 of the trip panel grid.
        QCOMPARE(w->ErrorGridPanel->columnWidth(0), 83);
        QCOMPARE(w->ErrorGridPanel->columnWidth(1), 85);
        QCOMPARE(w->PageControl1->currentWidget(), w->EventSheet);
        QCOMPARE(w->Core.Link.DownloadMode, 1);
        QVERIFY(!w->ToolButton9->isEnabled());
        QVERIFY(!w->ToolButton2->isEnabled());
        // The resize handler is attached by the end of start-up; before that, the stored width is
        // used as it is.
        QVERIFY(w->formResizeAttached());
    }

    // The connect command goes out at every start, also without connection settings; its
    // answer reaches the status bar once the loop runs.
    void connectIssuedAtStart()
    {
        AppFixture f;
        TMainForm* w = f.start(false);
        // QTRY is needed because the answer to the connect command reaches the status bar only
        // once the event loop runs; the text is the Russian one because the default language is
        // Russian.
        QTRY_COMPARE(w->statusPanel(1), StatusTextsRu[SerialFailedText]);
        QVERIFY(!w->ToolButton9->isEnabled());
    }

    // Without known settings the first show opens the connection dialog; the download button
    // stays disabled while it is open and afterwards unless settings were confirmed.
    void firstShowAsksForSettings_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void firstShowAsksForSettings()
    {
        QFETCH(bool, confirm);
        AppFixture f;
        TMainForm* w = f.start(false);
        bool answered = false;
        bool disabledWhileOpen = false;
        // A 10 ms timer keeps firing inside the dialog's own modal loop, which is how the test
        // reaches the dialog while it is open.
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, w, [&] {
            // The answered flag makes the dialog get only one answer, even though the timer keeps
            // firing.
            if (answered || QApplication::activeModalWidget() != DiaolgStingConnection)
                return;
            answered = true;
            disabledWhileOpen = !w->ToolButton9->isEnabled();
            // Switching the button off here means its state after the dialog closes is set only by
            // how the dialog ended.
            w->ToolButton9->setEnabled(false);
            if (confirm) {
                // SettingsKnown is set before accept() to stand for settings the user confirmed.
                DiaolgStingConnection->SettingsKnown = 1;
                DiaolgStingConnection->accept();
            } else {
                DiaolgStingConnection->reject();
            }
        });
        answer.start();
        w->show();
        QTRY_VERIFY(answered);
        QVERIFY(disabledWhileOpen);
        QTRY_VERIFY(!DiaolgStingConnection->isVisible());
        // The button ends enabled only after a confirmed dialog; a cancelled one leaves it
        // disabled.
        QCOMPARE(w->ToolButton9->isEnabled(), confirm);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
