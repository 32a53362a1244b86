// Another unit behind the same port while the window monitors: lvu-sim killed and started
// again on its port with another unit, with the same unit configured anew (a block renamed,
// names of the same length, so that only the name's words differ), or with the same unit
// holding new records; and the DEMO unit given another image and connected again through
// the connection dialog. Another unit stops polling before any of its records is read, says
// so in the status bar and hands nothing to the archive; the same unit goes on as ever.
#include "common/LinkRig.h"

#include "files/Settings.h"
#include "link/RecordSink.h"

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Idle = 600000; // no tick comes by itself: polls are started by hand
constexpr int Bound = 15000; // no outcome takes this long unless something hangs

enum Variant { OtherUnit, Renamed, SameUnit };
enum How { PortLostTcp, ConnectPollingOn, ConnectPollingOff };

// Counts what reaches the archive.
struct SinkSpy : RecordSink {
    int configurations = 0;
    int records = 0;
    void configurationRead(const LogStore&, int) override { ++configurations; }
    void recordRead(const LogStore&, int, int, bool) override { ++records; }
    void recordsDue() override {}
};

// The unit that answers after the swap: two trips and a fault more than the plant held.
UnitImage unitAfter(Variant v)
{
    UnitImage img = loadImage(image(u"plant.json"_s));
    if (v == OtherUnit)
        img.blocks.removeFirst();
    else if (v == Renamed)
        img.blocks.last().name = u"Пульт дежурного"_s; // "Пульт оператора", same length
    img.trips << newTrip(1) << newTrip(2);
    img.faults << newFault(3);
    img.tripsSinceReset += 2;
    img.faultsSinceReset += 1;
    return img;
}

// One poll from step 24: until it has re-armed, or polling stopped at another unit.
QList<int> pollOnce(Rig& r)
{
    StepCore& c = *r.core;
    c.clearSteps();
    c.MonitoringTimer.stop();
    pollNow(c);
    if (!runUntil(
            [&c] {
                return !c.Poller.commandOut &&
                       (c.MonitoringTimer.isActive() || c.Poller.otherUnit());
            },
            Bound))
        return {-1};
    return c.steps;
}

} // namespace

Q_DECLARE_METATYPE(Variant)
Q_DECLARE_METATYPE(How)

class TestUnitSwap : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void init() { Settings::setJournal(nullptr); }

    void swapped_data()
    {
        QTest::addColumn<How>("how");
        QTest::addColumn<Variant>("variant");
        QTest::addColumn<int>("language");
        const char* hows[] = {"lvu-sim restarted on its port", "DEMO, connect while polling",
                              "DEMO, connect, then a poll"};
        const char* variants[] = {"another unit", "a block renamed", "the same unit"};
        for (How h : {PortLostTcp, ConnectPollingOn, ConnectPollingOff})
            for (Variant v : {OtherUnit, Renamed, SameUnit})
                QTest::addRow("%s, %s", hows[h], variants[v]) << h << v << 0;
        QTest::addRow("%s, %s, English", hows[PortLostTcp], variants[Renamed])
            << PortLostTcp << Renamed << 1;
        QTest::addRow("%s, %s, English", hows[ConnectPollingOn], variants[OtherUnit])
            << ConnectPollingOn << OtherUnit << 1;
    }
    void swapped()
    {
        QFETCH(How, how);
        QFETCH(Variant, variant);
        QFETCH(int, language);
        const bool tcp = how == PortLostTcp;
        if (tcp && !QFile::exists(simPath))
            QSKIP("lvu-sim is not built");
        const UnitImage plant = loadImage(image(u"plant.json"_s));
        const UnitImage after = unitAfter(variant);
        const QString afterPath = writeImage(dir, after, u"after.json"_s);

        QProcess sim;
        QString where;
        Rig r(image(u"plant.json"_s), language);
        StepCore& c = *r.core;
        c.PollIntervalMs = Idle;
        if (tcp) {
            where = startSim(sim, image(u"plant.json"_s));
            QVERIFY(!where.isEmpty());
            useSim(r, where);
        }
        SinkSpy sink;
        c.recordSink = &sink;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        QCOMPARE(pollOnce(r), (QList<int>{25, 27})); // polling, nothing new
        const int handed = sink.records;

        switch (how) {
        case PortLostTcp: // the unit goes, another comes on the port; nobody connects
            stop(sim);
            QCOMPARE(startSim(sim, afterPath, {u"--tcp"_s, where}), where);
            break;
        case ConnectPollingOn: // polling armed: the connect checks at once
            TagHub::instance().setDemoImage(afterPath);
            QVERIFY(c.MonitoringTimer.isActive());
            QVERIFY(reconnect(r));
            QVERIFY(runUntil([&c] { return !c.Poller.commandOut; }, Bound));
            break;
        case ConnectPollingOff: // the check waits for the next poll
            TagHub::instance().setDemoImage(afterPath);
            c.MonitoringTimer.stop();
            c.Link.LinkStep = LinkSteps::Idle;
            QVERIFY(reconnect(r));
            QVERIFY(!c.Poller.commandOut);
            break;
        }
        // Polls until the outcome: a poll may first find the port closed.
        QList<int> seen = c.steps; // with the connect's check, if any
        for (int round = 0;
             round < 3 && !c.Poller.otherUnit() && c.Store.TripCount == int(plant.trips.size());
             ++round)
            seen += pollOnce(r);
        QVERIFY(!seen.contains(-1));
        // Checked before anything was taken: the configuration's words read again first.
        QVERIFY(seen.contains(LinkSteps::UnitWordsRead));
        const qsizetype checked = seen.lastIndexOf(LinkSteps::UnitWordsRead);
        QVERIFY(!seen.mid(0, checked).contains(LinkSteps::RecordRead));

        if (variant == SameUnit) {
            QVERIFY(!c.Poller.otherUnit());
            QCOMPARE(r.view.panel(), statusTextsFor(language)[UnitReachableText]);
            QVERIFY(c.MonitoringTimer.isActive());
            QCOMPARE(c.Store.TripCount, int(after.trips.size()));
            QCOMPARE(c.Store.FaultCount, int(after.faults.size()));
            compareRows(r.tripRows(), expectedTrips(after, language), 4, "trips");
            compareRows(r.faultRows(), expectedFaults(after, language), 3, "faults");
            QCOMPARE(sink.records, handed + 3);
            QCOMPARE(pollOnce(r), (QList<int>{25, 27}));
            stop(sim);
            return;
        }
        // Another unit: stopped before any of its records, nothing decoded, nothing handed.
        QVERIFY(c.Poller.otherUnit());
        QCOMPARE(r.view.panel(), statusTextsFor(language)[OtherUnitText]);
        QVERIFY(!c.MonitoringTimer.isActive());
        QCOMPARE(c.Link.LinkStep, LinkSteps::Idle);
        QVERIFY(!c.steps.contains(LinkSteps::RecordRead));
        QCOMPARE(c.Store.TripCount, int(plant.trips.size()));
        QCOMPARE(c.Store.FaultCount, int(plant.faults.size()));
        compareRows(r.tripRows(), expectedTrips(plant, language), 4, "trips");
        compareRows(r.faultRows(), expectedFaults(plant, language), 3, "faults");
        QCOMPARE(sink.records, handed);
        if (QTest::currentTestFailed())
            return;
        // Started again (the monitoring dialog, a tick): the same answer, nothing read.
        const QList<int> again = pollOnce(r);
        QVERIFY(!again.contains(LinkSteps::RecordRead) && !again.contains(-1));
        QVERIFY(c.Poller.otherUnit());
        QCOMPARE(c.Store.TripCount, int(plant.trips.size()));
        QCOMPARE(sink.records, handed);

        // A download of the unit now answering: its own names, and polling again.
        QVERIFY(r.download(Bound));
        QVERIFY(!c.Poller.otherUnit());
        compareRows(r.tripRows(), expectedTrips(after, language), 4, "trips");
        QCOMPARE(pollOnce(r), (QList<int>{25, 27}));
        QCOMPARE(r.view.panel(), statusTextsFor(language)[UnitReachableText]);
        stop(sim);
    }

    // The check costs reads of the unit, not its records: a reconnect to the same unit reads
    // the configuration's windows again (read-ahead: a few requests) and no record twice.
    void sameUnitCheckCost()
    {
        Rig r(image(u"plant.json"_s));
        StepCore& c = *r.core;
        c.PollIntervalMs = Idle;
        QVERIFY(r.connect());
        QVERIFY(r.download(Bound));
        QCOMPARE(pollOnce(r), (QList<int>{25, 27}));
        c.MonitoringTimer.stop();
        c.Link.LinkStep = LinkSteps::Idle;
        QVERIFY(reconnect(r));
        const quint64 before = TagHub::instance().transactions();
        const QList<int> steps = pollOnce(r);
        const qsizetype poll = steps.indexOf(25);
        QVERIFY(poll > 0);
        QCOMPARE(steps.mid(poll), (QList<int>{25, 27}));
        for (qsizetype i = 0; i < poll; ++i)
            QVERIFY(steps[i] == LinkSteps::UnitAddressSet || steps[i] == LinkSteps::UnitWordsRead);
        QCOMPARE(steps.first(), int(LinkSteps::UnitAddressSet));
        const quint64 requests = TagHub::instance().transactions() - before;
        QVERIFY2(requests < 40, qPrintable(QString::number(requests)));
        // Checked once: the next poll is a plain one.
        QCOMPARE(pollOnce(r), (QList<int>{25, 27}));
    }
};

QTEST_GUILESS_MAIN(TestUnitSwap)
#include "tst_unitswap.moc"
