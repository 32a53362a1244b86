// Monitoring against lvu-sim over Modbus TCP on loopback, with the unit misbehaving exactly at
// each command of a poll: no reply to one send, no reply to either send, a Modbus exception, a
// malformed reply, the unit's process killed while the command is out, and the unit dropping
// the connection at the command. The polls are those of a quiet unit (two commands) and of a
// unit that logged two trips and two faults since the download (every command a poll issues).
// Each failure is reported as polling reports it, the tables hold the unit's records as far
// as they were read, each once, and good polls after it (for a unit gone away: once it is back
// and connected again) bring every record exactly once, in order, with both summaries.
#include "common/LinkRig.h"

#include "files/Settings.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000;      // no monitoring tick comes by itself: polls are started by hand
constexpr int Timeout = 200;      // response timeout: a lost reply costs little
constexpr int LossTimeout = 3000; // for the killed unit: its loss is seen, not timed out
constexpr int Bound = 15000;      // no outcome takes this long unless something hangs

// Lost: no reply to either send; Dropped: the unit drops the connection and keeps listening.
enum Fault { NoReply, Lost, Exception, Corrupt, Killed, Dropped };

// The step that handles the notice of each command of a poll, in order; a failed command's
// poll ends and the next one resumes at 24 (the trip count) or 26 (the fault count).
const QList<int> QuietPoll{25, 27};
const QList<int> GrowingPoll{25, 20, 20, 23, 27, 20, 20, 22}; // two new trips, two new faults
const char* const QuietNames[] = {"trip count", "fault count"};
const char* const GrowingNames[] = {"trip count",        "first new trip",    "second new trip",
                                    "trips since reset", "fault count",       "first new fault",
                                    "second new fault",  "faults since reset"};
constexpr int GrowingResume[] = {24, 26, 26, 24, 26, 26, 26, 24};
constexpr int QuietResume[] = {24, 26};

// One poll from step `from`, until it has re-armed; the steps of its notices ({-1}: it never
// re-armed).
QList<int> poll(Rig& r, int from, int bound = Bound)
{
    StepCore& c = *r.core;
    c.clearSteps();
    c.MonitoringTimer.stop();
    c.Link.LinkStep = from;
    c.Poller.MonitoringTimerTimer();
    if (!runUntil([&c] { return c.MonitoringTimer.isActive(); }, bound))
        return {-1};
    return c.steps;
}

// The tables show exactly the unit's first TripCount trips and FaultCount faults, in order.
void compareHeld(const Rig& r, const UnitImage& unit)
{
    const LogStore& s = r.core->Store;
    QVERIFY(s.TripCount >= 0 && s.TripCount <= std::min<int>(TripCapacity, unit.trips.size()));
    QVERIFY(s.FaultCount >= 0 && s.FaultCount <= std::min<int>(FaultCapacity, unit.faults.size()));
    UnitImage held = unit;
    held.trips.resize(s.TripCount);
    held.faults.resize(s.FaultCount);
    compareRows(r.tripRows(), expectedTrips(held, 0), 4, "trip");
    compareRows(r.faultRows(), expectedFaults(held, 0), 3, "fault");
}

QString summaryText(int table, int count, int sinceReset)
{
    const StatusTextTable& t = StatusTextsRu;
    return t[8] + QString::number(count) + t[table == 0 ? 7 : 9] + t[12] +
           QString::number(sinceReset) + u"."_s;
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestPollFaults : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    UnitImage units[2]; // [grows]: the plant, and the plant with two trips and two faults more
    QString unitPaths[2];
    std::vector<LogTable::Row> freshTrips[2], freshFaults[2]; // a download of each
    // [readAhead]: requests the unit sees from a connect (the check that it is the unit
    // downloaded), before the poll's first.
    int connectRequests[2] = {0, 0};
    Requests ahead[2]; // [grows]: with read-ahead, the command each request of a poll serves

    QString where; // where the last lvu-sim listens

    // A rig holding the plant, downloaded from the DEMO unit, polling, then connected to
    // lvu-sim, which the connect has checked to be the unit downloaded; the view's summaries
    // are the download's.
    bool monitorSim(Rig& r, QProcess& proc, int grows, const QStringList& args)
    {
        StepCore& c = *r.core;
        c.PollIntervalMs = Idle;
        if (!r.connect() || !r.download(Bound))
            return false;
        where = startSim(proc, unitPaths[grows], args);
        if (where.isEmpty())
            return false;
        useSim(r, where);
        pollNow(c); // polling on, nothing new
        if (!runUntil([&c] { return c.MonitoringTimer.isActive(); }, Bound) || !reconnect(r))
            return false;
        return runUntil([&c] { return c.MonitoringTimer.isActive() && !c.Poller.commandOut; },
                        Bound) &&
               !c.Poller.otherUnit();
    }

private Q_SLOTS:
    void init()
    {
        Settings::setJournal(nullptr);
        TagHub::instance().setResponseTimeout(Timeout);
    }

    // The units, a fresh download of each from lvu-sim, and a clean poll of each after a
    // download of the plant: its commands are the ones above, one request each with exact
    // reads; with read-ahead the same commands in fewer requests.
    void initTestCase()
    {
        if (!QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
        QVERIFY(dir.isValid());
        units[0] = loadImage(image(u"plant.json"_s));
        units[1] = units[0];
        for (int i = 0; i < 2; ++i) {
            units[1].trips << newTrip(i);
            units[1].faults << newFault(i);
        }
        units[1].tripsSinceReset += 2;
        units[1].faultsSinceReset += 2;
        unitPaths[0] = image(u"plant.json"_s);
        unitPaths[1] = writeImage(dir, units[1], u"grown.json"_s);
        TagHub::instance().setResponseTimeout(Timeout);

        for (int grows : {0, 1}) {
            QProcess proc;
            const QString where = startSim(proc, unitPaths[grows]);
            QVERIFY(!where.isEmpty());
            Rig r(unitPaths[grows]);
            useSim(r, where);
            QVERIFY(r.connect());
            QVERIFY(r.download(Bound));
            freshTrips[grows] = r.tripRows();
            freshFaults[grows] = r.faultRows();
            compareRows(freshTrips[grows], expectedTrips(units[grows], 0), 4, "trip");
            compareRows(freshFaults[grows], expectedFaults(units[grows], 0), 3, "fault");
            QCOMPARE(r.view.summaries[0],
                     summaryText(0, units[grows].trips.size(), units[grows].tripsSinceReset));
            stop(proc);
        }

        for (const bool readAhead : {false, true})
            for (int grows : {0, 1}) {
                QProcess proc;
                Rig r(image(u"plant.json"_s));
                TagHub::instance().setReadAhead(readAhead);
                QVERIFY(monitorSim(r, proc, grows, {u"--log"_s}));
                QByteArray err;
                QTest::qWait(0);
                const int before = logLines(proc, &err);
                const quint64 base = TagHub::instance().transactions();
                const QList<int>& clean = grows ? GrowingPoll : QuietPoll;
                QCOMPARE(poll(r, 24), clean);
                const int requests = int(TagHub::instance().transactions() - base);
                QTRY_COMPARE_WITH_TIMEOUT(logLines(proc, &err), before + requests, Bound);
                if (grows == 0)
                    connectRequests[readAhead] = before;
                else
                    QCOMPARE(before, connectRequests[readAhead]);
                if (!readAhead) {
                    QCOMPARE(requests, int(clean.size()));
                } else {
                    // Two new records of each log: one request each.
                    QCOMPARE(requests, int(clean.size()) - 2 * grows);
                    ahead[grows] = requestsOf(
                        r.core->sent, base,
                        err.mid(err.indexOf("lvu-sim: #" + QByteArray::number(before + 1) + ' ')));
                    QCOMPARE(ahead[grows].larger.size(), requests);
                }
                stop(proc);
            }
    }

    void faultAtEachCommand_data()
    {
        QTest::addColumn<bool>("readAhead");
        QTest::addColumn<int>("grows");
        QTest::addColumn<int>("nth"); // the poll's request that fails, from 1
        QTest::addColumn<Fault>("fault");
        const char* faults[] = {"no reply",        "no reply twice", "exception",
                                "malformed reply", "unit killed",    "connection dropped"};
        for (const bool readAhead : {false, true})
            for (int grows : {0, 1}) {
                const int requests = readAhead ? int(ahead[grows].owner.size())
                                               : int((grows ? GrowingPoll : QuietPoll).size());
                for (int n = 1; n <= requests; ++n) {
                    const int command = readAhead ? ahead[grows].owner[n - 1] : n - 1;
                    for (Fault f : {NoReply, Lost, Exception, Corrupt, Killed, Dropped})
                        QTest::addRow(
                            "%s, %s poll, %s%s, %s", readAhead ? "read-ahead" : "exact reads",
                            grows ? "growing" : "quiet",
                            (grows ? GrowingNames : QuietNames)[command],
                            readAhead && ahead[grows].larger[n - 1] ? " (larger read)" : "",
                            faults[f])
                            << readAhead << grows << n << f;
                }
            }
    }
    // A reply lost once is sent again by the link: the poll completes; so does a larger read
    // refused by a malformed reply, asked again with the exact size. Any other fault ends
    // the poll at the command the request serves with "Обрыв связи" in the status bar and the
    // resume step of that command; what was read before it stays, counted, and no progress window
    // shows. A killed unit or a dropped connection is seen lost at once (not by the sends timing
    // out), and polls fail at their first command while the unit is away; the first poll after it
    // is back (on the same port) opens the port again by itself, with no connect. Then two
    // good polls bring the rest, a third finds nothing new, and the tables and summaries are
    // those of a fresh download.
    void faultAtEachCommand()
    {
        QFETCH(bool, readAhead);
        QFETCH(int, grows);
        QFETCH(int, nth);
        QFETCH(Fault, fault);
        const QList<int>& clean = grows ? GrowingPoll : QuietPoll;
        const int command = readAhead ? ahead[grows].owner[nth - 1] : nth - 1;
        const bool recovers =
            fault == NoReply || (readAhead && fault == Corrupt && ahead[grows].larger[nth - 1]);
        const UnitImage& unit = units[grows];
        const int request = connectRequests[readAhead] + nth;
        QStringList args;
        switch (fault) {
        case NoReply:
            args = {u"--drop-nth"_s, QString::number(request)};
            break;
        case Lost:
            args = {u"--drop-nth"_s, QString::number(request), u"--drop-count"_s, u"2"_s};
            break;
        case Exception:
            args = {u"--exception-nth"_s, QString::number(request)};
            break;
        case Corrupt:
            args = {u"--corrupt-nth"_s, QString::number(request)};
            break;
        case Killed: // unanswered, then killed once it has arrived
            args = {u"--log"_s, u"--drop-nth"_s, QString::number(request), u"--drop-count"_s,
                    u"1000"_s};
            break;
        case Dropped:
            args = {u"--vanish-nth"_s, QString::number(request)};
            break;
        }

        QProcess proc;
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        QVERIFY(monitorSim(r, proc, grows, args));
        StepCore& c = *r.core;
        const int heldTrips = c.Store.TripCount;
        const int heldFaults = c.Store.FaultCount;
        const int opened = r.view.opened;
        QByteArray err;
        QMetaObject::Connection killer;
        if (fault == Killed || fault == Dropped)
            TagHub::instance().setResponseTimeout(LossTimeout);
        if (fault == Killed) {
            killer = QObject::connect(&proc, &QProcess::readyReadStandardError, &proc, [&] {
                if (proc.state() == QProcess::Running && logLines(proc, &err) >= request)
                    proc.kill();
            });
        }

        const QList<int> steps = poll(r, 24);
        QVERIFY(!steps.contains(-1));
        QVERIFY(!c.Poller.commandOut);
        QCOMPARE(r.view.opened, opened);
        QVERIFY(r.view.failures.isEmpty());
        if (recovers) {
            QCOMPARE(steps, clean);
            QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
            QCOMPARE(c.Link.LinkStep, 24);
        } else {
            QCOMPARE(steps, clean.mid(0, command + 1));
            QCOMPARE(r.view.panel(), StatusTextsRu[LinkLostText]);
            const int resume = (grows ? GrowingResume : QuietResume)[command];
            QCOMPARE(c.Link.LinkStep, resume);
            const uint32_t status[] = {
                LinkStatus::Ok,       LinkStatus::NoAnswer,    LinkStatus::ExceptionBase + 4,
                LinkStatus::BadReply, LinkStatus::PortNotOpen, LinkStatus::PortNotOpen};
            QCOMPARE(c.Link.status(), status[fault]);
            // The records of each log read before the failed command are counted.
            int trips = 0, faults = 0;
            const qsizetype faultPart = clean.indexOf(27);
            for (qsizetype i = 0; i < command; ++i)
                if (clean[i] == 20)
                    ++(i < faultPart ? trips : faults);
            QCOMPARE(c.Store.TripCount, heldTrips + trips);
            QCOMPARE(c.Store.FaultCount, heldFaults + faults);
        }
        compareHeld(r, unit);
        if (QTest::currentTestFailed())
            return;

        if (fault == Killed) {
            QTRY_COMPARE_WITH_TIMEOUT(proc.state(), QProcess::NotRunning, Bound);
            QObject::disconnect(killer);
            // Gone: the next poll tries the port again, fails at its first command and
            // changes nothing.
            const int resume = c.Link.LinkStep;
            const int trips = c.Store.TripCount, faults = c.Store.FaultCount;
            QCOMPARE(poll(r, resume), QList<int>{resume == 24 ? 25 : 27});
            QCOMPARE(c.Link.status(), LinkStatus::PortNotOpen);
            QCOMPARE(r.view.panel(), StatusTextsRu[LinkLostText]);
            QCOMPARE(c.Link.LinkStep, resume);
            QCOMPARE(c.Store.TripCount, trips);
            QCOMPARE(c.Store.FaultCount, faults);
            // Back on the same port, holding the same records.
            QCOMPARE(startSim(proc, unitPaths[grows], {u"--tcp"_s, where}), where);
        }
        // Nothing connects again by hand: the polls below open the port by themselves.
        QVERIFY(!poll(r, c.Link.LinkStep).contains(-1));
        QVERIFY(!poll(r, c.Link.LinkStep).contains(-1));
        QCOMPARE(poll(r, c.Link.LinkStep), QuietPoll);
        QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
        QCOMPARE(c.Store.TripCount, int(unit.trips.size()));
        QCOMPARE(c.Store.FaultCount, int(unit.faults.size()));
        compareRows(r.tripRows(), freshTrips[grows], 4, "trip");
        compareRows(r.faultRows(), freshFaults[grows], 3, "fault");
        QCOMPARE(r.view.summaries[0], summaryText(0, unit.trips.size(), unit.tripsSinceReset));
        QCOMPARE(r.view.summaries[1], summaryText(1, unit.faults.size(), unit.faultsSinceReset));
        QVERIFY(r.view.failures.isEmpty());
        stop(proc);
    }

    // A unit (or a line) that sends every reply twice, the copy 8 ms after the first, its
    // replies 20 ms late, over Modbus RTU on a socat pty pair: the copy of one answer comes
    // while the next request is out. No copy is ever taken for an answer: the first poll
    // brings exactly the two new records of each log, the quiet polls after it nothing, and
    // the tables and summaries are those of a fresh download.
    void repeatedRepliesOverRtu_data()
    {
        QTest::addColumn<bool>("readAhead");
        QTest::newRow("exact reads") << false;
        QTest::newRow("read-ahead") << true;
    }
    void repeatedRepliesOverRtu()
    {
        QFETCH(bool, readAhead);
        if (!Cable::available())
            QSKIP("socat is not installed");
        Cable cable;
        QVERIFY(cable.start());
        QProcess proc;
        QVERIFY(startSerialSim(proc, cable, unitPaths[1],
                               {u"--repeat-reply"_s, u"8"_s, u"--delay"_s, u"20"_s}));
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        StepCore& c = *r.core;
        c.PollIntervalMs = Idle;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        useSerial(r, cable.ours);
        QVERIFY(reconnect(r));
        // The first poll after the reconnect reads the unit's configuration again (every
        // request of it meets the copies; with read-ahead, as exact reads of all its windows
        // take a minute on this line), then takes the new records.
        TagHub::instance().setReadAhead(true);
        const QList<int> first = poll(r, 24, 4 * Bound); // a loaded machine stretches the waits
        TagHub::instance().setReadAhead(readAhead);
        QVERIFY2(first.size() > GrowingPoll.size(), qPrintable(r.view.panel()));
        QCOMPARE(first.mid(first.size() - GrowingPoll.size()), GrowingPoll);
        QVERIFY(!c.Poller.otherUnit());
        for (const QList<int>& clean : {QuietPoll, QuietPoll}) {
            QCOMPARE(poll(r, c.Link.LinkStep), clean);
            QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
        }
        compareRows(r.tripRows(), freshTrips[1], 4, "trip");
        compareRows(r.faultRows(), freshFaults[1], 3, "fault");
        QCOMPARE(r.view.summaries[0],
                 summaryText(0, units[1].trips.size(), units[1].tripsSinceReset));
        QCOMPARE(r.view.summaries[1],
                 summaryText(1, units[1].faults.size(), units[1].faultsSinceReset));
        stop(proc);
    }

    // Gateways close connections: after every reply, or once idle for a while (here 100 ms,
    // a monitoring interval far longer). Each poll then finds the connection closed and opens
    // a new one before its first request, and completes as over a connection that stays;
    // nothing is reported lost. A connection the gateway closes while a request is out (the
    // unit does not answer, and the gateway closes the idle connection) fails that command
    // as lost, at once, and the next poll brings the records.
    void closingGateway_data()
    {
        QTest::addColumn<bool>("readAhead");
        QTest::addColumn<QStringList>("gateway");
        QTest::addColumn<bool>("lossOutstanding");
        for (const bool readAhead : {false, true}) {
            const char* mode = readAhead ? "read-ahead" : "exact reads";
            QTest::addRow("closes after each reply, %s", mode)
                << readAhead << QStringList{u"--close-after-reply"_s} << false;
            QTest::addRow("closes when idle, %s", mode)
                << readAhead << QStringList{u"--close-idle"_s, u"100"_s} << false;
            QTest::addRow("closes when idle with a request out, %s", mode)
                << readAhead << QStringList{u"--close-idle"_s, u"100"_s} << true;
        }
    }
    void closingGateway()
    {
        QFETCH(bool, readAhead);
        QFETCH(QStringList, gateway);
        QFETCH(bool, lossOutstanding);
        QProcess proc;
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        QStringList args = gateway;
        if (lossOutstanding) // the poll's first request
            args << u"--drop-nth"_s << QString::number(connectRequests[readAhead] + 1);
        TagHub::instance().setResponseTimeout(LossTimeout); // a loss is seen, not timed out
        QVERIFY(monitorSim(r, proc, 1, args));
        StepCore& c = *r.core;
        c.Link.LinkStep = 24;
        const bool idle = gateway.contains(u"--close-idle"_s);
        const auto closedByGateway = [] { return TagHub::instance().openPort().isEmpty(); };

        if (lossOutstanding) {
            QElapsedTimer clock;
            clock.start();
            const QList<int> lost = poll(r, c.Link.LinkStep);
            QVERIFY(lost == QList<int>{25} || lost == QList<int>{LinkSteps::UnitAddressSet});
            QVERIFY(clock.elapsed() < LossTimeout);
            QCOMPARE(c.Link.status(), LinkStatus::PortNotOpen);
            QCOMPARE(r.view.panel(), StatusTextsRu[LinkLostText]);
            QCOMPARE(c.Link.LinkStep, 24);
        }
        for (const QList<int>& clean : {GrowingPoll, QuietPoll, QuietPoll}) {
            if (idle)
                QTRY_VERIFY_WITH_TIMEOUT(closedByGateway(), Bound);
            // A connection opened anew may lead to another unit: the poll finds it opened
            // anew by its first request (whose answer is not used), checks the unit answering
            // (its configuration's windows), then takes records.
            const QList<int> steps = poll(r, c.Link.LinkStep);
            qsizetype checked = steps.size() > 1 && steps[1] == LinkSteps::UnitAddressSet;
            while (checked < steps.size() && (steps[checked] == LinkSteps::UnitAddressSet ||
                                              steps[checked] == LinkSteps::UnitWordsRead))
                ++checked;
            QCOMPARE(steps.mid(checked), clean);
            QCOMPARE(r.view.panel(), StatusTextsRu[UnitReachableText]);
        }
        QVERIFY(!c.Poller.otherUnit());
        compareRows(r.tripRows(), freshTrips[1], 4, "trip");
        compareRows(r.faultRows(), freshFaults[1], 3, "fault");
        QCOMPARE(r.view.summaries[0],
                 summaryText(0, units[1].trips.size(), units[1].tripsSinceReset));
        QCOMPARE(r.view.summaries[1],
                 summaryText(1, units[1].faults.size(), units[1].faultsSinceReset));
        QVERIFY(r.view.failures.isEmpty());
        stop(proc);
    }
};

QTEST_GUILESS_MAIN(TestPollFaults)
#include "tst_pollfaults.moc"
