// Read-ahead: what goes to the unit for each command, and that it changes nothing the program
// sees. Against the built-in DEMO unit (requests counted by the unit itself), lvu-sim over
// Modbus TCP and over Modbus RTU on a socat pty pair, a unit that refuses larger reads, and
// every unit image: the same steps, texts and rows as with one exact read per command.
#include "common/LinkRig.h"

#include "taghub/LinkTransport.h"
#include "taghub/ReadAhead.h"
#include "unit/UnitMap.h"

#include <QScopeGuard>
#include <QStandardPaths>
#include <map>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

constexpr int Wait = 15000;

// Everything a download shows and stores.
struct Outcome {
    bool ended = false;
    QList<int> steps;
    QStringList infos, failures, finished, panels;
    QString summaries[2];
    int tripCount = 0, faultCount = 0;
    std::vector<LogTable::Row> trips, faults;
    QByteArray store; // raw records and the block table as received
    quint64 commands = 0, transactions = 0;
};

QByteArray storeBytes(const LogStore& s)
{
    QByteArray b;
    for (int i = 0; i < s.TripCount; ++i)
        b.append(reinterpret_cast<const char*>(s.Trips[size_t(i)].bytes.data()), 12);
    for (int i = 0; i < s.FaultCount; ++i)
        b.append(reinterpret_cast<const char*>(s.Faults[size_t(i)].bytes.data()), 18);
    for (const BlockRecord& e : s.Blocks) {
        b += e.Name + char(e.Number) + char(e.Type);
        for (const QByteArray& n : e.Inputs)
            b += n + '\0';
        for (const QByteArray& n : e.Outputs)
            b += n + '\0';
    }
    b.append(reinterpret_cast<const char*>(s.BlockIndex.data()), qsizetype(s.BlockIndex.size()));
    return b;
}

// One connect and one download of an image from the unit the rig's tavin.xml names.
Outcome download(Rig& r)
{
    Outcome o;
    TagHub& hub = TagHub::instance();
    if (!r.connect())
        return o;
    const quint64 commands = hub.commandsDone(), sent = hub.transactions();
    o.ended = r.download(120000);
    // A failed download has no end of its own: it has ended when the filler has stopped.
    runUntil([&r] { return !r.core->Tables.WriteTimer.isActive(); }, Wait);
    o.commands = hub.commandsDone() - commands;
    o.transactions = hub.transactions() - sent;
    const StepCore& c = *r.core;
    o.steps = c.steps;
    o.infos = r.view.infos;
    o.failures = r.view.failures;
    o.finished = r.view.finished;
    o.panels = r.view.panels;
    o.summaries[0] = r.view.summaries[0];
    o.summaries[1] = r.view.summaries[1];
    o.tripCount = c.Store.TripCount;
    o.faultCount = c.Store.FaultCount;
    o.trips = r.tripRows();
    o.faults = r.faultRows();
    o.store = storeBytes(c.Store);
    return o;
}

const QStringList Images{u"plant.json"_s,
                         u"empty.json"_s,
                         u"full.json"_s,
                         u"hostile-blocknumbers.json"_s,
                         u"hostile-blocktotal200.json"_s,
                         u"hostile-blocktotal201.json"_s,
                         u"hostile-counts.json"_s,
                         u"hostile-entries.json"_s,
                         u"hostile-lists.json"_s,
                         u"hostile-longtexts.json"_s};

} // namespace

Q_DECLARE_METATYPE(FaultPlan)

class TestReadAhead : public QObject
{
    Q_OBJECT
    std::map<QString, Outcome> m_exact; // image -> the download with exact reads
    std::unique_ptr<Rig> m_rig;         // command-level tests: the plant on DEMO
    NoticeTaker m_rx;
    int m_issued = 0;

    SimUnit* unit() { return TagHub::instance().demoUnit(); }
    int requests() { return unit()->requestCount(); }

    uint32_t run(int code, int p4 = 0, int p5 = 0, int p6 = 0)
    {
        writeCommand(code, p4, p5, p6);
        ++m_issued;
        if (!QTest::qWaitFor([&] { return m_rx.count() >= m_issued; }, Wait))
            return 0xDEAD;
        return m_rx.statuses.last();
    }
    uint32_t setAddress(int a) { return run(UnitMap::SetAddress, UnitMap::SetAddressParam, a); }
    uint32_t readWords(int n) { return run(UnitMap::ReadWords, UnitMap::readWordsParam(n)); }
    uint32_t readVariable(int v)
    {
        return run(UnitMap::ReadVariable, UnitMap::readVariableParam(v));
    }
    uint32_t readRecord(int log, int index) { return run(6, log, index, log ? 12 : 18); }
    QList<uint> results(int n) { return tagResults(n); }
    // The plant on DEMO, its notices counted here.
    bool connectPlant(const QString& imagePath = image(u"plant.json"_s))
    {
        m_rig = std::make_unique<Rig>(imagePath);
        m_rx.statuses.clear();
        m_issued = 0;
        BindNotifyWindow(&m_rx);
        return run(2) == LinkStatus::Ok;
    }

    const Outcome& exact(const QString& name)
    {
        auto it = m_exact.find(name);
        if (it == m_exact.end()) {
            Rig r(image(name));
            TagHub::instance().setReadAhead(false);
            it = m_exact.emplace(name, download(r)).first;
        }
        return it->second;
    }

private Q_SLOTS:
    void cleanup()
    {
        BindNotifyWindow(nullptr);
        m_rig.reset();
    }

    // A set-address goes to the unit only when the next read needs the unit's pointer there:
    // to an address not held at once (a unit that does not answer fails it, as without
    // read-ahead), else with the read that finds its bytes not held. A read of bytes not held
    // reads 125 registers from the pointer; reads of held bytes send nothing. Every command
    // has its notice, in order, with the unit's words.
    void windowReads()
    {
        QVERIFY(connectPlant());
        const QByteArray& mem = unit()->memory();
        struct Read {
            int address, words;
            int setRequests, readRequests; // requests the set-address and the read sent
        };
        const Read reads[] = {
            {2048, 3, 1, 1},       // set-address 2048, then the window
            {2054, 2, 0, 0},       // held
            {2049, 5, 0, 0},       // odd address, held
            {2048 + 244, 3, 0, 0}, // the last held bytes
            {2048 + 246, 3, 0, 2}, // one byte beyond: the pointer moves with the new window
            {2048 + 246, 5, 0, 0}, {100, 9, 1, 1}, // backwards
            {2060, 4, 0, 0},                       // the first window is still held
        };
        for (const Read& read : reads) {
            const int before = requests();
            QCOMPARE(setAddress(read.address), LinkStatus::Ok);
            QCOMPARE(requests() - before, read.setRequests);
            if (read.setRequests)
                QCOMPARE(TagHub::instance().lastRequest(),
                         LinkPdu::writeRegisters(0x10, {uint16_t(read.address), 0}));
            QCOMPARE(readWords(read.words), LinkStatus::Ok);
            QCOMPARE(results(read.words), windowWords(mem, read.address, read.words));
            QCOMPARE(requests() - before, read.setRequests + read.readRequests);
            if (read.readRequests) {
                QCOMPARE(TagHub::instance().lastRequest(), LinkPdu::readRegisters(4, 0x10, 125));
                QCOMPARE(unit()->memoryPointer(), uint32_t(read.address));
            }
        }
        QCOMPARE(m_rx.count(), m_issued);
        QCOMPARE(m_rx.statuses, QList<uint32_t>(m_issued, LinkStatus::Ok));
        QCOMPARE(TagHub::instance().commandsDone(), quint64(m_issued));
    }

    // Records: as many as one read carries (20 trips, 13 faults), never past the count the
    // unit reported; an index at or past it is always asked of the unit, which has logged a
    // record there since.
    void recordReads_data()
    {
        QTest::addColumn<int>("log");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("reads"); // registers asked by each request, in order
        QTest::newRow("45 trips") << 1 << 45 << QList<int>{20 * 6, 20 * 6, 5 * 6};
        QTest::newRow("20 trips") << 1 << 20 << QList<int>{20 * 6};
        QTest::newRow("1 trip") << 1 << 1 << QList<int>{6};
        QTest::newRow("30 faults") << 0 << 30 << QList<int>{13 * 9, 13 * 9, 4 * 9};
        QTest::newRow("14 faults") << 0 << 14 << QList<int>{117, 9};
        QTest::newRow("none") << 1 << 0 << QList<int>{};
    }
    void recordReads()
    {
        QFETCH(int, log);
        QFETCH(int, count);
        QFETCH(QList<int>, reads);
        UnitImage img;
        for (int i = 0; i < count; ++i) {
            if (log == 1)
                img.trips << newTrip(i % 60);
            else
                img.faults << newFault(i % 60);
        }
        QTemporaryDir dir;
        QVERIFY(connectPlant(writeImage(dir, img, u"unit.json"_s)));
        QCOMPARE(readVariable(UnitMap::logOf(log).countVariable), LinkStatus::Ok);
        QCOMPARE(results(1), QList<uint>{uint(count)});
        QList<int> asked;
        for (int i = 0; i < count; ++i) {
            const int before = requests();
            QCOMPARE(readRecord(log, i), LinkStatus::Ok);
            QCOMPARE(results(log ? 6 : 9),
                     recordWords(log ? UnitImage::tripBytes(img.trips.at(i))
                                     : UnitImage::faultBytes(img.faults.at(i))));
            if (requests() > before) {
                QCOMPARE(requests(), before + 1);
                asked << uint8_t(TagHub::instance().lastRequest().at(4));
            }
        }
        QCOMPARE(asked, reads);
        // Logged after the count was read: asked of the unit, not taken for an empty record.
        if (log == 1)
            unit()->addTrip(newTrip(59));
        else
            unit()->addFault(newFault(59));
        const int before = requests();
        QCOMPARE(readRecord(log, count), LinkStatus::Ok);
        QCOMPARE(requests(), before + 1);
        QCOMPARE(results(log ? 6 : 9), recordWords(log ? UnitImage::tripBytes(newTrip(59))
                                                       : UnitImage::faultBytes(newFault(59))));
        QCOMPARE(m_rx.count(), m_issued);
    }

    // Held bytes and records are dropped by a variable read, a failed command, a new
    // connection and the start of a download or poll: the same reads go to the unit again.
    void neverStale_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("requests"); // the second window read and record read
        QTest::newRow("nothing") << u"nothing"_s << 0;
        QTest::newRow("a variable read") << u"variable"_s << 3;
        QTest::newRow("a failed command") << u"failure"_s << 3;
        QTest::newRow("a connect") << u"connect"_s << 3;
        QTest::newRow("a download or poll starts") << u"drop"_s << 3;
    }
    void neverStale()
    {
        QFETCH(QString, between);
        QFETCH(int, requests);
        QVERIFY(connectPlant());
        QCOMPARE(readVariable(UnitMap::TripCount), LinkStatus::Ok);
        QVERIFY(results(1).first() > 2);
        QCOMPARE(readRecord(1, 0), LinkStatus::Ok);
        QCOMPARE(setAddress(2048), LinkStatus::Ok);
        QCOMPARE(readWords(3), LinkStatus::Ok);
        const QList<uint> words = results(3);
        if (between == u"variable") {
            QCOMPARE(readVariable(UnitMap::TripsSinceReset), LinkStatus::Ok);
        } else if (between == u"failure") {
            FaultPlan plan;
            plan.exceptionNth = this->requests() + 1;
            unit()->setFaultPlan(plan);
            QCOMPARE(readVariable(UnitMap::TripsSinceReset), LinkStatus::ExceptionBase + 4);
        } else if (between == u"connect") {
            QCOMPARE(run(2), LinkStatus::Ok);
        } else if (between == u"drop") {
            m_rig->core->Link.dropHeld();
        }
        const int before = this->requests();
        QCOMPARE(setAddress(2050), LinkStatus::Ok);
        QCOMPARE(readWords(2), LinkStatus::Ok);
        QCOMPARE(results(2), words.mid(1, 2));
        // A count dropped with the rest: the record is read alone, exactly.
        QCOMPARE(readRecord(1, 1), LinkStatus::Ok);
        QCOMPARE(this->requests() - before, requests);
        if (requests)
            QCOMPARE(uint8_t(TagHub::instance().lastRequest().at(4)), uint8_t(6));
        QCOMPARE(results(6), recordWords(UnitImage::tripBytes(unit()->image().trips.at(1))));
    }

    // A unit that refuses a larger read (exception 2 or 3, or a malformed reply) is asked
    // again with the exact size, and gets exact reads for the rest of the connection; a new
    // connection tries larger reads again. Any other failure of a larger read fails the
    // command; a lost reply is sent again.
    void refusingUnit_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<uint>("status");      // of the first read
        QTest::addColumn<QList<int>>("first"); // registers asked by its requests
        QTest::addColumn<bool>("exact");       // exact reads afterwards
        FaultPlan p;
        p.maxWindow = 5;
        QTest::newRow("window of 5 registers")
            << p << uint(LinkStatus::Ok) << QList<int>{125, 3} << true;
        p = {};
        p.exceptionNth = 3;
        p.exceptionCode = 3;
        QTest::newRow("exception 3") << p << uint(LinkStatus::Ok) << QList<int>{125, 3} << true;
        p = {};
        p.corruptNth = 3;
        QTest::newRow("malformed reply") << p << uint(LinkStatus::Ok) << QList<int>{125, 3} << true;
        p = {};
        p.exceptionNth = 3;
        p.exceptionCode = 4;
        QTest::newRow("exception 4")
            << p << uint(LinkStatus::ExceptionBase + 4) << QList<int>{125} << false;
        p = {};
        p.dropNth = 3;
        QTest::newRow("reply lost once")
            << p << uint(LinkStatus::Ok) << QList<int>{125, 125} << false;
    }
    void refusingUnit()
    {
        QFETCH(FaultPlan, plan);
        QFETCH(uint, status);
        QFETCH(QList<int>, first);
        QFETCH(bool, exact);
        QVERIFY(connectPlant());
        TagHub::instance().setResponseTimeout(200);
        const QByteArray& mem = unit()->memory();
        const int connectRequests = requests();
        plan.dropNth = plan.dropNth ? connectRequests + plan.dropNth : 0;
        plan.exceptionNth = plan.exceptionNth ? connectRequests + plan.exceptionNth : 0;
        plan.corruptNth = plan.corruptNth ? connectRequests + plan.corruptNth : 0;
        unit()->setFaultPlan(plan);
        QCOMPARE(readVariable(UnitMap::TripCount), LinkStatus::Ok);
        QCOMPARE(setAddress(2048), LinkStatus::Ok);
        const int before = requests();
        QCOMPARE(readWords(3), status);
        if (status == LinkStatus::Ok)
            QCOMPARE(results(3), windowWords(mem, 2048, 3));
        QCOMPARE(requests() - before, int(first.size()));
        QCOMPARE(uint8_t(TagHub::instance().lastRequest().at(4)), uint8_t(first.last()));

        // The records and the next window: exact, or larger again.
        QCOMPARE(readVariable(UnitMap::TripCount), LinkStatus::Ok);
        QCOMPARE(readRecord(1, 0), LinkStatus::Ok);
        const int trips = std::min(20, unit()->tripCount());
        QCOMPARE(uint8_t(TagHub::instance().lastRequest().at(4)), uint8_t(exact ? 6 : 6 * trips));
        QCOMPARE(setAddress(3000), LinkStatus::Ok);
        QCOMPARE(readWords(5), LinkStatus::Ok);
        QCOMPARE(results(5), windowWords(mem, 3000, 5));
        QCOMPARE(uint8_t(TagHub::instance().lastRequest().at(4)), uint8_t(exact ? 5 : 125));
        if (plan.maxWindow == 0)
            return;
        // A new connection asks for the larger read once more.
        QCOMPARE(run(2), LinkStatus::Ok);
        const int again = requests();
        QCOMPARE(setAddress(4000), LinkStatus::Ok);
        QCOMPARE(readWords(5), LinkStatus::Ok);
        QCOMPARE(results(5), windowWords(mem, 4000, 5));
        QCOMPARE(requests() - again, 3);
        QCOMPARE(m_rx.count(), m_issued);
    }

    // Over a slow serial line a reply of 125 registers would outlast the response timeout:
    // reads are kept to what half the timeout carries (11 bits a character, 5 bytes of frame).
    void slowLine_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("window"); // registers of a window read
        QTest::addColumn<int>("trips");  // registers of a trip read
        QTest::newRow("TCP or DEMO") << 0 << 1000 << 125 << 20 * 6;
        QTest::newRow("19200") << 19200 << 1000 << 125 << 20 * 6;
        QTest::newRow("4800") << 4800 << 1000 << 106 << 102;
        QTest::newRow("2400") << 2400 << 1000 << 52 << 48;
        QTest::newRow("1200") << 1200 << 1000 << 24 << 24;
        QTest::newRow("1200, short timeout") << 1200 << 200 << 3 << 6;
    }
    void slowLine()
    {
        QFETCH(int, baud);
        QFETCH(int, timeout);
        QFETCH(int, window);
        QFETCH(int, trips);
        ReadAhead ra;
        ra.connected(baud, timeout);
        ReadAhead::Step s = ra.begin(UnitMap::SetAddress, UnitMap::SetAddressParam, 2048, 0);
        QCOMPARE(s.kind, ReadAhead::Step::Send);
        QCOMPARE(s.request, LinkPdu::writeRegisters(0x10, {2048, 0}));
        s = ra.replied(LinkStatus::Ok, s.request.left(5));
        QCOMPARE(s.kind, ReadAhead::Step::Answer);
        QCOMPARE(s.status, LinkStatus::Ok);
        s = ra.begin(UnitMap::ReadWords, UnitMap::readWordsParam(3), 0, 0);
        QCOMPARE(s.kind, ReadAhead::Step::Send);
        QCOMPARE(s.request, LinkPdu::readRegisters(4, 0x10, uint16_t(window)));
        ra.begin(UnitMap::ReadVariable, UnitMap::readVariableParam(UnitMap::TripCount), 0, 0);
        QCOMPARE(ra.replied(LinkStatus::Ok, QByteArray::fromHex("03020064")).status,
                 LinkStatus::Ok);
        s = ra.begin(UnitMap::ReadRecord, 1, 0, 12);
        QCOMPARE(s.request, LinkPdu::readRegisters(4, 0x1000, uint16_t(trips)));
    }

    // Every image, over DEMO, Modbus TCP and Modbus RTU, from a unit that takes the larger
    // reads and from one that refuses reads of more than 5 registers: the same steps, texts,
    // rows, counts and stored bytes as the download with exact reads, in fewer transactions.
    void sameAsExactReads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("maxWindow");
        for (const QString& name : Images)
            for (const char* transport : {"DEMO", "TCP", "RTU"})
                for (int maxWindow : {0, 5}) {
                    // 68,000 requests over the pty pair: several minutes; the same requests
                    // go over TCP, and the same link over RTU with the unit taking them.
                    if (name == u"full.json" && maxWindow && transport == QByteArray("RTU"))
                        continue;
                    QTest::addRow("%s, %s%s", qPrintable(name), transport,
                                  maxWindow ? ", window of 5" : "")
                        << name << QString::fromLatin1(transport) << maxWindow;
                }
    }
    void sameAsExactReads()
    {
        QFETCH(QString, name);
        QFETCH(QString, transport);
        QFETCH(int, maxWindow);
        const Outcome want = exact(name);
        QVERIFY(!want.steps.isEmpty());
        QCOMPARE(want.transactions, want.commands); // one request a command

        Rig r(image(name));
        QProcess sim;
        Cable cable;
        QStringList args;
        if (maxWindow)
            args << u"--max-window"_s << QString::number(maxWindow);
        if (transport == u"DEMO") {
            FaultPlan plan;
            plan.maxWindow = maxWindow;
            r.unit()->setFaultPlan(plan);
        } else if (transport == u"TCP") {
            const QString where = startSim(sim, image(name), args);
            QVERIFY2(!where.isEmpty(), "lvu-sim did not start");
            useSim(r, where);
        } else {
            if (!Cable::available())
                QSKIP("socat is not installed");
            QVERIFY(cable.start());
            QVERIFY(startSerialSim(sim, cable, image(name), args));
            useSerial(r, cable.ours);
        }
        const auto stopSim = qScopeGuard([&sim] { stop(sim); });
        QVERIFY(TagHub::instance().readAhead());
        const Outcome got = download(r);

        QCOMPARE(got.ended, want.ended);
        QCOMPARE(got.steps, want.steps);
        QCOMPARE(got.commands, want.commands);
        // The texts shown, but for "waiting for the trip tables", which shows when the fault
        // log was read before the trip tables had filled: a matter of time.
        const auto shown = [](QStringList infos) {
            infos.removeAll(StatusTextsRu[PleaseWaitText]);
            return infos;
        };
        QCOMPARE(shown(got.infos), shown(want.infos));
        QCOMPARE(got.failures, want.failures);
        QCOMPARE(got.finished, want.finished);
        QCOMPARE(got.panels, want.panels);
        QCOMPARE(got.summaries[0], want.summaries[0]);
        QCOMPARE(got.summaries[1], want.summaries[1]);
        QCOMPARE(got.tripCount, want.tripCount);
        QCOMPARE(got.faultCount, want.faultCount);
        compareRows(got.trips, want.trips, LogTable::Columns, "trip");
        compareRows(got.faults, want.faults, LogTable::Columns, "fault");
        QVERIFY(got.store == want.store);
        // Fewer transactions; exact ones (after the one refused, and over TCP the pointer set
        // to the address itself again) never more than the commands. Over TCP each window
        // read is followed by the read of the pointer that checks it, and read and checked a
        // second time.
        const qsizetype windowReads =
            std::count_if(want.steps.begin(), want.steps.end(), [](int s) {
                return s == LinkSteps::DirectoryRead || s == LinkSteps::SlotRead ||
                       s == LinkSteps::DescriptorRead ||
                       (s >= LinkSteps::BlockNameStart && s <= LinkSteps::OutputAddressRead);
            });
        const quint64 tcp = transport == u"TCP" ? 3 * quint64(windowReads) + 1 : 0;
        if (maxWindow)
            QVERIFY2(got.transactions <= want.transactions + 1 + tcp,
                     qPrintable(u"%1 transactions"_s.arg(got.transactions)));
        else if (want.commands > 20)
            QVERIFY2(got.transactions * 4 < want.transactions,
                     qPrintable(u"%1 transactions, %2 with exact reads"_s.arg(got.transactions)
                                    .arg(want.transactions)));
        qInfo("%s: %llu commands, %llu transactions (exact reads %llu)", qPrintable(name),
              static_cast<unsigned long long>(got.commands),
              static_cast<unsigned long long>(got.transactions),
              static_cast<unsigned long long>(want.transactions));
    }

    // A poll that finds k new trips and j new faults costs ceil(k/20) and ceil(j/13) record
    // reads besides its four variables, and brings the rows a fresh download brings.
    void pollCost_data()
    {
        QTest::addColumn<int>("trips");
        QTest::addColumn<int>("faults");
        QTest::newRow("1 and 1") << 1 << 1;
        QTest::newRow("20 and 13") << 20 << 13;
        QTest::newRow("21 and 14") << 21 << 14;
        QTest::newRow("45 and 27") << 45 << 27;
    }
    void pollCost()
    {
        QFETCH(int, trips);
        QFETCH(int, faults);
        Rig r(image(u"plant.json"_s));
        r.core->PollIntervalMs = 600000;
        QVERIFY(r.connect());
        QVERIFY(r.download());
        UnitImage want = loadImage(image(u"plant.json"_s));
        for (int i = 0; i < trips; ++i) {
            r.unit()->addTrip(newTrip(i % 60));
            want.trips << newTrip(i % 60);
        }
        for (int i = 0; i < faults; ++i) {
            r.unit()->addFault(newFault(i % 60));
            want.faults << newFault(i % 60);
        }
        StepCore& c = *r.core;
        const quint64 sent = TagHub::instance().transactions();
        c.steps.clear();
        c.MonitoringTimer.stop();
        pollNow(c);
        QVERIFY(runUntil([&c] { return c.MonitoringTimer.isActive(); }, Wait));
        QCOMPARE(c.steps.count(20), trips + faults); // one notice per record, as ever
        QCOMPARE(TagHub::instance().transactions() - sent,
                 quint64(4 + (trips + 19) / 20 + (faults + 12) / 13));
        compareRows(r.tripRows(), expectedTrips(want, 0), 4, "trip");
        compareRows(r.faultRows(), expectedFaults(want, 0), 3, "fault");
    }
};

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
