// Drawing of the grids: centred text, Windows colour values, and the row backgrounds of the
// trip and fault grids as they appear on screen.
#include "common/AppFixture.h"

#include "files/TableFile.h"
#include "log/TripCellDelegate.h"
#include "unit/UnitText.h"

#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

namespace
{
// Colour of a pixel near the top-left corner of a cell, clear of its text.
QColor cellBackground(QTableView* g, const QImage& shot, int row, int column)
{
    const QRect r = g->visualRect(g->model()->index(row, column));
    return shot.pixelColor(r.topLeft() + QPoint(4, 4));
}
} // namespace

class TestDrawing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void centredOffset_data()
    {
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QSize>("text");
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("centred") << QSize(100, 30) << QSize(40, 16) << QPoint(30, 7);
        QTest::newRow("odd rest truncated") << QSize(101, 31) << QSize(40, 16) << QPoint(30, 7);
        QTest::newRow("text fills the cell") << QSize(40, 16) << QSize(40, 16) << QPoint(0, 0);
        QTest::newRow("wider text at the left edge")
            << QSize(50, 30) << QSize(80, 16) << QPoint(0, 7);
        QTest::newRow("one pixel wider") << QSize(50, 30) << QSize(51, 16) << QPoint(0, 7);
        QTest::newRow("taller text at the top") << QSize(50, 10) << QSize(20, 16) << QPoint(15, 0);
    }
    void centredOffset()
    {
        QFETCH(QSize, cell);
        QFETCH(QSize, text);
        QFETCH(QPoint, offset);
        QCOMPARE(centredTextOffset(cell, text), offset);
    }

    void windowsColours_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << 0x0000FFu << QColor(255, 0, 0);
        QTest::newRow("green") << 0x00FF00u << QColor(0, 255, 0);
        QTest::newRow("blue") << 0xFF0000u << QColor(0, 0, 255);
        QTest::newRow("white") << 16777215u << QColor(255, 255, 255);
        QTest::newRow("mixed") << 0x123456u << QColor(0x56, 0x34, 0x12);
    }
    void windowsColours()
    {
        QFETCH(uint, value);
        QFETCH(QColor, colour);
        QCOMPARE(colourFromWindows(value), colour);
        QCOMPARE(colourToWindows(colour), uint32_t(value));
    }

    // Exact and case-sensitive; both languages' words.
    void tripMark_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<uint>("colour");
        QTest::newRow("RUN") << "RUN" << 2u;
        QTest::newRow("ПУСК") << "ПУСК" << 2u;
        QTest::newRow("STOP") << "STOP" << 3u;
        QTest::newRow("СТОП") << "СТОП" << 3u;
        QTest::newRow("lower case") << "run" << 1u;
        QTest::newRow("Пуск") << "Пуск" << 1u;
        QTest::newRow("trailing blank") << "RUN " << 1u;
        QTest::newRow("blank row") << " " << 1u;
        QTest::newRow("empty") << "" << 1u;
        QTest::newRow("Latin C in СТОП") << "CТОП" << 1u;
    }
    void tripMark()
    {
        QFETCH(QString, mark);
        QFETCH(uint, colour);
        QCOMPARE(tripRowColour(mark, 1, 2, 3), uint32_t(colour));
    }

    // The trip grid on screen: RUN and ПУСК rows in the run colour, STOP and СТОП rows in the
    // stop colour, blank rows white; the fault grid ignores the marks. A colour change shows
    // at the next repaint.
    void gridBackgrounds()
    {
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        w->RunColour = 0x0000FF;  // red
        w->StopColour = 0xFF0000; // blue
        const QStringList marks = {"RUN", "STOP", "ПУСК", "СТОП", " ", "Run"};
        for (int i = 0; i < marks.size(); ++i) {
            w->Core.TripTable.setRow(i + 1, {"01.05.2014", "12:14:15", "ПУСК.Вход", marks[i]});
            w->Core.FaultTable.setRow(i + 1, {"01.05.2014", "12:14:15", "НЕИЗ.", marks[i]});
        }
        const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255);
        const QList<QColor> expected = {red, blue, red, blue, white, white};
        QImage trips = w->EventPanelGrid->viewport()->grab().toImage();
        QImage faults = w->ErrorGridPanel->viewport()->grab().toImage();
        for (int i = 0; i < marks.size(); ++i) {
            for (int column : {0, 2})
                QCOMPARE(cellBackground(w->EventPanelGrid, trips, i, column), expected[i]);
            QCOMPARE(cellBackground(w->ErrorGridPanel, faults, i, 0), white);
        }
        w->StopColour = 0x00FF00;
        trips = w->EventPanelGrid->viewport()->grab().toImage();
        QCOMPARE(cellBackground(w->EventPanelGrid, trips, 1, 0), QColor(0, 255, 0));
    }

    // A loaded file's blank lines keep the marks of the rows that stood there, but a blank
    // row is never coloured; the loaded data rows take their own marks.
    void blankRowsOfALoadedFileStayWhite()
    {
        AppFixture f;
        TMainForm* w = f.startShown();
        QVERIFY(w);
        w->RunColour = 0x0000FF;  // red
        w->StopColour = 0xFF0000; // blue
        for (int row = 1; row <= 4; ++row)
            w->Core.TripTable.setRow(
                row, {"01.05.2014", "12:14:15", "ПУСК.Вход", row % 2 ? "RUN" : "STOP"});
        const QString file = f.path(QStringLiteral("blank-lines.csv"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(toUnit(QStringLiteral("02.05.2014;10:00:00;СТОП.Выход\r\n ; ; \r\n;;\r\n")));

        out.close();
        QVERIFY(ReadTableFile(w->Core.TripTable, file));
        QCOMPARE(w->Core.TripTable.rows().at(1)[3], QStringLiteral("STOP")); // kept
        const QImage trips = w->EventPanelGrid->viewport()->grab().toImage();
        const QColor white(255, 255, 255);
        QCOMPARE(cellBackground(w->EventPanelGrid, trips, 0, 0), QColor(0, 0, 255));
        QCOMPARE(cellBackground(w->EventPanelGrid, trips, 1, 0), white);
        QCOMPARE(cellBackground(w->EventPanelGrid, trips, 2, 0), white);
    }

    // Text centred in its cell; a text wider than its cell starts at the left edge.
    void textPlacement()
    {
        QStandardItemModel model(1, 2);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("ПУСК")));
        model.setItem(0, 1,
                      new QStandardItem(QStringLiteral("ПУСК.Газовая защита трансформатора")));
        QTableView view;
        view.setModel(&model);
        const uint32_t white = 16777215;
        PlainCellDelegate delegate(&white);
        view.setItemDelegate(&delegate);
        view.setShowGrid(false);
        view.setFont(timesFont(15, true));
        view.setColumnWidth(0, 120);
        view.setColumnWidth(1, 60);
        view.verticalHeader()->setDefaultSectionSize(30);
        view.resize(300, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage shot = view.viewport()->grab().toImage();
        auto inkColumns = [&](const QRect& r) {
            int first = -1, last = -1;
            for (int x = r.left(); x <= r.right(); ++x)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    if (shot.pixelColor(x, y).lightness() < 128) {
                        if (first < 0)
                            first = x;
                        last = x;
                        break;
                    }
            return std::make_pair(first - r.left(), r.right() - last);
        };
        const auto [left, right] = inkColumns(view.visualRect(model.index(0, 0)));
        QVERIFY2(left > 10 && qAbs(left - right) <= 3,
                 qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        const auto [wideLeft, wideRight] = inkColumns(view.visualRect(model.index(0, 1)));
        QVERIFY2(wideLeft >= 0 && wideLeft <= 2, qPrintable(QString::number(wideLeft)));
        QCOMPARE(wideRight, 0); // clipped at the cell's right edge
    }

    // A long text (a loaded file's line of millions of characters) is drawn as its first
    // MaxDrawnChars characters, never splitting a surrogate pair; on screen the cell looks
    // as with only its beginning, from the left edge and clipped.
    void longTextsDrawTheirBeginning_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("drawn");
        QTest::newRow("at the limit") << QString(MaxDrawnChars, u'W') << int(MaxDrawnChars);
        QTest::newRow("just over") << QString(MaxDrawnChars + 1, u'W') << int(MaxDrawnChars);
        QTest::newRow("ten million") << QString(10'000'000, u'ы') << int(MaxDrawnChars);
        QTest::newRow("a pair across the limit")
            << QString(MaxDrawnChars - 1, u'a') + QString::fromUcs4(U"\U0001D11Eb")
            << int(MaxDrawnChars - 1);
    }
    void longTextsDrawTheirBeginning()
    {
        QFETCH(QString, text);
        QFETCH(int, drawn);
        const QString part = drawnText(text);
        QCOMPARE(part.size(), drawn);
        QVERIFY(text.startsWith(part));

        QStandardItemModel model(2, 1);
        model.setItem(0, 0, new QStandardItem(text));
        model.setItem(1, 0, new QStandardItem(text.left(200)));
        QTableView view;
        view.setModel(&model);
        const uint32_t white = 16777215;
        PlainCellDelegate delegate(&white);
        view.setItemDelegate(&delegate);
        view.setFont(timesFont(15, true));
        view.setColumnWidth(0, 400);
        view.verticalHeader()->setDefaultSectionSize(30);
        view.resize(450, 120);
        const QImage shot = view.viewport()->grab().toImage();
        const QRect whole = view.visualRect(model.index(0, 0));
        const QRect beginning = view.visualRect(model.index(1, 0));
        QCOMPARE(shot.copy(whole), shot.copy(beginning));
    }
};

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
