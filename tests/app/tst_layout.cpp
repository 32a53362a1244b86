// The two views and the arithmetic that places the grids, their columns, the count labels
// and the status bar panels; the window's geometry kept per view.
#include "common/AppFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

class TestLayout : public QObject
{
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

    // The count labels show the largest counts in full, in both languages and both views, at
    // the first-start widths of the views and the two-table minimum: each text fits its label,
    // each label lies inside its container, the two panel labels do not overlap, and the
    // whole text is the tooltip.
    void countsReadableInFull_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("english");
        for (bool english : {false, true}) {
            const char* lang = english ? "en" : "ru";
            for (int width : {570, 1025, 1110})
                QTest::addRow("one table %d %s", width, lang) << 1 << width << english;
            for (int width : {1025, 1110})
                QTest::addRow("two tables %d %s", width, lang) << 2 << width << english;
        }
    }
    void countsReadableInFull()
    {
        QFETCH(int, view);
        QFETCH(int, width);
        QFETCH(bool, english);
        AppFixture f;
        f.store({{"NUMBER_Table", QString::number(view)},
                 {"WIDTH_1", QString::number(width)},
                 {"WIDTH_2", QString::number(width)},
                 {"LANGUAGE", english ? "0" : "1"}});
        TMainForm* w = f.startShown();
        QVERIFY(w);
        QTRY_COMPARE(w->width(), width);
        LogStore& s = w->Core.Store;
        s.TripCount = 1600;
        s.TripsSinceReset = 65535;
        s.FaultCount = 520;
        s.FaultsSinceReset = 65535;
        w->LangButtonClick(); // builds the labels in the other language
        w->LangButtonClick(); // and back
        for (int table : {0, 1})
            w->setSummary(table, w->summary(table));
        QVERIFY(w->summary(0).contains(QStringLiteral("1600")));
        QVERIFY(w->summary(1).contains(QStringLiteral("65535.")));
        QCOMPARE(w->Core.LanguageFlag, english ? 1 : 0);

        QList<QLabel*> labels{w->EventPanelLabel1, w->ErrorPanelLabel};
        if (view == 1)
            labels = {w->EventLabel1, w->ErrorLabel1};
        for (QLabel* l : labels) {
            const QFontMetrics fm(l->font());
            QVERIFY2(fm.horizontalAdvance(l->text()) <= l->width(),
                     qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                    .arg(l->objectName())
                                    .arg(fm.horizontalAdvance(l->text()))
                                    .arg(l->width())));
            QVERIFY(l->x() >= 0);
            QVERIFY2(l->geometry().right() < l->parentWidget()->width(),
                     qPrintable(l->objectName()));
            QVERIFY(l->font().pixelSize() >= 12); // still easy to read
            QCOMPARE(l->toolTip(), l->text());
        }
        if (view == 2)
            QVERIFY(w->EventPanelLabel1->geometry().right() < w->ErrorPanelLabel->x());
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
        QCOMPARE(w->width(), 900);
        QCOMPARE(w->WIDTH_2, 900);
        w->resize(950, 600);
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

    // A stored place outside every screen opens the window on the nearest one.
    void placeOutsideEveryScreen_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::newRow("far right") << 5000 << 3;
        QTest::newRow("far below") << 3 << 5000;
        QTest::newRow("above and left") << -5000 << -4000;
    }
    void placeOutsideEveryScreen()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        AppFixture f;
        f.store({{"LEFT", QString::number(left)}, {"TOP", QString::number(top)}});
        TMainForm* w = f.startShown();
        QVERIFY(w);
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QVERIFY2(screen->availableGeometry().contains(w->pos()),
                 qPrintable(QStringLiteral("%1,%2").arg(w->x()).arg(w->y())));
        w->close();
        QVERIFY(
            QGuiApplication::screenAt(QPoint(f.stored("LEFT").toInt(), f.stored("TOP").toInt())));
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

        // A right or middle button opens no selection: the pop-up menu comes, the cells stay.
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            const QRect r = w->EventPanelGrid->visualRect(w->EventPanelGrid->model()->index(4, 1));
            QTest::mouseClick(w->EventPanelGrid->viewport(), button, {}, r.center());
            w->EventPopupMenu->hide();
            QCOMPARE(w->EventPanelGrid->currentIndex().column(), 3);
            QCOMPARE(w->ErrorGridPanel->currentIndex().column(), 2);
        }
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

    // A hint longer than panel 0 ends in "..." within the panel's 150 pixels and is the
    // panel's tooltip; one that fits is shown as it is, with no tooltip.
    void longHintsEndInDots_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("fits");
        QTest::newRow("Russian grid hint") << "Таблица неиспраностей" << false;
        QTest::newRow("English save-as hint") << "Save current file with different name" << false;
        QTest::newRow("short") << "Tools" << true;
    }
    void longHintsEndInDots()
    {
        QFETCH(QString, hint);
        QFETCH(bool, fits);
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        QStatusTipEvent tip(hint);
        QApplication::sendEvent(w, &tip);
        auto* panel = w->InfoBar->findChild<QLabel*>(QStringLiteral("InfoBarPanel0"));
        QVERIFY(panel);
        QCOMPARE(w->statusPanelWidth(0), 150);
        QCOMPARE(w->statusPanel(0), hint);
        QVERIFY(panel->fontMetrics().horizontalAdvance(panel->text()) <=
                panel->contentsRect().width());
        if (fits) {
            QCOMPARE(panel->text(), hint);
            QCOMPARE(panel->toolTip(), QString());
        } else {
            QVERIFY2(panel->text().endsWith(QStringLiteral("...")), qPrintable(panel->text()));
            QVERIFY(hint.startsWith(panel->text().chopped(3)));
            QVERIFY(panel->text().size() > 8); // more than a stub
            QCOMPARE(panel->toolTip(), hint);
        }
    }

    // The clock: three blanks and the long time of the locale, without a time zone, and the
    // panel wide enough for it.
    void clockShowsThreeBlanksAndTheLongTime_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("pattern");
        const QString h24 = QStringLiteral("^   \\d{1,2}:\\d\\d:\\d\\d$");
        QTest::newRow("C") << "C" << h24;
        QTest::newRow("ru_RU") << "ru_RU" << h24;
        QTest::newRow("de_DE") << "de_DE" << h24;
        QTest::newRow("en_GB") << "en_GB" << h24;
        QTest::newRow("en_US") << "en_US" << QStringLiteral("^   \\d{1,2}:\\d\\d:\\d\\d (AM|PM)$");
    }
    void clockShowsThreeBlanksAndTheLongTime()
    {
        QFETCH(QString, locale);
        QFETCH(QString, pattern);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        w->Timer1Timer();
        const QString text = w->statusPanel(2);
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
        auto* panel = w->InfoBar->findChild<QLabel*>(QStringLiteral("InfoBarPanel2"));
        QVERIFY(panel);
        QVERIFY(w->statusPanelWidth(2) >= 100);
        QVERIFY2(panel->fontMetrics().horizontalAdvance(text) <= panel->contentsRect().width(),
                 qPrintable(QString::number(panel->contentsRect().width())));
        QCOMPARE(w->Timer1->interval(), 1000);
        QVERIFY(w->Timer1->isActive());
    }

    // Images 6, 7 and 8 of the tool bar and the menus are drawn at 16 x 16 (the images are
    // SVG resources: a missing resource or SVG plugin would leave the buttons blank), and the
    // disabled save button shows its image greyed.
    void toolBarImagesDrawn_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("sameAs");
        QTest::newRow("download button") << "ToolButton9" << QString();
        QTest::newRow("open button") << "ToolButton1" << QString();
        QTest::newRow("save button") << "ToolButton2" << QString();
        QTest::newRow("&Download") << "FileNewItem"
                                   << "ToolButton9";
        QTest::newRow("&Open") << "FileOpenItem"
                               << "ToolButton1";
        QTest::newRow("&Save") << "FileSaveItem"
                               << "ToolButton2";
        QTest::newRow("&Загрузить") << "MenuItem2"
                                    << "ToolButton9";
    }
    void toolBarImagesDrawn()
    {
        QFETCH(QString, item);
        QFETCH(QString, sameAs);
        AppFixture f;
        TMainForm* w = f.start();
        auto image = [w](const QString& name, QIcon::Mode mode) {
            QIcon icon;
            if (auto* b = w->findChild<QToolButton*>(name))
                icon = b->icon();
            else if (QAction* a = w->item(name))
                icon = a->icon();
            return icon.pixmap(16, 16, mode).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage normal = image(item, QIcon::Normal);
        QCOMPARE(normal.size(), QSize(16, 16));
        int opaque = 0, coloured = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb p = normal.pixel(x, y);
                opaque += qAlpha(p) == 255;
                coloured += qAlpha(p) == 255 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p));
            }
        }
        QVERIFY2(opaque >= 20, qPrintable(QString::number(opaque)));
        QVERIFY2(coloured >= 10, qPrintable(QString::number(coloured)));
        if (!sameAs.isEmpty())
            QCOMPARE(normal, image(sameAs, QIcon::Normal));
        QVERIFY(image(item, QIcon::Disabled) != normal);
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
