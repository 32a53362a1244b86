// A long monitoring run against lvu-sim over Modbus TCP on loopback: a few thousand polls
// one millisecond apart while the unit keeps appending trips and faults and now and then gives
// no reply. The unit's logs only grow (a full log keeps its records), so what the polls put in
// the tables must be exactly the first rows a fresh download of the same unit gives: every
// record once, in order.
#include "common/LinkRig.h"

#include "files/Settings.h"

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Timeout = 100; // response timeout: a lost reply costs little
constexpr int Polls = 2000;  // polls of the run
constexpr int Bound = 60000; // the run and each download end well within this

// The rows `got` are, column by column, the first rows of `want`.
void comparePrefix(const std::vector<LogTable::Row>& got, const std::vector<LogTable::Row>& want,
                   size_t columns, const char* table)
{
    QVERIFY2(got.size() <= want.size(),
             qPrintable(u"%1: %2 rows polled, %3 downloaded"_s.arg(QLatin1String(table))
                            .arg(got.size())
                            .arg(want.size())));
    for (size_t r = 0; r < got.size(); ++r)
        for (size_t c = 0; c < columns; ++c)
            QVERIFY2(got[r][c] == want[r][c],
                     qPrintable(u"%1 row %2 column %3: \"%4\", downloaded \"%5\""_s
                                    .arg(QLatin1String(table))
                                    .arg(r + 1)
                                    .arg(c)
                                    .arg(got[r][c], want[r][c])));
}

} // namespace

class TestMonitorSoak : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Settings::setJournal(nullptr); }

    // Download, then monitoring with a 1 ms interval for a few thousand polls while the
    // unit adds a trip every 5 ms and a fault every 23 ms and leaves every 97th request
    // unanswered (the link's second send recovers it). Then a fresh download of the same unit:
    // the polled rows are its first rows, and the polls read far more than the plant held.
    void pollsMatchFreshDownload()
    {
        if (!QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
        QProcess proc;
        const QString where =
            startSim(proc, image(u"plant.json"_s),
                     {u"--add-trip-every"_s, u"5"_s, u"--add-fault-every"_s, u"23"_s,
                      u"--drop-every"_s, u"97"_s, u"--full-log"_s, u"stop"_s});
        QVERIFY(!where.isEmpty());
        {
            Rig r(image(u"plant.json"_s));
            useSim(r, where);
            TagHub::instance().setResponseTimeout(Timeout);
            StepCore& c = *r.core;
            const UnitImage plant = loadImage(image(u"plant.json"_s));
            const int plantTrips = int(plant.trips.size());
            const int plantFaults = int(plant.faults.size());

            // The download hands over to monitoring at its end and polls at once.
            c.PollIntervalMs = 1;
            c.PollingOn = 1;
            QVERIFY(r.connect());
            QVERIFY(r.download(Bound));
            QVERIFY(c.Store.TripCount >= plantTrips);
            QVERIFY(c.Store.FaultCount >= plantFaults);

            // Each poll begins with the trip count, whose notice step 25 handles. The run ends
            // before the trip log is full: a full log that keeps logging this fast is read
            // again at every poll (its own tests play it), and a slow build would spend the
            // run there.
            const auto polls = [&c] { return int(c.steps.count(25)); };
            QVERIFY(runUntil(
                [&] { return polls() >= Polls || c.Store.TripCount >= TripCapacity - 100; },
                Bound));
            c.Poller.cancel();
            QTRY_VERIFY_WITH_TIMEOUT(!c.Poller.commandOut, Bound);
            QVERIFY(!c.MonitoringTimer.isActive());

            const std::vector<LogTable::Row> polledTrips = r.tripRows();
            const std::vector<LogTable::Row> polledFaults = r.faultRows();
            QCOMPARE(int(polledTrips.size()), c.Store.TripCount);
            QCOMPARE(int(polledFaults.size()), c.Store.FaultCount);
            qInfo("%d polls: %d trip rows (plant %d), %d fault rows (plant %d)", polls(),
                  int(polledTrips.size()), plantTrips, int(polledFaults.size()), plantFaults);
            QVERIFY(int(polledTrips.size()) >= plantTrips + 200);
            QVERIFY(int(polledFaults.size()) >= plantFaults + 50);

            // A fresh download, with no poll after it.
            c.PollingOn = 0;
            QVERIFY(r.download(Bound));
            const std::vector<LogTable::Row> freshTrips = r.tripRows();
            const std::vector<LogTable::Row> freshFaults = r.faultRows();
            QCOMPARE(int(freshTrips.size()), c.Store.TripCount);
            QCOMPARE(int(freshFaults.size()), c.Store.FaultCount);

            // The fresh download itself starts with the plant's own records.
            comparePrefix(expectedTrips(plant, 0), freshTrips, 4, "trip");
            comparePrefix(expectedFaults(plant, 0), freshFaults, 3, "fault");
            if (QTest::currentTestFailed())
                return;

            comparePrefix(polledTrips, freshTrips, 4, "trip");
            comparePrefix(polledFaults, freshFaults, 3, "fault"); // the shown columns
        }
        stop(proc);
    }
};

QTEST_GUILESS_MAIN(TestMonitorSoak)
#include "tst_monitorsoak.moc"
