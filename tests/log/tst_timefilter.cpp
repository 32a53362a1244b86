// The time filter's predicate: everything while AllBox is ticked, otherwise records stamped
// from the lower to the upper moment, both included, compared component by component.
#include "log/TimeFilter.h"
#include "unit/LogStore.h"

#include <QDateTime>
#include <QTest>

// Checks TimeFilter's starting values and its Accepts predicate, both through separate components
// and through a record's time bytes.
class TestTimeFilter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialValues()
    {
        // The upper moment is taken when the filter is built, so the test brackets the
        // construction between two clock readings.
        const QDateTime before = QDateTime::currentDateTime();
        const TimeFilter f;
        const QDateTime after = QDateTime::currentDateTime();
        // AllBox starts ticked, and the lower end starts at a fixed moment.
        QVERIFY(f.all);
        QCOMPARE(f.fromDate, QDate(2014, 4, 18));
        QCOMPARE(f.fromTime, QTime(10, 0, 0));
        const QDateTime upper(f.toDate, f.toTime);
        QVERIFY(before <= upper && upper <= after);
    }

    void accepts_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QList<int>>("record"); // day, month, year after 2000, hour, minute, second
        QTest::addColumn<bool>("accepted");

        const QDateTime from(QDate(2014, 4, 18), QTime(10, 0, 0));
        const QDateTime to(QDate(2015, 6, 20), QTime(15, 30, 45));
        // Each case shares the range 18.04.2014 10:00:00 to 20.06.2015 15:30:45 and differs only
        // in the record and in whether AllBox is ticked.
        auto row = [&](const char* name, const QList<int>& r, bool accepted, bool all = false) {
            QTest::newRow(name) << all << from << to << r << accepted;
        };
        row("AllBox ticked accepts outside the range", {1, 1, 0, 0, 0, 0}, true, true);
        // With all set, even a stamp that no calendar allows is accepted.
        row("AllBox ticked accepts an impossible stamp", {99, 200, 255, 250, 250, 250}, true, true);
        row("exactly the lower moment", {18, 4, 14, 10, 0, 0}, true);
        row("exactly the upper moment", {20, 6, 15, 15, 30, 45}, true);
        row("one second before the lower moment", {18, 4, 14, 9, 59, 59}, false);
        row("one second after the upper moment", {20, 6, 15, 15, 30, 46}, false);
        // Components are compared from the year down to the second, so a later day wins over an
        // earlier hour.
        row("01.05.2014 09:00:00: a later date decides before the hour", {1, 5, 14, 9, 0, 0}, true);
        row("a later year decides before an earlier month", {1, 1, 15, 0, 0, 0}, true);
        row("an earlier year rejects whatever follows", {31, 12, 13, 23, 59, 59}, false);
        row("upper date, earlier hour", {20, 6, 15, 14, 59, 59}, true);
        row("upper date, same hour, later minute", {20, 6, 15, 15, 31, 0}, false);
        row("lower date, later hour, earlier minute", {18, 4, 14, 11, 0, 0}, true);
        row("day after the upper date at midnight", {21, 6, 15, 0, 0, 0}, false);
        row("month past the upper one", {1, 7, 15, 0, 0, 0}, false);
        row("year after the upper one", {1, 1, 16, 0, 0, 0}, false);
        // The year byte is added to 2000, so 255 means 2255, past the upper end.
        row("year 2000 + 255", {1, 1, 255, 0, 0, 0}, false);

        // With the ends swapped, no stamp passes, not even one equal to an end.
        QTest::newRow("lower end after the upper end accepts nothing")
            << false << to << from << QList<int>{1, 1, 15, 0, 0, 0} << false;
        QTest::newRow("lower end after the upper end, at the lower end")
            << false << to << from << QList<int>{20, 6, 15, 15, 30, 45} << false;
        // When both ends are the same moment, that moment alone is accepted.
        QTest::newRow("one moment range")
            << false << from << from << QList<int>{18, 4, 14, 10, 0, 0} << true;
    }
    void accepts()
    {
        QFETCH(bool, all);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QList<int>, record);
        QFETCH(bool, accepted);

        TimeFilter f;
        f.all = all;
        f.fromDate = from.date();
        f.fromTime = from.time();
        f.toDate = to.date();
        f.toTime = to.time().addMSecs(999); // only hour, minute and second count
        const int day = record[0], month = record[1], year = record[2];
        const int hour = record[3], minute = record[4], second = record[5];
        QCOMPARE(f.Accepts(second, minute, hour, day, month, year), accepted);
        // The same through the last six bytes of a record.
        TripRecord r;
        const uint8_t time[6] = {uint8_t(second), uint8_t(minute), uint8_t(hour),
                                 uint8_t(day),    uint8_t(month),  uint8_t(year)};
        std::copy(time, time + 6, r.bytes.begin() + 6);
        QCOMPARE(f.Accepts(r.time()), accepted);
    }
};

QTEST_GUILESS_MAIN(TestTimeFilter)
#include "tst_timefilter.moc"
