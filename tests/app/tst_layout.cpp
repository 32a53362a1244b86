// The two views and the arithmetic that places the grids, their columns, the count labels
// and the status bar panels; the window's geometry kept per view.
#include "AppFixture.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelArithmetic_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("gridWidth");
        QTest::addColumn<int>("faultLeft");
        QTest::addColumn<int>("tripLabelLeft");
        QTest::addColumn<int>("faultLabelLeft");
        QTest::newRow("1012") << 1012 << 500 << 509 << 3 << 509;
        QTest::newRow("1812") << 1812 << 900 << 909 << 100 << 1038;
        QTest::newRow("1013 loses the half pixel") << 1013 << 500 << 509 << 3 << 509;
    }
    void panelArithmetic()
    {
        QFETCH(int, panelWidth);
        QFETCH(int, gridWidth);
        QFETCH(int, faultLeft);
        QFETCH(int, tripLabelLeft);
        QFETCH(int, faultLabelLeft);
        AppFixture f;
        TMainForm* w = f.start();
        w->Panel1->resize(panelWidth, 600);
        w->Panel1Resize();
        QCOMPARE(w->EventPanelGrid->geometry(), QRect(3, 40, gridWidth, 600 - 53));
        QCOMPARE(w->ErrorGridPanel->geometry(), QRect(faultLeft, 40, gridWidth, 600 - 53));
        QCOMPARE(w->EventPanelGrid->columnWidth(2), gridWidth - 83 - 85 - 25);
        QCOMPARE(w->ErrorGridPanel->columnWidth(2), gridWidth - 83 - 85 - 25);
        QCOMPARE(w->EventPanelLabel1->pos(), QPoint(tripLabelLeft, 9));
        QCOMPARE(w->ErrorPanelLabel->pos(), QPoint(faultLabelLeft, 9));
    }

    void pageControlArithmetic()
    {
        AppFixture f;
        f.store({{"NUMBER_Table", "1"}});
        TMainForm* w = f.start();
        w->PageControl1->resize(849, 811);
        w->PageControl1Resize();
        for (QTableView* g : {w->EventGrid, w->ErrorGrid}) {
            QCOMPARE(g->size(), QSize(839, 741));
            QCOMPARE(g->columnWidth(2), 614); // 839 - 94 - 106 - 25
        }
        QCOMPARE(w->EventGrid->pos(), QPoint(3, 39));
        QCOMPARE(w->ErrorGrid->pos(), QPoint(3, 40));
    }

    // The container in use fills the table area; its resize handler places the grids and the
    // status bar panels.
    void containersFollowTheWindow_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("two tables") << "2";
        QTest::newRow("one table") << "1";
    }
    void containersFollowTheWindow()
    {
        QFETCH(QString, view);
        AppFixture f;
        f.store({{"NUMBER_Table", view}});
        TMainForm* w = f.startShown();
        QVERIFY(w);
        w->resize(1300, 800);
        QWidget* container = view == "2" ? static_cast<QWidget*>(w->Panel1) : w->PageControl1;
        QTRY_COMPARE(container->width(), w->centralWidget()->width());
        QTRY_COMPARE(container->height(), w->centralWidget()->height());
        if (view == "2")
            QTRY_COMPARE(w->EventPanelGrid->width(), (container->width() - 12) / 2);
        else
            QTRY_COMPARE(w->EventGrid->width(), container->width() - 10);
        QTRY_COMPARE(w->statusPanelWidth(1), w->InfoBar->width() - 250);
        QCOMPARE(w->statusPanelWidth(0), 150);
        QCOMPARE(w->statusPanelWidth(2), 100);
    }

    // Two tables: a stored width below 1025 is used at start-up (the resize handler is not
    // attached yet) and raised to 1025 as soon as a size change reaches the handler; later
    // shrinking is undone. One table: any width stays.
    void minimumWidthInTwoTablesOnly()
    {
        AppFixture f;
        f.store({{"NUMBER_Table", "2"}, {"WIDTH_2", "900"}, {"HEIGHT", "600"}});
        TMainForm* w = f.start();
        QCOMPARE(w->width(), 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(w->width(), 1025);
        QTRY_COMPARE(w->WIDTH_2, 1025);
        w->resize(800, 600);
        QTRY_COMPARE(w->width(), 1025);
        QTRY_COMPARE(w->WIDTH_2, 1025);

        w->N17Click();
        QTRY_COMPARE(w->width(), w->WIDTH_1);
        w->resize(400, 500);
        QTRY_COMPARE(w->WIDTH_1, 400);
        QTRY_COMPARE(w->HEIGHT, 500);
        QCOMPARE(w->width(), 400);
        QCOMPARE(w->WIDTH_2, 1025);
    }

    // One → two → one: each view gets back the width it had last, with the same height;
    // each switch writes NUMBER_Table at once.
    void viewsKeepTheirWidths()
    {
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        f.journal.clear();
        w->item("Onegrid1")->trigger();
        QCOMPARE(int(w->ViewMode), 1);
        QTRY_COMPARE(w->width(), 570);
        w->resize(700, 650);
        QTRY_COMPARE(w->WIDTH_1, 700);
        QTRY_COMPARE(w->HEIGHT, 650);
        w->item("Twogrids1")->trigger();
        QTRY_COMPARE(w->width(), 1110);
        QCOMPARE(w->height(), 650);
        QVERIFY(w->PageControl1->isHidden());
        QCOMPARE(w->PageControl1->x(), 1112);
        w->N17Click();
        QTRY_COMPARE(w->width(), 700);
        QCOMPARE(w->height(), 650);
        QCOMPARE(w->WIDTH_2, 1110);
        QVERIFY(w->Panel1->isHidden());
        QCOMPARE(w->Panel1->x(), 1112);
        QCOMPARE(f.journal, (QStringList{"NUMBER_Table=1", "NUMBER_Table=2", "NUMBER_Table=1"}));
    }

    // Only the panel grid clicked last shows a selected cell: the other's current cell goes
    // to the hidden column.
    void clickedGridKeepsTheOnlySelection()
    {
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        auto click = [](QTableView* g, int column) {
            const QRect r = g->visualRect(g->model()->index(2, column));
            QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, r.center());
        };
        click(w->EventPanelGrid, 1);
        QCOMPARE(w->EventPanelGrid->currentIndex().column(), 1);
        QCOMPARE(w->ErrorGridPanel->currentIndex().column(), 3);
        click(w->ErrorGridPanel, 2);
        QCOMPARE(w->ErrorGridPanel->currentIndex().column(), 2);
        QCOMPARE(w->EventPanelGrid->currentIndex().column(), 3);
    }

    void faultPageParksItsCurrentCell()
    {
        AppFixture f;
        f.store({{"NUMBER_Table", "1"}});
        TMainForm* w = f.startShown();
        QVERIFY(w);
        w->ErrorGrid->setCurrentIndex(w->ErrorGrid->model()->index(4, 0));
        w->PageControl1->setCurrentWidget(w->ErrorSheet);
        QCOMPARE(w->ErrorGrid->currentIndex().column(), 3);
        QCOMPARE(w->ErrorGrid->currentIndex().row(), 4);
    }

    void clockShowsThreeBlanksAndTheLongTime()
    {
        AppFixture f;
        TMainForm* w = f.start();
        auto shown = [] {
            return QStringLiteral("   ") +
                   QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat);
        };
        const QString before = shown();
        w->Timer1Timer();
        const QString after = shown();
        const QString text = w->statusPanel(2);
        QVERIFY2(text == before || text == after, qPrintable(text));
        QVERIFY(!text.at(3).isSpace());
        QCOMPARE(w->Timer1->interval(), 1000);
        QVERIFY(w->Timer1->isActive());
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
