// Monitoring through the built-in DEMO unit: the cost of a poll, new records appended to the
// tables, the step a failed poll resumes at, no row twice after a failure in the middle of a
// log, the monitoring dialog's four choices and their settings, Cancel, and a connect asked
// for while a poll talks to the unit.
#include "common/LinkRig.h"

#include "files/Settings.h"
#include "link/LinkNotices.h"

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000; // no tick comes during a test: polls are started by hand

// A downloaded plant with monitoring off; polls are then started by hand.
struct PollRig : Rig {
    explicit PollRig(int language = 0, const QString& file = image(u"plant.json"_s))
        : Rig(file, language)
    {
        core->PollIntervalMs = Idle;
    }
    bool ready() { return connect() && download(); }

    // One poll from step `from`, until it has re-armed; the steps of its notices.
    QList<int> poll(int from = 24)
    {
        core->steps.clear();
        core->Link.LinkStep = from;
        core->Poller.MonitoringTimerTimer();
        if (!QTest::qWaitFor([this] { return core->MonitoringTimer.isActive(); }, 10000))
            return {-1}; // never re-armed
        return core->steps;
    }
    void addTrips(int n)
    {
        for (int i = 0; i < n; ++i)
            unit()->addTrip(newTrip(i));
        for (int i = 0; i < n; ++i)
            want.trips << newTrip(i);
    }
    UnitImage want = loadImage(image(u"plant.json"_s)); // what the tables should show
};

} // namespace

class TestMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Settings::setJournal(nullptr); }

    // Neither count grew: two commands, "ЛВУ подключен", re-armed with 24 one interval on.
    void pollWithoutGrowth()
    {
        PollRig r;
        QVERIFY(r.ready());
        const int before = r.unit()->requestCount();
        QCOMPARE(r.poll(), (QList<int>{25, 27}));
        QCOMPARE(r.unit()->requestCount() - before, 2);
        QCOMPARE(r.view.panel(), u"ЛВУ подключен"_s);
        QCOMPARE(r.core->Link.LinkStep, 24);
        QCOMPARE(r.core->MonitoringTimer.interval(), Idle);
        QCOMPARE(r.core->Link.DownloadMode, uint8_t(0));
    }

    // Three new trips: three record reads, rows appended as in a download, then the trips since
    // reset and the rebuilt summary, then the fault count.
    void threeNewTrips_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Russian") << 0;
        QTest::newRow("English") << 1;
    }
    void threeNewTrips()
    {
        QFETCH(int, language);
        PollRig r(language);
        QVERIFY(r.ready());
        const int held = r.core->Store.TripCount;
        r.addTrips(3);
        QCOMPARE(r.poll(), (QList<int>{25, 20, 20, 20, 23, 27}));
        QCOMPARE(r.core->Store.TripCount, held + 3);
        compareRows(r.tripRows(), expectedTrips(r.want, language));
        if (QTest::currentTestFailed())
            return;
        const StatusTextTable& t = statusTextsFor(language);
        QCOMPARE(r.view.summaries[0], t[8] + QString::number(held + 3) + t[7] + t[12] +
                                          QString::number(r.want.tripsSinceReset + 3) + u"."_s);
        QCOMPARE(r.core->TripTable.RowCount(), std::max(35, held + 4 + 2)); // next row + 2
    }

    // A new fault: read, decoded without the time filter, summary rebuilt.
    void newFaultBypassesFilter()
    {
        PollRig r;
        QVERIFY(r.ready());
        r.core->Filter.all = false; // a filter that passes nothing from July 2014
        r.core->Filter.toDate = QDate(2014, 1, 1);
        const int held = r.core->Store.FaultCount;
        r.unit()->addFault(newFault(7));
        QCOMPARE(r.poll(), (QList<int>{25, 27, 20, 22}));
        QCOMPARE(r.core->Store.FaultCount, held + 1);
        const auto rows = r.faultRows();
        QCOMPARE(rows.back()[2], u"УТЕРЯНА СВЯЗЬ С Ввод 10 кВ №1"_s);
        QCOMPARE(rows.back()[0], u"02.07.2014"_s);
        QCOMPARE(
            r.view.summaries[1],
            u"Считано %1  записей неисправностей, после последнего сброса  %2."_s.arg(held + 1).arg(
                r.want.faultsSinceReset + 1));
    }

    // A failed answer: "unit lost" and the step the next tick resumes at.
    void failureAtEachStep_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("nth");    // request of the poll that fails
        QTest::addColumn<int>("resume"); // LinkStep of the next tick
        // The poll: trip count (25), trip record (20), trips since reset (23), fault count (27),
        // fault record (20), faults since reset (22).
        const char* names[] = {"",
                               "trip count",
                               "trip record",
                               "trips since reset",
                               "fault count",
                               "fault record",
                               "faults since reset"};
        const int resume[] = {0, 24, 26, 24, 26, 26, 24};
        for (int language : {0, 1})
            for (int n = 1; n <= 6; ++n)
                QTest::addRow("%s, %s", names[n], language ? "English" : "Russian")
                    << language << n << resume[n];
    }
    void failureAtEachStep()
    {
        QFETCH(int, language);
        QFETCH(int, nth);
        QFETCH(int, resume);
        PollRig r(language);
        QVERIFY(r.ready());
        r.addTrips(1);
        r.unit()->addFault(newFault(3));
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + nth;
        r.unit()->setFaultPlan(plan);
        QCOMPARE(r.poll().size(), nth); // the poll ends at the failure
        QCOMPARE(r.view.panel(), language ? u"Disconnected"_s : u"Обрыв связи"_s);
        QCOMPARE(r.core->Link.LinkStep, resume);
        QVERIFY(r.core->MonitoringTimer.isActive());
    }

    // A poll that fails in the middle of the trip log, then good polls: every record exactly
    // once, the count and the summary right.
    void failureMidLogThenGoodPoll()
    {
        PollRig r;
        QVERIFY(r.ready());
        const int held = r.core->Store.TripCount;
        r.addTrips(3);
        TagHub::instance().setReadAhead(false); // one request a record
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + 3; // trip count, record 0, record 1 fails
        r.unit()->setFaultPlan(plan);
        QCOMPARE(r.poll(), (QList<int>{25, 20, 20}));
        QCOMPARE(r.core->Store.TripCount, held + 1);
        QCOMPARE(r.core->Link.LinkStep, 26);
        r.unit()->setFaultPlan(FaultPlan{});
        QCOMPARE(r.poll(26), (QList<int>{27}));
        QCOMPARE(r.poll(24), (QList<int>{25, 20, 20, 23, 27}));
        compareRows(r.tripRows(), expectedTrips(r.want, 0));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.core->Store.TripCount, held + 3);
        QCOMPARE(
            r.view.summaries[0],
            u"Считано %1  записей срабатываний, после последнего сброса  %2."_s.arg(held + 3).arg(
                r.want.tripsSinceReset + 3));
    }

    // The unit's log cleared between two polls: its count falls below the count read. The
    // status bar says so (until the unit is lost), the rows shown stay, and the records from
    // the new start follow them, each once; a rebuild of the tables gives the same rows.
    void logCleared_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("clearTrips");
        QTest::addColumn<bool>("clearFaults");
        QTest::addColumn<int>("newTrips"); // added after the clear, before the first poll
        QTest::addColumn<int>("newFaults");
        QTest::addColumn<QList<int>>("steps"); // of the poll that finds the clear
        QTest::addColumn<int>("notice");
        for (int language : {0, 1}) {
            const char* lang = language ? "English" : "Russian";
            QTest::addRow("trips, three new, %s", lang)
                << language << true << false << 3 << 0 << QList<int>{25, 20, 20, 20, 23, 27}
                << int(TripLogCleared);
            QTest::addRow("trips, none yet, %s", lang)
                << language << true << false << 0 << 0 << QList<int>{25, 27} << int(TripLogCleared);
            QTest::addRow("faults, two new, %s", lang)
                << language << false << true << 0 << 2 << QList<int>{25, 27, 20, 20, 22}
                << int(FaultLogCleared);
            QTest::addRow("both, one new each, %s", lang)
                << language << true << true << 1 << 1 << QList<int>{25, 20, 23, 27, 20, 22}
                << int(BothLogsCleared);
        }
    }
    void logCleared()
    {
        QFETCH(int, language);
        QFETCH(bool, clearTrips);
        QFETCH(bool, clearFaults);
        QFETCH(int, newTrips);
        QFETCH(int, newFaults);
        QFETCH(QList<int>, steps);
        QFETCH(int, notice);
        PollRig r(language);
        QVERIFY(r.ready());
        const int trips = r.core->Store.TripCount, faults = r.core->Store.FaultCount;
        UnitImage want = r.want; // the rows shown stay; what the unit logs anew follows them
        if (clearTrips)
            r.unit()->clearTrips();
        if (clearFaults)
            r.unit()->clearFaults();
        int second = 0;
        auto add = [&](int t, int f) {
            for (int i = 0; i < t; ++i, ++second) {
                r.unit()->addTrip(newTrip(second));
                want.trips << newTrip(second);
            }
            for (int i = 0; i < f; ++i, ++second) {
                r.unit()->addFault(newFault(second));
                want.faults << newFault(second);
            }
        };
        add(newTrips, newFaults);
        const QString told = linkNoticesFor(language)[size_t(notice)];

        QCOMPARE(r.poll(), steps);
        QCOMPARE(r.view.panel(), told);
        QCOMPARE(r.core->Store.TripCount, trips + (clearTrips ? newTrips : 0));
        QCOMPARE(r.core->Store.FaultCount, faults + (clearFaults ? newFaults : 0));

        // The unit logs more: read from where the new start left off; the notice stays.
        add(2, 2);
        QCOMPARE(r.poll(), (QList<int>{25, 20, 20, 23, 27, 20, 20, 22}));
        QCOMPARE(r.view.panel(), told);
        for (int rebuild = 0; rebuild < 2; ++rebuild) {
            compareRows(r.tripRows(), expectedTrips(want, language), LogTable::Columns, "trips");
            compareRows(r.faultRows(), expectedFaults(want, language), 3, "faults");
            if (QTest::currentTestFailed())
                return;
            r.core->Tables.RefillTrips(); // as a language switch or a time filter does
            r.core->Tables.RefillFaults();
        }
        const StatusTextTable& t = statusTextsFor(language);
        QCOMPARE(r.view.summaries[0],
                 t[8] + QString::number(want.trips.size()) + t[7] + t[12] +
                     QString::number(r.unit()->holdingRegister(UnitMap::TripsSinceReset)) + u"."_s);

        // The unit lost: that is said, and the notice is over.
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + 1;
        r.unit()->setFaultPlan(plan);
        QCOMPARE(r.poll(), (QList<int>{25}));
        QCOMPARE(r.view.panel(), t[17]);
        r.unit()->setFaultPlan(FaultPlan{});
        QCOMPARE(r.poll(), (QList<int>{25, 27}));
        QCOMPARE(r.view.panel(), t[16]);
    }

    // A count above the capacity stops at the capacity. The log is full: its since-reset
    // count, unchanged, says that nothing is new.
    void countsAboveCapacity()
    {
        PollRig r(0, image(u"hostile-counts.json"_s));
        QVERIFY(r.ready());
        QCOMPARE(r.core->Store.TripCount, TripCapacity);
        QCOMPARE(r.poll(), (QList<int>{25, 33, 27, 33}));
        QCOMPARE(r.core->Store.TripCount, TripCapacity);
        QCOMPARE(r.core->Store.FaultCount, FaultCapacity);
    }

    // The monitoring dialog's choice, applied by RunTimerTimer: four branches.
    void applyChoice_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("pollingOn");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("linkStep"); // after the choice (-1: a poll or download runs)
        QTest::newRow("records, on: off")
            << true << 1 << QStringList{u"MONITORING_ON_OFF=0"_s} << 29;
        QTest::newRow("records, off: on, polls at once")
            << true << 0 << QStringList{u"MONITORING_TIME=600"_s, u"MONITORING_ON_OFF=1"_s} << -1;
        QTest::newRow("no records, on: off")
            << false << 1 << QStringList{u"MONITORING_ON_OFF=0"_s} << 0;
        QTest::newRow("no records, off: on, downloads")
            << false << 0 << QStringList{u"MONITORING_TIME=600"_s, u"MONITORING_ON_OFF=1"_s} << -1;
    }
    void applyChoice()
    {
        QFETCH(bool, held);
        QFETCH(int, pollingOn);
        QFETCH(QStringList, writes);
        QFETCH(int, linkStep);
        PollRig r;
        QVERIFY(r.connect());
        if (held)
            QVERIFY(r.download());
        r.core->PollingOn = pollingOn;
        QStringList journal;
        Settings::setJournal(&journal);
        QSignalSpy ended(&r.core->Loader, &Download::ended);
        const int requests = r.unit()->requestCount();
        const int opened = r.view.opened;
        r.core->Poller.applyChoice(600);
        Settings::setJournal(nullptr);
        QCOMPARE(journal, writes);
        QCOMPARE(r.core->PollSeconds, 600);
        QCOMPARE(r.core->PollingOn, pollingOn ? 0 : 1);
        if (linkStep >= 0) {
            QCOMPARE(r.core->Link.LinkStep, linkStep);
            QVERIFY(!r.core->MonitoringTimer.isActive());
            QCOMPARE(r.unit()->requestCount(), requests);
            if (linkStep == 29)
                QCOMPARE(r.core->Link.DownloadMode, uint8_t(1));
            return;
        }
        QCOMPARE(r.core->PollIntervalMs, 600000);
        if (!held) { // a download, whose end closes the window and starts polling
            QCOMPARE(r.view.opened, opened + 1);
            QVERIFY(ended.wait());
            QCOMPARE(r.view.closed, 1);
        }
        QTRY_VERIFY(r.core->MonitoringTimer.isActive()); // the first poll is over
        QCOMPARE(r.core->Link.LinkStep, 24);
        QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
        QCOMPARE(r.core->Store.TripCount, int(r.want.trips.size()));
    }

    // Cancel: LinkStep 0 and the timer off; the notice still outstanding only stops the timer.
    void cancelDuringPoll()
    {
        PollRig r;
        QVERIFY(r.ready());
        r.addTrips(2);
        r.core->steps.clear();
        pollNow(*r.core); // the trip count outstanding
        r.core->Poller.cancel();
        QTRY_VERIFY(!r.core->Poller.commandOut);
        QCOMPARE(r.core->steps, (QList<int>{0}));
        QVERIFY(!r.core->MonitoringTimer.isActive());
        QCOMPARE(r.core->Link.LinkStep, 0);
        QCOMPARE(r.core->Store.TripCount, int(r.want.trips.size()) - 2);
    }

    // A connect asked for during a poll waits for the outstanding notice, is reported as
    // step 0 does, and is never taken for a poll answer; the unit is checked to be the one
    // downloaded, polling resumes after it and the records come exactly once. Between polls
    // it goes out at once and no poll starts: the unit is only checked.
    void connectDuringPoll()
    {
        PollRig r;
        QVERIFY(r.ready());
        r.addTrips(3);
        QSignalSpy connected(&r.core->Loader, &Download::connectReported);
        r.core->steps.clear();
        pollNow(*r.core); // the trip count outstanding
        r.core->connectRequested();
        QVERIFY(r.core->connectPending());
        QVERIFY(connected.wait());
        QCOMPARE(connected.first().first().toBool(), true);
        QCOMPARE(r.view.panel(), u"Последовательный канал подключен"_s);
        QTRY_VERIFY(r.core->MonitoringTimer.isActive()); // resumed, one interval on
        QVERIFY(!r.core->Poller.commandOut);
        QCOMPARE(r.view.panel(), u"ЛВУ подключен"_s); // the check found the unit downloaded
        QCOMPARE(r.core->Link.LinkStep, 24);
        QCOMPARE(r.core->Link.DownloadMode, uint8_t(0));
        QCOMPARE(r.core->Store.TripCount,
                 int(r.want.trips.size()) - 3); // trip count answered, no record yet

        QCOMPARE(r.poll(), (QList<int>{25, 20, 20, 20, 23, 27}));
        QCOMPARE(r.tripRows().size(), size_t(r.want.trips.size()));

        // Between polls.
        r.core->steps.clear();
        r.core->connectRequested();
        QVERIFY(!r.core->connectPending());
        QVERIFY(!r.core->MonitoringTimer.isActive());
        QVERIFY(connected.wait());
        QTRY_VERIFY(r.core->MonitoringTimer.isActive());
        QCOMPARE(r.core->Link.LinkStep, 24);
        QCOMPARE(r.core->steps.first(), 24); // the connect's notice, polling parked at 24
        for (int step : r.core->steps.mid(1))
            QVERIFY(step == LinkSteps::UnitAddressSet || step == LinkSteps::UnitWordsRead);
    }

    // A download started while a poll command is out: the poll's notice is not taken for the
    // answer to the download's first command; the download then runs whole.
    void downloadDuringPoll()
    {
        PollRig r;
        QVERIFY(r.ready());
        r.addTrips(3);
        pollNow(*r.core); // the trip count outstanding
        QVERIFY(r.download());
        QCOMPARE(r.core->steps.mid(0, 3), (QList<int>{3, 1, 2}));
        compareRows(r.tripRows(), expectedTrips(r.want, 0));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.core->Store.TripCount, int(r.want.trips.size()));
    }

    // Polls started while one of the poll's commands is out (the timer's tick, a poll started
    // by hand, the monitoring dialog switching off and on): never a second command out, never
    // an answer taken for another command's; every new record once, the counts exact.
    void backToBackStarts_data()
    {
        QTest::addColumn<int>("outStep");        // the step whose command is out meanwhile
        QTest::addColumn<QStringList>("starts"); // tick, poll (step 24, then the tick), choice
        QTest::newRow("trip count out, three ticks") << 25 << QStringList{u"tick"_s, u"tick"_s};
        QTest::newRow("trip count out, three polls") << 25 << QStringList{u"poll"_s, u"poll"_s};
        QTest::newRow("trip record out, poll and tick")
            << 20 << QStringList{u"poll"_s, u"tick"_s, u"poll"_s};
        QTest::newRow("trip record out, dialog off and on")
            << 20 << QStringList{u"choice"_s, u"choice"_s};
        QTest::newRow("trip record out, off, on, tick, off, on")
            << 20 << QStringList{u"choice"_s, u"choice"_s, u"tick"_s, u"choice"_s, u"choice"_s};
        QTest::newRow("trips since reset out, dialog off and on")
            << 23 << QStringList{u"choice"_s, u"choice"_s};
        QTest::newRow("fault count out, off, on, poll")
            << 27 << QStringList{u"choice"_s, u"choice"_s, u"poll"_s};
        QTest::newRow("faults since reset out, poll, off, on")
            << 22 << QStringList{u"poll"_s, u"choice"_s, u"choice"_s};
    }
    void backToBackStarts()
    {
        QFETCH(int, outStep);
        QFETCH(QStringList, starts);
        PollRig r;
        QVERIFY(r.ready());
        StepCore& c = *r.core;
        c.PollingOn = 1; // the dialog's first choice switches polling off
        const int trips = c.Store.TripCount, faults = c.Store.FaultCount;
        r.addTrips(3);
        for (int i = 0; i < 2; ++i) {
            r.unit()->addFault(newFault(i));
            r.want.faults << newFault(i);
        }
        TagHub::instance().setReadAhead(false); // one request a record
        FaultPlan slow;
        slow.delayMs = 20; // every answer a moment after the event loop ran
        r.unit()->setFaultPlan(slow);
        pollNow(c);
        QVERIFY(runUntil([&] { return c.Link.LinkStep == outStep && c.Poller.commandOut; }, 10000));
        for (const QString& start : starts) {
            if (start == u"tick"_s)
                c.Poller.MonitoringTimerTimer();
            else if (start == u"poll"_s)
                pollNow(c);
            else
                c.Poller.applyChoice(600);
        }
        QCOMPARE(c.PollingOn, 1);
        QVERIFY(
            runUntil([&] { return c.MonitoringTimer.isActive() && !c.Poller.commandOut; }, 20000));
        QCOMPARE(c.Store.TripCount, trips + 3);
        QCOMPARE(c.Store.FaultCount, faults + 2);
        compareRows(r.tripRows(), expectedTrips(r.want, 0), LogTable::Columns, "trips");
        compareRows(r.faultRows(), expectedFaults(r.want, 0), 3, "faults");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.poll(), (QList<int>{25, 27})); // nothing left, nothing read twice
        QCOMPARE(c.Store.TripCount, trips + 3);
        QCOMPARE(c.Store.FaultCount, faults + 2);
        QCOMPARE(c.Store.TripsSinceReset, r.unit()->holdingRegister(UnitMap::TripsSinceReset));
        QCOMPARE(c.Store.FaultsSinceReset, r.unit()->holdingRegister(UnitMap::FaultsSinceReset));
    }

    // A connect between polls, and the monitoring dialog switching polling off and on before
    // the connect has answered: the poll's command goes out behind the connect. The connect's
    // answer then starts nothing of its own (no check, no timer) while that command is out;
    // the poll's answer finds the reconnect, the unit is checked, and the poll reads the new
    // records once.
    void connectThenDialog()
    {
        PollRig r;
        QVERIFY(r.ready());
        StepCore& c = *r.core;
        c.PollingOn = 1;
        QCOMPARE(r.poll(), (QList<int>{25, 27})); // polling, the timer armed
        r.addTrips(3);
        c.clearSteps();
        c.connectRequested(); // goes out at once
        QVERIFY(c.connectOutstanding());
        c.Poller.applyChoice(600); // off
        c.Poller.applyChoice(600); // on: a poll behind the connect
        QCOMPARE(c.PollingOn, 1);
        QVERIFY(
            runUntil([&c] { return c.MonitoringTimer.isActive() && !c.Poller.commandOut; }, 10000));
        QVERIFY(!c.Poller.otherUnit());
        QCOMPARE(afterCheck(c.steps), (QList<int>{25, 20, 20, 20, 23, 27}));
        const qsizetype checked = c.steps.lastIndexOf(LinkSteps::UnitWordsRead);
        QVERIFY(checked > 0 && !c.steps.mid(0, checked).contains(LinkSteps::RecordRead));
        QCOMPARE(c.Store.TripCount, int(r.want.trips.size()));
        compareRows(r.tripRows(), expectedTrips(r.want, 0));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.view.panel(), u"ЛВУ подключен"_s);
        QCOMPARE(r.poll(), (QList<int>{25, 27}));
    }

    // With monitoring on, the end of a download closes the window and polls at once.
    void downloadHandsOver()
    {
        PollRig r;
        r.core->PollingOn = 1;
        QVERIFY(r.ready());
        QCOMPARE(r.view.closed, 1);
        QTRY_VERIFY(r.core->MonitoringTimer.isActive());
        QCOMPARE(r.core->steps.mid(r.core->steps.size() - 2), (QList<int>{25, 27}));
    }
};

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
