// The download and monitoring against lvu-sim over Modbus TCP on loopback, with the unit
// misbehaving exactly at the command of each download step: no reply, a Modbus exception, a
// malformed reply, the connection dropped. Also the unit process killed in the middle of a
// download, and a unit that goes away and comes back on the same port while it is being monitored.
#include "common/LinkRig.h"

#include "files/Settings.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000;     // no monitoring tick comes by itself: polls are started by hand
constexpr int Timeout = 200;     // response timeout: a lost reply costs little
constexpr int Bound = 15000;     // no outcome takes this long unless something hangs
constexpr int LateTimeout = 400; // over RTU, late replies: room for a loaded machine

// The failure text index of each download step (the index of the array is the step).
constexpr int FailureOf[24] = {-1, 0, 1, -1, 2,  3,  4,  4,  5,  5,  6,  7,
                               8,  8, 8, 9,  10, 10, 10, 11, 12, 13, 15, 14};

// The failure text index of notice `at` of a run's steps: its step's, and for the count read
// again after a log's records, that log's count's.
int failureAt(const QList<int>& steps, qsizetype at)
{
    const int step = steps[at];
    if (step == LinkSteps::LogCountChecked)
        return steps.mid(0, at).contains(LinkSteps::FaultCountRead) ? FailedFaultCount
                                                                    : FailedTripCount;
    return FailureOf[step];
}

// Lost: no reply to either send; Dropped: the unit drops the connection (and keeps listening).
enum Fault { NoReply, Exception, Corrupt, Lost, Dropped };

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestFaultMatrix : public QObject
{
    Q_OBJECT
    QList<int> cleanSteps;   // the step of every download command of the plant, in order
    QList<int> cleanFirst;   // with exact reads, the download's request that starts each one
    int connectRequests = 0; // requests the unit sees before the download's first command
    Requests ahead;          // with read-ahead: the command each request serves

private Q_SLOTS:
    void init() { Settings::setJournal(nullptr); }

    // One clean download with exact reads, counted: which request carries each step's
    // command. One with read-ahead: the same steps, and which command each request serves.
    void initTestCase()
    {
        if (!QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
        for (const bool readAhead : {false, true}) {
            QProcess proc;
            const QString where = startSim(proc, image(u"plant.json"_s), {u"--log"_s});
            QVERIFY(!where.isEmpty());
            QByteArray err;
            Rig r(image(u"plant.json"_s));
            TagHub::instance().setReadAhead(readAhead);
            useSim(r, where);
            QVERIFY(r.connect());
            QTest::qWait(0);
            const int before = logLines(proc, &err);
            const quint64 base = TagHub::instance().transactions();
            QVERIFY(r.download());
            const int requests = int(TagHub::instance().transactions() - base);
            QTRY_COMPARE_WITH_TIMEOUT(logLines(proc, &err), before + requests, Bound);
            const QByteArray log =
                err.mid(err.indexOf("lvu-sim: #" + QByteArray::number(before + 1) + ' '));
            if (!readAhead) {
                // One request a command; over TCP a window read is followed by the read of
                // the unit's pointer that checks it, and is read and checked a second time.
                connectRequests = before;
                cleanSteps = r.core->steps;
                const Requests exact = requestsOf(r.core->sent, base, log);
                QCOMPARE(exact.owner.size(), requests);
                for (qsizetype i = 0; i < cleanSteps.size(); ++i) {
                    const qsizetype first = exact.owner.indexOf(int(i));
                    QVERIFY(first >= 0);
                    cleanFirst << int(first) + 1;
                    const qsizetype count = exact.owner.count(int(i));
                    QVERIFY(count == 1 ||
                            (count == 4 && exact.windowRead[first] &&
                             exact.pointerRead[first + 1] && exact.windowRead[first + 2] &&
                             exact.pointerRead[first + 3]));
                }
            } else {
                QCOMPARE(before, connectRequests);
                QCOMPARE(r.core->steps, cleanSteps);
                QVERIFY(requests < cleanSteps.size() / 4);
                ahead = requestsOf(r.core->sent, base, log);
                QCOMPARE(ahead.owner.size(), requests);
                QCOMPARE(ahead.larger.size(), requests);
            }
            stop(proc);
        }
        for (int s = 1; s <= 23; ++s)
            if (s != 3)
                QVERIFY2(cleanSteps.contains(s), qPrintable(u"the plant passes step %1"_s.arg(s)));
        QCOMPARE(cleanSteps.count(LinkSteps::LogCountChecked), 2); // after each log
    }

    void faultAtEachStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<Fault>("fault");
        const int order[] = {1,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                             14, 15, 16, 17, 18, 19, 20, 32, 21, 23, 22};
        const char* names[] = {"no reply", "exception", "malformed reply", "no reply twice",
                               "connection dropped"};
        for (int step : order)
            for (Fault f : {NoReply, Exception, Corrupt, Lost, Dropped})
                QTest::addRow("step %d, %s", step, names[f]) << step << f;
    }
    // An exception, a malformed reply, no reply to either send or the connection dropped at
    // the first request of the first command of a step ends the download with that step's failure
    // text and "Обрыв связи", nothing more is asked, and a log not read to its end keeps its count
    // 0. A reply lost once is recovered by the link's second send: the download completes with
    // every row.
    void faultAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(Fault, fault);
        const int nth = connectRequests + cleanFirst[cleanSteps.indexOf(step)];
        const char* option[] = {"--drop-nth", "--exception-nth", "--corrupt-nth", "--drop-nth",
                                "--vanish-nth"};
        QStringList args{QString::fromLatin1(option[fault]), QString::number(nth)};
        if (fault == Lost)
            args << u"--drop-count"_s << u"2"_s; // the first send and the link's second
        QProcess proc;
        const QString where = startSim(proc, image(u"plant.json"_s), args);
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(false); // requests of its own for every step
        useSim(r, where);
        TagHub::instance().setResponseTimeout(Timeout);
        QVERIFY(r.connect());
        const bool ended = r.download(Bound);
        checkOutcome(r, ended, fault == NoReply, int(cleanSteps.indexOf(step)));
        stop(proc);
    }

    // With read-ahead, the same faults at each request the download sends: a fault at a
    // request fails the command it serves, as that command's step fails; a reply lost once
    // is sent again, and a larger read refused by a malformed reply or exception 2 is asked
    // again with the exact size: the download completes with every row.
    void faultAtEachRequest_data()
    {
        QTest::addColumn<int>("request"); // from 1, of the download
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("exceptionCode");
        const char* names[] = {"no reply", "exception", "malformed reply", "no reply twice",
                               "connection dropped"};
        for (int t = 1; t <= ahead.owner.size(); ++t) {
            const int step = cleanSteps[ahead.owner[t - 1]];
            const char* kind = ahead.larger[t - 1] ? "larger read" : "exact";
            for (Fault f : {NoReply, Exception, Corrupt, Lost, Dropped})
                QTest::addRow("request %d (step %d, %s), %s", t, step, kind, names[f])
                    << t << f << 4;
            QTest::addRow("request %d (step %d, %s), exception 2", t, step, kind)
                << t << Exception << 2;
        }
    }
    void faultAtEachRequest()
    {
        QFETCH(int, request);
        QFETCH(Fault, fault);
        QFETCH(int, exceptionCode);
        const int nth = connectRequests + request;
        const char* option[] = {"--drop-nth", "--exception-nth", "--corrupt-nth", "--drop-nth",
                                "--vanish-nth"};
        QStringList args{QString::fromLatin1(option[fault]), QString::number(nth),
                         u"--exception-code"_s, QString::number(exceptionCode)};
        if (fault == Lost)
            args << u"--drop-count"_s << u"2"_s;
        QProcess proc;
        const QString where = startSim(proc, image(u"plant.json"_s), args);
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        useSim(r, where);
        TagHub::instance().setResponseTimeout(Timeout);
        QVERIFY(r.connect());
        const bool ended = r.download(Bound);
        const bool larger = ahead.larger[request - 1];
        const bool recovers =
            fault == NoReply ||
            (larger && (fault == Corrupt || (fault == Exception && exceptionCode == 2)));
        checkOutcome(r, ended, recovers, ahead.owner[request - 1]);
        stop(proc);
    }

private:
    // The download completed with every row, or failed at the command of the clean run's
    // notice `failedAt` with that step's failure text.
    void checkOutcome(Rig& r, bool ended, bool completes, qsizetype failedAt)
    {
        const StepCore& c = *r.core;
        QVERIFY(c.Store.TripCount >= 0 && c.Store.TripCount <= TripCapacity);
        QVERIFY(c.Store.FaultCount >= 0 && c.Store.FaultCount <= FaultCapacity);
        if (completes) {
            QVERIFY(ended);
            QVERIFY(r.view.failures.isEmpty());
            QCOMPARE(c.steps, cleanSteps);
            const UnitImage img = loadImage(image(u"plant.json"_s));
            compareRows(r.tripRows(), expectedTrips(img, 0), 4);
            compareRows(r.faultRows(), expectedFaults(img, 0), 3);
            QCOMPARE(r.view.finished.size(), 1);
        } else {
            QVERIFY(!ended);
            QCOMPARE(r.view.failures,
                     QStringList{FailureTexts[size_t(failureAt(cleanSteps, failedAt))]});
            QCOMPARE(r.view.panel(), u"Обрыв связи"_s);
            QCOMPARE(c.Link.LinkStep, 0);
            QCOMPARE(c.steps, cleanSteps.mid(0, failedAt + 1));
            if (!c.steps.contains(21)) // the trip log was not complete
                QCOMPARE(c.Store.TripCount, 0);
            if (!c.steps.contains(23)) // the fault log was not complete
                QCOMPARE(c.Store.FaultCount, 0);
            QTRY_VERIFY_WITH_TIMEOUT(!c.Tables.WriteTimer.isActive(), Bound);
            QVERIFY(r.view.finished.isEmpty());
            QCOMPARE(r.view.failures.size(), 1);
        }
    }

private Q_SLOTS:
    // Over Modbus RTU on a socat pty pair, the reply to the command of a step comes later than
    // its timeout: 1.5 timeouts (while the link waits out the line before its second send) or
    // 2.5 (after the second send was answered), or every reply 1.5 or 2.5 timeouts late. A
    // reply is never taken for a later request: the download completes with every row right.
    void lateReplyOverRtu_data()
    {
        QTest::addColumn<int>("step"); // 0: every reply
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<QString>("image");
        for (int step : {1, 8, 10, 19, 20, 22})
            for (int late : {3 * LateTimeout / 2, 5 * LateTimeout / 2})
                QTest::addRow("step %d, %d ms late", step, late) << step << late << u"plant.json"_s;
        QTest::newRow("every reply 1.5 timeouts late")
            << 0 << 3 * LateTimeout / 2 << u"empty.json"_s;
        QTest::newRow("every reply 2.5 timeouts late")
            << 0 << 5 * LateTimeout / 2 << u"empty.json"_s;
    }
    void lateReplyOverRtu()
    {
        QFETCH(int, step);
        QFETCH(int, lateMs);
        QFETCH(QString, image);
        if (!Cable::available())
            QSKIP("socat is not installed");
        Cable cable;
        QVERIFY(cable.start());
        QStringList late{u"--delay"_s, QString::number(lateMs)};
        if (step > 0)
            late = QStringList{u"--late-nth"_s,
                               QString::number(connectRequests + cleanSteps.indexOf(step) + 1),
                               u"--late-ms"_s, QString::number(lateMs)};
        QProcess proc;
        QVERIFY(startSerialSim(proc, cable, rig::image(image), late));

        Rig r(rig::image(image));
        // A step's command is the request of that number with exact reads; every reply late
        // reaches the larger reads of read-ahead too.
        TagHub::instance().setReadAhead(step == 0);
        useSerial(r, cable.ours);
        TagHub::instance().setResponseTimeout(LateTimeout);
        QVERIFY(r.connect());
        const bool ended = r.download(step > 0 ? 4 * Bound : 20 * Bound);
        QVERIFY2(ended, qPrintable(r.view.failures.join(u'\n')));
        const UnitImage img = loadImage(rig::image(image));
        compareRows(r.tripRows(), expectedTrips(img, 0), 4);
        compareRows(r.faultRows(), expectedFaults(img, 0), 3);
        QCOMPARE(r.view.finished.size(), 1);
        if (step > 0)
            QCOMPARE(r.core->steps, cleanSteps);
        stop(proc);
    }

    // Over Modbus RTU, a unit (or a line) that sends every reply twice, the copy 8 ms after
    // the first, its replies 20 ms late: the copy of one answer comes while the next request
    // is out, and is never taken for its answer. The download (with read-ahead: each request
    // now waits out the copy) completes with every row right.
    void repeatedRepliesOverRtu()
    {
        if (!Cable::available())
            QSKIP("socat is not installed");
        Cable cable;
        QVERIFY(cable.start());
        QProcess proc;
        QVERIFY(startSerialSim(proc, cable, rig::image(u"plant.json"_s),
                               {u"--repeat-reply"_s, u"8"_s, u"--delay"_s, u"20"_s}));
        Rig r(rig::image(u"plant.json"_s));
        useSerial(r, cable.ours);
        TagHub::instance().setResponseTimeout(LateTimeout);
        QVERIFY(r.connect());
        const bool ended = r.download(20 * Bound);
        QVERIFY2(ended, qPrintable(r.view.failures.join(u'\n')));
        const UnitImage img = loadImage(rig::image(u"plant.json"_s));
        compareRows(r.tripRows(), expectedTrips(img, 0), 4);
        compareRows(r.faultRows(), expectedFaults(img, 0), 3);
        QCOMPARE(r.core->steps, cleanSteps);
        stop(proc);
    }

    // Gateways close connections: after every reply, or once idle (here for 100 ms, between
    // the connect and the download). The download finds the connection closed before the
    // request that follows a close, opens a new one for it, and completes with every row
    // right. A connection the gateway closes while a request is out (the unit does not
    // answer the directory's address, and the gateway closes the idle connection) fails that
    // step at once, as a connection lost.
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
        }
        QTest::newRow("closes when idle with a request out")
            << true << QStringList{u"--close-idle"_s, u"100"_s} << true;
    }
    void closingGateway()
    {
        QFETCH(bool, readAhead);
        QFETCH(QStringList, gateway);
        QFETCH(bool, lossOutstanding);
        constexpr int LossTimeout = 3000; // a loss is seen, not timed out
        QStringList args = gateway;
        if (lossOutstanding)
            args << u"--drop-nth"_s << QString::number(connectRequests + 1);
        QProcess proc;
        const QString where = startSim(proc, image(u"plant.json"_s), args);
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        useSim(r, where);
        TagHub::instance().setResponseTimeout(LossTimeout);
        QVERIFY(r.connect());
        if (!lossOutstanding && gateway.contains(u"--close-idle"_s))
            QTRY_VERIFY_WITH_TIMEOUT(TagHub::instance().openPort().isEmpty(), Bound);
        QElapsedTimer clock;
        clock.start();
        const bool ended = r.download(4 * Bound);
        if (lossOutstanding) {
            QVERIFY(clock.elapsed() < LossTimeout);
            QCOMPARE(r.core->Link.status(), LinkStatus::PortNotOpen);
        }
        checkOutcome(r, ended, !lossOutstanding, 0);
        stop(proc);
    }

    // The unit's process killed in the middle of each part of the download: one failure
    // text, "Обрыв связи", no hang, counts within the capacities.
    void unitKilled_data()
    {
        QTest::addColumn<int>("afterStep"); // killed two commands after this step's first
        QTest::addColumn<bool>("readAhead");
        for (const bool readAhead : {false, true}) {
            const char* mode = readAhead ? "read-ahead" : "exact reads";
            QTest::addRow("reading blocks, %s", mode) << 8 << readAhead;
            QTest::addRow("reading trips, %s", mode) << 19 << readAhead;
            QTest::addRow("reading faults, %s", mode) << 21 << readAhead;
        }
    }
    void unitKilled()
    {
        QFETCH(int, afterStep);
        QFETCH(bool, readAhead);
        QProcess proc;
        const QString where = startSim(proc, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(readAhead);
        useSim(r, where);
        TagHub::instance().setResponseTimeout(Timeout);
        QVERIFY(r.connect());
        QSignalSpy ended(&r.core->Loader, &Download::ended);
        r.core->clearSteps();
        // Checked at every pass of the event loop: the kill comes right at that command.
        const qsizetype at = cleanSteps.indexOf(afterStep) + 3;
        bool killed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!killed && r.core->steps.size() >= at && ended.isEmpty()) {
                proc.kill();
                killed = true;
            }
        });
        watch.start(0);
        r.core->Loader.FileNew1Execute();
        QTRY_VERIFY_WITH_TIMEOUT(killed || !ended.isEmpty(), Bound);
        QVERIFY2(killed, "the download ended before the kill");
        QTRY_COMPARE_WITH_TIMEOUT(proc.state(), QProcess::NotRunning, Bound);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), Bound);
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(r.view.failures.size(), 1);
        QVERIFY2(std::find(FailureTexts.begin(), FailureTexts.end(), r.view.failures.first()) !=
                     FailureTexts.end(),
                 qPrintable(r.view.failures.first()));
        QCOMPARE(r.view.panel(), u"Обрыв связи"_s);
        QCOMPARE(r.core->Link.LinkStep, 0);
        QVERIFY(r.view.finished.isEmpty());
        const LogStore& s = r.core->Store;
        QVERIFY(s.TripCount >= 0 && s.TripCount <= TripCapacity);
        QVERIFY(s.FaultCount >= 0 && s.FaultCount <= FaultCapacity);
        // With read-ahead the records held may complete a log after the kill; a log not
        // completed keeps its count 0.
        if (afterStep < 21 && !readAhead)
            QCOMPARE(s.TripCount, 0);
        if (!r.core->steps.contains(21))
            QCOMPARE(s.TripCount, 0);
        QCOMPARE(s.FaultCount, 0);
    }

    // Monitoring: the unit goes away, comes back on the same port with new trips and a new
    // fault, and the next polls, with no connect, bring every record exactly once, in order;
    // then a download fails while the unit is away and works once it is back.
    void unitGoesAwayAndReturns()
    {
        QTemporaryDir dir;
        UnitImage want = loadImage(image(u"plant.json"_s));
        QProcess first;
        const QString where = startSim(first, image(u"plant.json"_s));
        QVERIFY(!where.isEmpty());
        Rig r(image(u"plant.json"_s));
        r.core->PollIntervalMs = Idle;
        useSim(r, where);
        TagHub::instance().setResponseTimeout(Timeout);
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        auto poll = [&r](int from) {
            r.core->steps.clear();
            r.core->Link.LinkStep = from;
            r.core->MonitoringTimer.stop();
            r.core->Poller.MonitoringTimerTimer();
            if (!QTest::qWaitFor([&r] { return r.core->MonitoringTimer.isActive(); }, Bound))
                return QList<int>{-1}; // never re-armed
            return r.core->steps;
        };
        QCOMPARE(poll(24), (QList<int>{25, 27}));

        stop(first);
        QList<int> failed = poll(24);
        QVERIFY(!failed.contains(-1));
        QCOMPARE(r.view.panel(), u"Обрыв связи"_s);
        const int resume = r.core->Link.LinkStep;
        QCOMPARE(resume, 24); // failed at the trip count

        for (int i = 0; i < 3; ++i)
            want.trips << newTrip(i);
        want.faults << newFault(9);
        QProcess second;
        const QString again =
            startSim(second, writeImage(dir, want, u"grown.json"_s), {u"--tcp"_s, where});
        QCOMPARE(again, where);

        // No connect by hand: the next poll opens the port again by itself, checks that the
        // unit is the one downloaded (the trip count's answer waits for that) and goes on.
        const QList<int> back = poll(resume);
        QCOMPARE(back.first(), 25);
        QCOMPARE(back.at(1), int(LinkSteps::UnitAddressSet));
        QCOMPARE(afterCheck(back), (QList<int>{25, 20, 20, 20, 23, 27, 20, 22}));
        QCOMPARE(poll(24), (QList<int>{25, 27}));
        compareRows(r.tripRows(), expectedTrips(want, 0), 4);
        compareRows(r.faultRows(), expectedFaults(want, 0), 3);
        QCOMPARE(r.core->Store.TripCount, int(want.trips.size()));
        QCOMPARE(r.core->Store.FaultCount, int(want.faults.size()));

        // Gone again, and back: a download works as soon as the unit answers, no connect.
        stop(second);
        QVERIFY(!r.download(Bound));
        QCOMPARE(r.view.failures.last(), FailureTexts[0]);
        QProcess third;
        QCOMPARE(startSim(third, writeImage(dir, want, u"grown.json"_s), {u"--tcp"_s, where}),
                 where);
        QVERIFY(r.download(Bound));
        compareRows(r.tripRows(), expectedTrips(want, 0), 4);
        compareRows(r.faultRows(), expectedFaults(want, 0), 3);
        stop(third);
    }
};

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
