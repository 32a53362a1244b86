// Monitoring a unit whose logs are full (1600 trips, 520 faults) and keep logging: a unit that
// drops its oldest records (the records move down one index, the new one is the last) and a
// unit that keeps its records and drops the new ones, through the DEMO unit and through
// lvu-sim started again on its port. Every record the unit still holds is read once and
// appended in order; nothing is appended twice or from a unit that keeps its records; the
// status bar says when records were logged that could not be read.
#include "common/LinkRig.h"

#include "files/Settings.h"
#include "link/RecordSink.h"

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000; // no tick comes by itself: polls are started by hand
constexpr int Bound = 30000; // no outcome takes this long unless something hangs

struct SinkSpy : RecordSink {
    int records = 0;
    void configurationRead(const LogStore&, int) override {}
    void recordRead(const LogStore&, int, int, bool) override { ++records; }
    void recordsDue() override {}
};

// The plant's configuration with full logs, every record different from the others.
UnitImage fullPlant(uint32_t tripsSinceReset, uint32_t faultsSinceReset)
{
    UnitImage img = plantWithRecords(TripCapacity, FaultCapacity);
    img.tripsSinceReset = tripsSinceReset;
    img.faultsSinceReset = faultsSinceReset;
    return img;
}

// Record i the unit logs after the download: unlike any the plant held (another day).
ImageTrip laterTrip(int i)
{
    ImageTrip t = newTrip(i % 60);
    t.minute = (i / 60) % 60;
    t.hour = 13 + i / 3600;
    t.day = 9;
    return t;
}
ImageFault laterFault(int i)
{
    ImageFault f = newFault(i % 60);
    f.minute = (i / 60) % 60;
    f.day = 9;
    return f;
}

// A rig on the DEMO unit serving an image, downloaded, polled by hand.
struct FullRig : Rig {
    SinkSpy sink;
    explicit FullRig(const QString& path, int language = 0) : Rig(path, language)
    {
        core->PollIntervalMs = Idle;
        core->recordSink = &sink;
    }
    // One poll from step 24, until it has re-armed; the steps of its notices.
    QList<int> poll()
    {
        StepCore& c = *core;
        c.clearSteps();
        c.MonitoringTimer.stop();
        pollNow(c);
        if (!runUntil([&c] { return c.MonitoringTimer.isActive() && !c.Poller.commandOut; }, Bound))
            return {-1};
        return c.steps;
    }
};

QString notReadText(int language, int trips, int faults)
{
    const StatusTextTable& t = statusTextsFor(language);
    QStringList told;
    if (trips > 0)
        told << t[TripsNotReadText] + QString::number(trips);
    if (faults > 0)
        told << t[FaultsNotReadText] + QString::number(faults);
    return told.isEmpty() ? t[16] : told.join(u"; "_s);
}

} // namespace

class TestFullLog : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void init() { Settings::setJournal(nullptr); }

    // Full logs that log k trips and j faults between two polls.
    void logsBetweenPolls_data()
    {
        QTest::addColumn<bool>("keeps");       // the unit keeps its records, drops new ones
        QTest::addColumn<int>("trips");        // logged between the polls
        QTest::addColumn<int>("faults");       //
        QTest::addColumn<int>("sinceReset");   // the trips since reset of the image
        QTest::addColumn<int>("notReadTrips"); // told in the status bar
        QTest::addColumn<int>("notReadFaults");
        QTest::addColumn<int>("language");
        QTest::newRow("drops oldest: 3 trips") << false << 3 << 0 << 100 << 0 << 0 << 0;
        QTest::newRow("drops oldest: 3 trips, 2 faults") << false << 3 << 2 << 100 << 0 << 0 << 1;
        QTest::newRow("drops oldest: a whole log of trips")
            << false << TripCapacity << 0 << 100 << 0 << 0 << 0;
        QTest::newRow("drops oldest: more than it holds")
            << false << TripCapacity + 100 << FaultCapacity + 7 << 100 << 100 << 7 << 0;
        QTest::newRow("keeps its records: 3 trips, 2 faults")
            << true << 3 << 2 << 100 << 3 << 2 << 0;
        QTest::newRow("keeps its records, English") << true << 1 << 0 << 100 << 1 << 0 << 1;
        // The since-reset count stops at 65535: how many were logged is not known; the last
        // record tells whether anything is new.
        QTest::newRow("drops oldest: since-reset reaches 65535")
            << false << 5 << 0 << 65533 << 0 << 0 << 0;
        QTest::newRow("drops oldest: since-reset stands at 65535")
            << false << 5 << 2 << 65535 << 0 << 0 << 0;
        QTest::newRow("keeps its records: since-reset stands at 65535")
            << true << 5 << 0 << 65535 << 0 << 0 << 0;
    }
    void logsBetweenPolls()
    {
        QFETCH(bool, keeps);
        QFETCH(int, trips);
        QFETCH(int, faults);
        QFETCH(int, sinceReset);
        QFETCH(int, notReadTrips);
        QFETCH(int, notReadFaults);
        QFETCH(int, language);
        const UnitImage full = fullPlant(uint32_t(sinceReset), 50);
        FullRig r(writeImage(dir, full, u"full.json"_s), language);
        StepCore& c = *r.core;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        QCOMPARE(c.Store.TripCount, TripCapacity);
        QCOMPARE(c.Store.FaultCount, FaultCapacity);
        // Nothing logged: the since-reset counts (and at 65535 the last trip) say so.
        QList<int> quiet = {25, 33, 27, 33};
        if (sinceReset == 65535)
            quiet = {25, 33, 20, 27, 33};
        QCOMPARE(r.poll(), quiet);
        const int handed = r.sink.records;
        const auto downloadedTrips = r.tripRows();
        const auto downloadedFaults = r.faultRows();

        r.unit()->setFullLog(keeps ? SimUnit::FullLog::Stop : SimUnit::FullLog::Shift);
        UnitImage history = full; // every record the unit ever held, in order
        for (int i = 0; i < trips; ++i) {
            r.unit()->addTrip(laterTrip(i));
            history.trips << laterTrip(i);
        }
        for (int i = 0; i < faults; ++i) {
            r.unit()->addFault(laterFault(i));
            history.faults << laterFault(i);
        }
        QVERIFY(!r.poll().contains(-1));
        QCOMPARE(c.Store.TripCount, TripCapacity);
        QCOMPARE(c.Store.FaultCount, FaultCapacity);
        if (keeps) {
            compareRows(r.tripRows(), downloadedTrips, 4, "trips");
            compareRows(r.faultRows(), downloadedFaults, 3, "faults");
            QCOMPARE(r.sink.records, handed);
        } else {
            // The rows: the download's, then what the unit still held of what it logged.
            UnitImage shown = history;
            shown.trips.remove(TripCapacity, std::max(0, trips - TripCapacity));
            shown.faults.remove(FaultCapacity, std::max(0, faults - FaultCapacity));
            compareRows(r.tripRows(), expectedTrips(shown, language), 4, "trips");
            compareRows(r.faultRows(), expectedFaults(shown, language), 3, "faults");
            QCOMPARE(r.sink.records,
                     handed + std::min(trips, TripCapacity) + std::min(faults, FaultCapacity));
        }
        if (QTest::currentTestFailed())
            return;
        // The store holds what the unit holds: a rebuild of the tables shows the unit's logs.
        c.Tables.RefillTrips();
        c.Tables.RefillFaults();
        compareRows(r.tripRows(), expectedTrips(r.unit()->image(), language), 4, "unit's trips");
        compareRows(r.faultRows(), expectedFaults(r.unit()->image(), language), 3, "unit's faults");
        QCOMPARE(r.view.panel(), notReadText(language, notReadTrips, notReadFaults));
        const StatusTextTable& t = statusTextsFor(language);
        QCOMPARE(r.view.summaries[0],
                 t[8] + QString::number(TripCapacity) + t[7] + t[12] +
                     QString::number(r.unit()->holdingRegister(UnitMap::TripsSinceReset)) + u"."_s);
        if (QTest::currentTestFailed())
            return;

        // Nothing more: nothing read twice, the notice stays until the unit is lost.
        const int now = r.sink.records;
        QVERIFY(!r.poll().contains(LinkSteps::FullCountRead));
        QCOMPARE(r.sink.records, now);
        QCOMPARE(r.view.panel(), notReadText(language, notReadTrips, notReadFaults));
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + 1;
        r.unit()->setFaultPlan(plan);
        QCOMPARE(r.poll(), (QList<int>{25}));
        QCOMPARE(r.view.panel(), t[17]);
    }

    // A log that fills up between two polls: the poll finds it at the capacity with fewer
    // records held. Dropping its oldest, the unit's last records are all new; keeping its
    // records, only those up to the capacity are.
    void fillsBetweenPolls_data()
    {
        QTest::addColumn<bool>("keeps");
        QTest::addColumn<int>("held");   // trips the download read
        QTest::addColumn<int>("logged"); // trips logged before the poll
        QTest::newRow("drops oldest: 1590 held, 30 logged") << false << 1590 << 30;
        QTest::newRow("drops oldest: 10 held, 1700 logged") << false << 10 << 1700;
        QTest::newRow("keeps its records: 1590 held, 30 logged") << true << 1590 << 30;
        QTest::newRow("keeps its records: 1599 held, 1 logged") << true << 1599 << 1;
    }
    void fillsBetweenPolls()
    {
        QFETCH(bool, keeps);
        QFETCH(int, held);
        QFETCH(int, logged);
        UnitImage img = plantWithRecords(held, 3);
        img.tripsSinceReset = 500;
        FullRig r(writeImage(dir, img, u"filling.json"_s));
        StepCore& c = *r.core;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        r.unit()->setFullLog(keeps ? SimUnit::FullLog::Stop : SimUnit::FullLog::Shift);
        for (int i = 0; i < logged; ++i)
            r.unit()->addTrip(laterTrip(i));
        QVERIFY(!r.poll().contains(-1));
        const int kept = keeps ? TripCapacity - held : std::min(logged, TripCapacity);
        const int missed = logged - kept;
        UnitImage shown = img; // the download's rows, then the new records read
        for (int i = keeps ? 0 : logged - kept; i < (keeps ? kept : logged); ++i)
            shown.trips << laterTrip(i);
        compareRows(r.tripRows(), expectedTrips(shown, 0), 4, "trips");
        QCOMPARE(c.Store.TripCount, TripCapacity);
        QCOMPARE(r.view.panel(), notReadText(0, missed, 0));
        c.Tables.RefillTrips();
        compareRows(r.tripRows(), expectedTrips(r.unit()->image(), 0), 4, "unit's trips");
        QCOMPARE(r.poll(), (QList<int>{25, 33, 27}));
    }

    // Records logged while the polls run, a trip every 3 ms and a fault every 7 ms, with a
    // poll every millisecond; then quiet, and polls until nothing is new. Dropping its oldest
    // records, every record the unit logged is shown once, in order, and the store holds the
    // unit's logs; keeping them, nothing is appended and the status bar counts them all.
    void logsWhilePolled_data()
    {
        QTest::addColumn<bool>("keeps");
        QTest::newRow("drops oldest") << false;
        QTest::newRow("keeps its records") << true;
    }
    void logsWhilePolled()
    {
        QFETCH(bool, keeps);
        const UnitImage full = fullPlant(100, 50);
        FullRig r(writeImage(dir, full, u"full.json"_s));
        StepCore& c = *r.core;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        r.unit()->setFullLog(keeps ? SimUnit::FullLog::Stop : SimUnit::FullLog::Shift);
        UnitImage history = full;
        int trips = 0, faults = 0;
        QTimer tripTimer, faultTimer;
        QObject::connect(&tripTimer, &QTimer::timeout, [&] {
            r.unit()->addTrip(laterTrip(trips));
            history.trips << laterTrip(trips++);
        });
        QObject::connect(&faultTimer, &QTimer::timeout, [&] {
            r.unit()->addFault(laterFault(faults));
            history.faults << laterFault(faults++);
        });
        c.PollIntervalMs = 1;
        tripTimer.start(3);
        faultTimer.start(7);
        pollNow(c); // and on with the timer
        QVERIFY(runUntil([&] { return trips >= 400; }, Bound));
        tripTimer.stop();
        faultTimer.stop();
        c.PollIntervalMs = Idle;
        QVERIFY(
            runUntil([&c] { return c.MonitoringTimer.isActive() && !c.Poller.commandOut; }, Bound));
        QVERIFY(!r.poll().contains(-1)); // what came during the last poll
        QVERIFY(!r.poll().contains(LinkSteps::FullCountRead));
        if (keeps) {
            compareRows(r.tripRows(), expectedTrips(full, 0), 4, "trips");
            compareRows(r.faultRows(), expectedFaults(full, 0), 3, "faults");
            QCOMPARE(r.view.panel(), notReadText(0, trips, faults));
        } else {
            compareRows(r.tripRows(), expectedTrips(history, 0), 4, "trips");
            compareRows(r.faultRows(), expectedFaults(history, 0), 3, "faults");
            QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
            c.Tables.RefillTrips();
            c.Tables.RefillFaults();
            compareRows(r.tripRows(), expectedTrips(r.unit()->image(), 0), 4, "unit's trips");
            compareRows(r.faultRows(), expectedFaults(r.unit()->image(), 0), 3, "unit's faults");
        }
    }

    // Over Modbus TCP: lvu-sim serving full logs goes away and comes back on its port with
    // records logged meanwhile, as a unit dropping its oldest records holds them, or as one
    // keeping its records (the same records, the since-reset counts grown). The poll opens
    // the port again, finds the unit the one downloaded, and reads what is new.
    void restartedSim_data()
    {
        QTest::addColumn<bool>("keeps");
        QTest::addColumn<int>("logged");
        QTest::newRow("drops oldest, 25 logged") << false << 25;
        QTest::newRow("drops oldest, 2000 logged") << false << 2000;
        QTest::newRow("keeps its records, 25 logged") << true << 25;
    }
    void restartedSim()
    {
        QFETCH(bool, keeps);
        QFETCH(int, logged);
        if (!QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
        const UnitImage full = fullPlant(100, 50);
        QProcess sim;
        const QString where = startSim(sim, writeImage(dir, full, u"full.json"_s));
        QVERIFY(!where.isEmpty());
        FullRig r(image(u"plant.json"_s));
        useSim(r, where);
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        QCOMPARE(r.poll(), (QList<int>{25, 33, 27, 33}));

        UnitImage later = full;
        UnitImage history = full;
        for (int i = 0; i < logged; ++i) {
            history.trips << laterTrip(i);
            if (!keeps) {
                later.trips.removeFirst();
                later.trips << laterTrip(i);
            }
        }
        later.tripsSinceReset += uint32_t(logged);
        stop(sim);
        QCOMPARE(startSim(sim, writeImage(dir, later, u"later.json"_s),
                          {u"--tcp"_s, where, u"--full-log"_s, keeps ? u"stop"_s : u"shift"_s}),
                 where);
        // A poll may first find the port closed; the next opens it, checks the unit, reads.
        for (int round = 0; round < 3 && r.core->Store.TripsSinceReset != later.tripsSinceReset;
             ++round)
            QVERIFY(!r.poll().contains(-1));
        QVERIFY(!r.core->Poller.otherUnit());
        if (keeps) {
            compareRows(r.tripRows(), expectedTrips(full, 0), 4, "trips");
            QCOMPARE(r.view.panel(), notReadText(0, logged, 0));
        } else {
            const int kept = std::min(logged, TripCapacity);
            UnitImage shown = full;
            for (int i = logged - kept; i < logged; ++i)
                shown.trips << laterTrip(i);
            compareRows(r.tripRows(), expectedTrips(shown, 0), 4, "trips");
            QCOMPARE(r.view.panel(), notReadText(0, logged - kept, 0));
        }
        r.core->Tables.RefillTrips();
        compareRows(r.tripRows(), expectedTrips(later, 0), 4, "unit's trips");
        QCOMPARE(r.poll(), (QList<int>{25, 33, 27, 33}));
        stop(sim);
    }
};

QTEST_GUILESS_MAIN(TestFullLog)
#include "tst_fulllog.moc"
