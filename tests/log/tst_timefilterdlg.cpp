// The time filter dialog: its controls are the filter, OK refills the table named by Target,
// Cancel keeps what was changed, the pickers follow the show-everything box.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "formkit/Prompts.h"
#include "log/TSetTimeFilter.h"
#include "taghub/TagHub.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace
{

// Writes one timestamp into six bytes at the slots named by Second, Minute, Hour, Day, Month and
// Year. The year is stored as an offset from 2000, so 2014 becomes 14 and only 2000 to 2255 fit in
// the byte.
void stamp(uint8_t* time, int day, int month, int year, int hour, int minute, int second)
{
    time[Second] = uint8_t(second);
    time[Minute] = uint8_t(minute);
    time[Hour] = uint8_t(hour);
    time[Day] = uint8_t(day);
    time[Month] = uint8_t(month);
    time[Year] = uint8_t(year - 2000);
}

// True only when every field of the filter equals its control: AllBox gives all, pickers 3 and 4
// give the lower time and date, and pickers 2 and 1 give the upper time and date.
bool filterMatchesControls(const TSetTimeFilter& d, const TimeFilter& f)
{
    return f.all == d.AllBox->isChecked() && f.fromTime == d.DateTimePicker3->time() &&
           f.fromDate == d.DateTimePicker4->date() && f.toTime == d.DateTimePicker2->time() &&
           f.toDate == d.DateTimePicker1->date();
}

} // namespace

// init and cleanup build and destroy the windows around each test, so every test starts with a
// fresh dialog and the filter's starting values.
class TestTimeFilterDlg : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Three trips and one fault of block 3: 01.05.2014 09:00:00, 18.04.2014 09:59:59 and
    // exactly the initial lower end 18.04.2014 10:00:00.
    static void holdRecords()
    {
        LogStore& s = MainForm->Core.Store;
        s.Blocks[0].Number = 3;
        s.Blocks[0].Type = 1;
        s.Blocks[0].Name = "Block";
        // Maps block number 3 to slot 0, so the records below, whose byte 0 is 3, resolve to this
        // block.
        s.BlockIndex[3] = 0;
        // Each row is day, month, year, hour, minute, second, in the order stamp takes them.
        const int stamps[3][6] = {
            {1, 5, 2014, 9, 0, 0}, {18, 4, 2014, 9, 59, 59}, {18, 4, 2014, 10, 0, 0}};
        for (int i = 0; i < 3; ++i) {
            TripRecord& t = s.Trips[size_t(i)];
            t.bytes[0] = 3;
            t.bytes[3] = 1;
            const int* v = stamps[i];
            // A trip record's timestamp starts at byte 6, and a fault record's starts at byte 12
            // (below).
            stamp(t.bytes.data() + 6, v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        s.TripCount = 3;
        FaultRecord& f = s.Faults[0];
        f.bytes[0] = 3;
        stamp(f.bytes.data() + 12, 1, 5, 2014, 9, 0, 0);
        s.FaultCount = 1;
        // Both tables get an "x" mark, so a test can tell a table that was refilled from one that
        // was left alone.
        for (LogTable* t : {&MainForm->Core.TripTable, &MainForm->Core.FaultTable}) {
            t->setRowCount(2);
            t->setRow(1, {u"x"_s, u"x"_s, u"x"_s, u"x"_s});
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        TagHub::instance().setConfigPath(m_dir.filePath(u"tavin.xml"_s));
        // A no-op error prompt, so no prompt is shown while the tests run.
        Prompts::error = [](QWidget*, const QString&, const QString&) {};
    }
    void init()
    {
        createWindows();
        QVERIFY(SetTimeFilter);
    }
    void cleanup() { destroyWindows(); }

    void designAndInitialValues()
    {
        TSetTimeFilter& d = *SetTimeFilter;
        QCOMPARE(d.size(), QSize(313, 214));
        QCOMPARE(d.AllBox->text(), u"    Выводить всё"_s);
        QCOMPARE(d.Label1->text(), u"C"_s); // the Latin capital C
        QCOMPARE(d.Label2->text(), u"по"_s);
        QCOMPARE(d.OKBtn->text(), u"OK"_s);
        QCOMPARE(d.CancelBtn->text(), u"Cancel"_s);
        // With no close button and no system menu, the dialog is left only through OK or Cancel.
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(d.windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(d.DateTimePicker4->calendarPopup() && d.DateTimePicker1->calendarPopup());
        QVERIFY(d.AllBox->isChecked());
        QCOMPARE(d.DateTimePicker3->time(), QTime(10, 0, 0));
        QCOMPARE(d.DateTimePicker4->date(), QDate(2014, 4, 18));
        // The upper date starts near today. Comparing with yesterday leaves room for the date
        // changing during the run.
        QVERIFY(d.DateTimePicker1->date() >= QDate::currentDate().addDays(-1));
        QVERIFY(filterMatchesControls(d, MainForm->Core.Filter));
        // The texts do not follow the language.
        MainForm->Core.LanguageFlag = 1;
        // Showing the form again with LanguageFlag set to 1 still gives the same text.
        d.FormShow();
        QCOMPARE(d.AllBox->text(), u"    Выводить всё"_s);
    }

    void pickersFollowAllBox()
    {
        TSetTimeFilter& d = *SetTimeFilter;
        const QList<QWidget*> pickers{d.DateTimePicker1, d.DateTimePicker2, d.DateTimePicker3,
                                      d.DateTimePicker4};
        for (QWidget* p : pickers)
            QVERIFY(!p->isEnabled());
        // Clicking rather than calling setChecked goes through the box's signals. The filter's all
        // flag follows at once, without OK.
        d.AllBox->click();
        for (QWidget* p : pickers)
            QVERIFY(p->isEnabled());
        QCOMPARE(MainForm->Core.Filter.all, false);
        d.AllBox->click();
        for (QWidget* p : pickers)
            QVERIFY(!p->isEnabled());
        QCOMPARE(MainForm->Core.Filter.all, true);
    }

    void okRefillsNamedTable_data()
    {
        QTest::addColumn<int>("target");
        QTest::newRow("trips") << 0;
        QTest::newRow("faults") << 1;
    }
    void okRefillsNamedTable()
    {
        QFETCH(int, target);
        holdRecords();
        TSetTimeFilter& d = *SetTimeFilter;
        d.Target = target;
        // With the box cleared, the pickers bound the records. The lower end stays at its starting
        // value, 18.04.2014 10:00:00.
        d.AllBox->setChecked(false);
        // An upper date of 2030 puts every 2014 record below the upper end, so only the lower end
        // sorts them.
        d.DateTimePicker1->setDate(QDate(2030, 1, 1));
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.OKBtn->click();
        QCOMPARE(accepted.count(), 1);

        // Target 1 names the fault table and 0 the trip table; the other table must keep its mark.
        LogTable& refilled = target == 1 ? MainForm->Core.FaultTable : MainForm->Core.TripTable;
        LogTable& kept = target == 1 ? MainForm->Core.TripTable : MainForm->Core.FaultTable;
        QCOMPARE(kept.cell(0, 1), u"x"_s);
        if (target == 0) {
            // 18.04.2014 09:59:59 lies before the lower end; its exact moment is shown.
            QCOMPARE(refilled.cell(0, 1) + u' ' + refilled.cell(1, 1), u"01.05.2014 09:00:00"_s);
            QCOMPARE(refilled.cell(0, 2) + u' ' + refilled.cell(1, 2), u"18.04.2014 10:00:00"_s);
            // Of the three trips only two pass, so the third column stays blank.
            QVERIFY(refilled.cell(1, 3).trimmed().isEmpty());
        } else {
            // The one fault, 01.05.2014, lies inside the range.
            QCOMPARE(refilled.cell(0, 1), u"01.05.2014"_s);
        }
    }

    void cancelKeepsControls()
    {
        holdRecords();
        TSetTimeFilter& d = *SetTimeFilter;
        d.AllBox->setChecked(false);
        d.DateTimePicker4->setDate(QDate(2015, 1, 2));
        d.DateTimePicker3->setTime(QTime(8, 30, 0));
        QSignalSpy rejected(&d, &QDialog::rejected);
        d.CancelBtn->click();
        QCOMPARE(rejected.count(), 1);
        // No refill, but the controls (and so the filter) keep the changes.
        QCOMPARE(MainForm->Core.TripTable.cell(0, 1), u"x"_s);
        // Showing the dialog again shows the values changed before Cancel, with the pickers
        // enabled.
        d.FormShow();
        QVERIFY(!d.AllBox->isChecked());
        QVERIFY(d.DateTimePicker4->isEnabled());
        QCOMPARE(d.DateTimePicker4->date(), QDate(2015, 1, 2));
        QVERIFY(filterMatchesControls(d, MainForm->Core.Filter));
        // The moment 01.05.2014 09:00:00 now falls before the new lower end, 02.01.2015 08:30:00.
        QVERIFY(!MainForm->Core.Filter.Accepts(0, 0, 9, 1, 5, 14)); // before 02.01.2015
    }
};

QTEST_MAIN(TestTimeFilterDlg)
#include "tst_timefilterdlg.moc"
