// The table model of the grids: grid addressing (row 0 the header), growing and cutting,
// whole-table replacement, the current row, and the model contract the views rely on.
#include "log/LogTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

// Each test builds its own LogTable; several attach QAbstractItemModelTester in QtTest mode, which
// checks the model's indexes and signals while the table changes.
class TestLogTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void gridAddressing()
    {
        LogTable t;
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(t.RowCount(), 1); // the header row alone
        t.setHeader({QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Событие")});
        t.setRowCount(3);
        // RowCount counts grid rows including the header, while rowCount counts model rows without
        // it: after setRowCount(3) they are 3 and 2.
        QCOMPARE(t.rowCount(), 2);
        // There are four columns even though the header lists only three names.
        QCOMPARE(t.columnCount(), 4);
        // setCell takes the column first and a grid row, so grid row 2 is model row 1 in the data
        // call below.
        t.setCell(2, 2, QStringLiteral("ПУСК.x"));
        QCOMPARE(t.cell(2, 2), QStringLiteral("ПУСК.x"));
        QCOMPARE(t.data(t.index(1, 2)).toString(), QStringLiteral("ПУСК.x"));
        // Grid row 0 is the header; reading it gives the header names.
        QCOMPARE(t.cell(0, 0), QStringLiteral("Дата"));
        QCOMPARE(t.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Событие"));
        QCOMPARE(t.cell(3, 0), QString()); // a header list shorter than the columns
        t.setCell(3, 0, QStringLiteral("Отладка"));
        QCOMPARE(t.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Отладка"));
        QCOMPARE(t.data(t.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        const Qt::ItemFlags f = t.flags(t.index(0, 0));
        QVERIFY(f.testFlag(Qt::ItemIsEnabled) && f.testFlag(Qt::ItemIsSelectable));
        QVERIFY(!f.testFlag(Qt::ItemIsEditable));
        QVERIFY(!t.setData(t.index(0, 0), QStringLiteral("typed")));
    }

    void outOfRangeIsIgnored_data()
    {
        // The column comes first, as in setCell and cell.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("row past the end") << 0 << 3;
        QTest::newRow("negative row") << 0 << -1;
        QTest::newRow("column 4") << 4 << 1;
        QTest::newRow("negative column") << -1 << 1;
    }
    void outOfRangeIsIgnored()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        LogTable t;
        t.setRowCount(3);
        QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
        t.setCell(column, row, QStringLiteral("x"));
        // setRow is also tried, but only for rows outside 1..RowCount-1; a bad column is tried
        // through setCell alone.
        if (row < 1 || row >= t.RowCount())
            t.setRow(row, {QStringLiteral("x")});
        QCOMPARE(t.cell(column, row), QString());
        QCOMPARE(t.RowCount(), 3);
        // A write out of range neither grows the table nor emits dataChanged.
        QCOMPARE(changed.count(), 0);
    }

    void growAndCut()
    {
        LogTable t;
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&t, &QAbstractItemModel::rowsRemoved);
        t.setRowCount(5);
        QCOMPARE(t.RowCount(), 5);
        // Growing from 1 to 5 grid rows inserts all four rows in a single signal.
        QCOMPARE(inserted.count(), 1);
        for (int c = 0; c < 4; ++c) {
            QVERIFY(t.cell(c, 4).isEmpty()); // new cells are "", not blank
            t.setCell(c, 1, QStringLiteral("keep"));
        }
        t.setRowCount(2);
        QCOMPARE(t.RowCount(), 2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(t.cell(3, 1), QStringLiteral("keep"));
        t.setRowCount(4);
        QCOMPARE(t.cell(0, 3), QString()); // a cut row comes back empty
        t.setRowCount(0);                  // never below the header row
        QCOMPARE(t.RowCount(), 1);
        // rows() holds the data rows only, so it is empty when just the header is left.
        QCOMPARE(t.rows().size(), size_t(0));
    }

    void fillRowsBlanksTheTail()
    {
        LogTable t;
        t.setRowCount(5);
        t.setCell(0, 1, QStringLiteral("data"));
        QSignalSpy changed(&t, &QAbstractItemModel::dataChanged);
        // Every grid row from 2 to the last gets the text in all four columns, with one
        // dataChanged; row 1 keeps its data.
        t.fillRows(2, QStringLiteral(" "));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(t.cell(0, 1), QStringLiteral("data"));
        for (int r = 2; r < 5; ++r)
            for (int c = 0; c < 4; ++c)
                QCOMPARE(t.cell(c, r), QStringLiteral(" "));
        // A start equal to RowCount fills nothing and emits no signal.
        t.fillRows(5, QStringLiteral("x")); // nothing after the last row
        QCOMPARE(changed.count(), 1);
    }

    void setRowsReplacesAll()
    {
        LogTable t;
        QAbstractItemModelTester tester(&t, QAbstractItemModelTester::FailureReportingMode::QtTest);
        t.setRowCount(40);
        QSignalSpy reset(&t, &QAbstractItemModel::modelReset);
        // Three empty data rows; rows[2][2] lands at grid row 3, column 2.
        std::vector<LogTable::Row> rows(3);
        rows[2][2] = QStringLiteral("last");
        t.setRows(std::move(rows));
        // setRows resets the model once, and RowCount becomes the number of rows plus the header.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(t.RowCount(), 4);
        QCOMPARE(t.cell(2, 3), QStringLiteral("last"));
        t.setRows({});
        QCOMPARE(t.RowCount(), 1);
    }

    void currentRow()
    {
        LogTable t;
        // The current row starts at 1, the first data row.
        QCOMPARE(t.currentRow(), 1);
        QSignalSpy spy(&t, &LogTable::currentRowChanged);
        t.setCurrentRow(7);
        t.setCurrentRow(7); // the views scroll to it again
        QCOMPARE(t.currentRow(), 7);
        // Each set emits currentRowChanged, even when the row is the same.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toInt(), 7);
    }
};

QTEST_GUILESS_MAIN(TestLogTable)
#include "tst_logtable.moc"
