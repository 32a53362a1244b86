// The download end to end through the built-in DEMO unit (and lvu-sim over TCP when built):
// every row of a realistic plant in both languages, the failure of every step, the block
// table's corner cases, the hand-over to the trip filler, and hostile units.
#include "common/LinkRig.h"

#include <QDir>
#include <QScopeGuard>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

// The configuration read into the store: every block of the image at its entries.
void compareBlocks(const LogStore& s, const UnitImage& img)
{
    int p = 0;
    for (const ImageBlock& b : img.blocks) {
        const BlockRecord& e = s.Blocks[size_t(p)];
        QCOMPARE(int(e.Number), b.number);
        QCOMPARE(int(e.Type), b.type);
        QCOMPARE(e.Name, b.nameBytes());
        QCOMPARE(int(s.BlockIndex[size_t(b.number)]), p);
        for (int i = 0; i < InputNames; ++i)
            QCOMPARE(e.Inputs[size_t(i)], i < b.inputs.size() ? toUnit(b.inputs[i]) : QByteArray());
        for (int i = 0; i < OutputNames; ++i)
            QCOMPARE(e.Outputs[size_t(i)],
                     i < b.outputs.size() ? toUnit(b.outputs[i]) : QByteArray());
        for (int k = 1; k <= ContinuationCount(b.type); ++k) {
            const BlockRecord& c = s.Blocks[size_t(p + k)];
            QCOMPARE(int(c.Number), b.number + k);
            QCOMPARE(int(c.Type), 27);
            QVERIFY(c.Name.isEmpty());
            QCOMPARE(int(s.BlockIndex[size_t(b.number + k)]), p + k);
        }
        p += 1 + ContinuationCount(b.type);
    }
}

UnitImage oneBlock(const QByteArray& rawName, const QStringList& inputs, const QStringList& outputs)
{
    UnitImage img;
    ImageBlock b;
    b.number = 3;
    b.type = 5;
    b.rawName = rawName;
    b.inputs = inputs;
    b.outputs = outputs;
    img.blocks << b;
    return img;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plantEveryRow_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Russian") << 0;
        QTest::newRow("English") << 1;
    }
    void plantEveryRow()
    {
        QFETCH(int, language);
        const UnitImage img = loadImage(image(u"plant.json"_s));
        Rig r(image(u"plant.json"_s), language);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        const LvuCore& c = *r.core;
        const StatusTextTable& t = statusTextsFor(language);

        compareBlocks(c.Store, img);
        QCOMPARE(c.Store.TripCount, int(img.trips.size()));
        QCOMPARE(c.Store.FaultCount, int(img.faults.size()));
        compareRows(r.tripRows(), expectedTrips(img, language), 4);
        compareRows(r.faultRows(), expectedFaults(img, language), 3);
        QCOMPARE(r.view.summaries[0], t[8] + QString::number(img.trips.size()) + t[7] + t[12] +
                                          QString::number(img.tripsSinceReset) + u"."_s);
        QCOMPARE(r.view.summaries[1], t[8] + QString::number(img.faults.size()) + t[9] + t[12] +
                                          QString::number(img.faultsSinceReset) + u"."_s);
        QCOMPARE(r.view.finished, QStringList{t[13]});
        QCOMPARE(r.view.panel(), t[13]);
        QVERIFY(r.view.failures.isEmpty());
        QCOMPARE(r.view.infos.first(), u"Соеденение с ЛВУ"_s); // Russian in both languages
        QCOMPARE(r.view.opened, 1);
        QCOMPARE(c.Link.LinkStep, 0);

        // A few rows by hand: an input at depth 0, an output at depth 6 of a type-23 block,
        // Flags 3 as a RUN, a fault input at depth 1, a fault with the address word.
        const auto trips = r.tripRows();
        const auto faults = r.faultRows();
        if (language == 0) {
            QCOMPARE(trips[0],
                     (LogTable::Row{u"03.01.2014"_s, u"04:15:40"_s, u"ПУСК.Пуск МТЗ"_s, u"RUN"_s}));
            QCOMPARE(trips[2][2], u"ПУСК.Телесигнал 2"_s);
            QCOMPARE(trips[5][2], u"ПУСК.Запрет АВР"_s);
            QCOMPARE(faults[1][2], u"НЕИСПР. ВОД.Вход 3 АЧР"_s);
            QCOMPARE(faults[14][2], u"ЛИШНИЙ БЛОК.АДРЕС 50"_s);
        } else {
            QCOMPARE(trips[1], (LogTable::Row{u"03.01.2014"_s, u"04:15:57"_s, u"STOP.Пуск МТЗ"_s,
                                              u"STOP"_s}));
            QCOMPARE(trips[5][2], u"RUN.Запрет АВР"_s);
            QCOMPARE(faults[13][2], u"ILLEGAL TYPE.ADDRESS 21"_s);
        }
    }

    // The same plant from lvu-sim over Modbus TCP on loopback.
    void plantOverTcp()
    {
        QProcess proc;
        const QString where = startSim(proc, image(u"plant.json"_s));
        if (where.isEmpty())
            QSKIP("lvu-sim is not built");
        const UnitImage img = loadImage(image(u"plant.json"_s));
        Rig r(image(u"plant.json"_s));
        LinkSettings s = LinkSettings::defaults();
        s.PortName = where.toLatin1();
        s.UseFtdi = 0;
        WriteConfigFile(s, r.dir.filePath(u"tavin.xml"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        compareRows(r.tripRows(), expectedTrips(img, 0), 4);
        compareRows(r.faultRows(), expectedFaults(img, 0), 3);
        QCOMPARE(r.view.summaries[1],
                 u"Считано 16  записей неисправностей, после последнего сброса  23."_s);
        proc.terminate();
        proc.waitForFinished(5000);
    }

    // The same plant from lvu-sim over Modbus RTU on a socat pty pair: on a sound line, and on
    // one that loses every 50th reply (the second send of each recovers it).
    void plantOverRtu_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("sound line") << QStringList{};
        QTest::newRow("every 50th reply lost") << QStringList{u"--drop-every"_s, u"50"_s};
    }
    void plantOverRtu()
    {
        QFETCH(QStringList, faults);
        if (!Cable::available())
            QSKIP("socat is not installed");
        Cable cable;
        QVERIFY(cable.start());
        QProcess proc;
        QVERIFY(startSerialSim(proc, cable, image(u"plant.json"_s), faults));

        const UnitImage img = loadImage(image(u"plant.json"_s));
        Rig r(image(u"plant.json"_s));
        const int timeout = TagHub::instance().responseTimeout();
        const auto restore =
            qScopeGuard([timeout] { TagHub::instance().setResponseTimeout(timeout); });
        TagHub::instance().setResponseTimeout(200);
        useSerial(r, cable.ours);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QVERIFY(r.view.failures.isEmpty());
        compareRows(r.tripRows(), expectedTrips(img, 0), 4);
        compareRows(r.faultRows(), expectedFaults(img, 0), 3);
        QCOMPARE(r.view.summaries[1],
                 u"Считано 16  записей неисправностей, после последнего сброса  23."_s);
        stop(proc);
    }

    // A failure (a Modbus exception) at the first command handled by each step ends the
    // download with that step's failure text and "Обрыв связи"; nothing is retried.
    void failureAtEachStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("failure");
        const int failures[24] = {-1, 0, 1, -1, 2,  3,  4,  4,  5,  5,  6,  7,
                                  8,  8, 8, 9,  10, 10, 10, 11, 12, 13, 15, 14};
        for (int s = 1; s <= 23; ++s)
            if (s != 3)
                QTest::addRow("step %d", s) << s << failures[s];
        // The trip count read again after the trip records: failed as the trip count.
        QTest::addRow("step %d", int(LinkSteps::LogCountChecked))
            << int(LinkSteps::LogCountChecked) << 11;
    }
    void failureAtEachStep()
    {
        QFETCH(int, step);
        QFETCH(int, failure);
        // Which request each step answers, from a clean run. Exact reads: each command is a
        // request of its own (with read-ahead some commands are answered from larger reads and
        // cannot fail; tst_faultmatrix covers each request of that).
        QList<int> steps;
        {
            Rig clean(image(u"plant.json"_s));
            TagHub::instance().setReadAhead(false);
            QVERIFY(clean.connect());
            QVERIFY(clean.download());
            steps = clean.core->steps;
        }
        const int nth = int(steps.indexOf(step)) + 1;
        QVERIFY2(nth > 0, "the plant's download passes every step");

        Rig r(image(u"plant.json"_s));
        TagHub::instance().setReadAhead(false);
        QVERIFY(r.connect());
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + nth;
        r.unit()->setFaultPlan(plan);
        QVERIFY(!r.download());
        QCOMPARE(r.view.failures, QStringList{FailureTexts[size_t(failure)]});
        QCOMPARE(r.view.panel(), u"Обрыв связи"_s);
        QCOMPARE(r.core->Link.LinkStep, 0);
        QCOMPARE(r.core->steps.size(), nth); // nothing after the failure
        QVERIFY(r.view.finished.isEmpty());
        // Counts of logs not completed stay 0.
        if (nth <= steps.indexOf(21)) // trip log not complete
            QCOMPARE(r.core->Store.TripCount, 0);
        if (nth <= steps.indexOf(23)) // fault log not complete
            QCOMPARE(r.core->Store.FaultCount, 0);
        // The trip filler, once done, does not cover the failure with the finished text.
        QTRY_VERIFY(!r.core->Tables.WriteTimer.isActive());
        QVERIFY(r.view.finished.isEmpty());
        QCOMPARE(r.view.failures.size(), 1);
    }

    // In English the failure text stays Russian; the status bar says "Disconnected". No answer
    // at all to the first command is failure 0.
    void noAnswerInEnglish()
    {
        Rig r(image(u"plant.json"_s), 1);
        TagHub::instance().setResponseTimeout(50);
        QVERIFY(r.connect());
        FaultPlan plan;
        plan.dropEvery = 1;
        r.unit()->setFaultPlan(plan);
        QVERIFY(!r.download());
        QCOMPARE(r.view.failures, QStringList{u"Не удалось подключить ЛВУ"_s});
        QCOMPARE(r.view.panel(), u"Disconnected"_s);
    }

    void blockTotal_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("finishes");
        QTest::addColumn<int>("firstVariableRequest"); // 0: not checked
        QTest::newRow("0 blocks") << image(u"empty.json"_s) << true << 3;
        QTest::newRow("200 blocks") << image(u"hostile-blocktotal200.json"_s) << true << 0;
        QTest::newRow("201 blocks") << image(u"hostile-blocktotal201.json"_s) << false << 0;
    }
    void blockTotal()
    {
        QFETCH(QString, file);
        QFETCH(bool, finishes);
        QFETCH(int, firstVariableRequest);
        Rig r(file);
        QVERIFY(r.connect());
        QCOMPARE(r.download(), finishes);
        if (!finishes) {
            QCOMPARE(r.view.failures, QStringList{FailureTexts[1]});
            QCOMPARE(r.core->steps, (QList<int>{1, 2}));
            return;
        }
        QCOMPARE(r.core->Loader.BlocksDone, r.core->Loader.BlockTotal);
        if (firstVariableRequest) // no descriptor: the trip count follows the directory
            QCOMPARE(r.core->steps.indexOf(19) + 1, firstVariableRequest);
    }

    // Empty logs: record 0 of each is still read once; counts stay 0; the whole sequence.
    void emptyLogs()
    {
        Rig r(image(u"empty.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(r.core->steps, (QList<int>{1, 2, 19, 20, 21, 20, 23, 22}));
        QCOMPARE(r.core->Store.TripCount, 0);
        QCOMPARE(r.core->Store.FaultCount, 0);
        QCOMPARE(r.view.summaries[0],
                 u"Считано 0  записей срабатываний, после последнего сброса  0."_s);
        QVERIFY(r.tripRows().empty());
    }

    // Names of 0, 9 and 10 characters (one chunk, one chunk, two chunks); Nin > 0 with
    // Nout = 0 ends after step 15; 99 bytes stay whole.
    void nameLengths_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("nameChunks");
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("9") << QByteArray("ABCDEFGHI") << 1;
        QTest::newRow("10") << QByteArray("ABCDEFGHIJ") << 2;
        QTest::newRow("19") << QByteArray("ABCDEFGHIJKLMNOPQRS") << 2;
        QTest::newRow("20") << QByteArray("ABCDEFGHIJKLMNOPQRST") << 3;
        QTest::newRow("99") << QByteArray(99, 'x') << 10;
    }
    void nameLengths()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, nameChunks);
        QTemporaryDir dir;
        Rig r(writeImage(dir, oneBlock(name, {u"Вход"_s}, {}), u"one.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(r.core->Store.Blocks[0].Name, name);
        QCOMPARE(r.core->Store.Blocks[0].Inputs[0], toUnit(u"Вход"_s));
        // Block: 4 5 6 7, then 8 9 and one (8 10) per further chunk, then 8 11, the input
        // 8 12 8 15, and nothing for outputs.
        QList<int> want{1, 2, 4, 5, 6, 7, 8, 9};
        for (int c = 1; c < nameChunks; ++c)
            want << 8 << 10;
        want << 8 << 11 << 8 << 12 << 8 << 15 << 19;
        QCOMPARE(r.core->steps.mid(0, want.size()), want);
    }

    // Nin = 0 and Nout = 0: the block is complete after step 11.
    void blockWithoutSignals()
    {
        QTemporaryDir dir;
        Rig r(writeImage(dir, oneBlock("Pult", {}, {}), u"one.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(r.core->steps.mid(0, 12), (QList<int>{1, 2, 4, 5, 6, 7, 8, 9, 8, 11, 19, 20}));
    }

    // The last command of the download arrives while the trip tables still fill (30 ms per
    // trip): "Please, wait!" and the filler ends it; or after they are full: it ends at once.
    // Either way it ends exactly once.
    void endBeforeAndAfterFiller_data()
    {
        QTest::addColumn<bool>("fillerLast");
        QTest::newRow("filler ends last") << true;
        QTest::newRow("sequence ends last") << false;
    }
    void endBeforeAndAfterFiller()
    {
        QFETCH(bool, fillerLast);
        QTemporaryDir dir;
        UnitImage img = loadImage(image(u"plant.json"_s));
        if (!fillerLast)
            img.trips = img.trips.mid(0, 1); // two ticks, long before the faults are read
        Rig r(writeImage(dir, img, u"img.json"_s), 0, /*fastFill*/ !fillerLast);
        QSignalSpy byFiller(&r.core->Loader, &Download::fillerFinishedDownload);
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QCOMPARE(r.view.infos.contains(StatusTextsRu[PleaseWaitText]), fillerLast);
        QCOMPARE(byFiller.size(), fillerLast ? 1 : 0);
        QTRY_VERIFY(!r.core->Tables.WriteTimer.isActive());
        QCOMPARE(r.view.finished.size(), 1);
        compareRows(r.tripRows(), expectedTrips(img, 0), 4);
    }

    // After a completed download (no monitoring), a connect is reported by step 0; also when
    // asked for through connectRequested.
    void connectAfterDownload()
    {
        Rig r(image(u"empty.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        r.view.downloadEnabled = -1;
        QVERIFY(r.connect());
        QCOMPARE(r.view.panel(), u"Последовательный канал подключен"_s);
        QCOMPARE(r.view.downloadEnabled, 1);

        QSignalSpy spy(&r.core->Loader, &Download::connectReported);
        r.core->connectRequested();
        QVERIFY(spy.wait());
        QCOMPARE(r.view.panel(), StatusTextsRu[SerialConnectedText]);
    }

    // A connect that fails (a port that cannot be opened) disables the download button.
    void connectFails()
    {
        Rig r(image(u"empty.json"_s), 1);
        LinkSettings s = LinkSettings::defaults();
        s.PortName = QDir(r.dir.path()).filePath(u"no-such-port"_s).toLocal8Bit();
        s.UseFtdi = 0;
        WriteConfigFile(s, r.dir.filePath(u"tavin.xml"_s));
        QVERIFY(!r.connect());
        QCOMPARE(r.view.panel(), u"Disconnected"_s);
        QCOMPARE(r.view.downloadEnabled, 0);
    }

    // Hostile units: the download completes or fails with its text; nothing beyond the
    // store's capacities is written (the sanitizer build catches any stray access).
    void hostile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("trips"); // expected TripCount (-1: not checked)
        QTest::addColumn<int>("faults");
        QTest::newRow("counts") << u"hostile-counts.json"_s << 1600 << 520;
        QTest::newRow("block numbers") << u"hostile-blocknumbers.json"_s << -1 << -1;
        QTest::newRow("entries") << u"hostile-entries.json"_s << -1 << -1;
        QTest::newRow("lists") << u"hostile-lists.json"_s << -1 << -1;
        QTest::newRow("long texts") << u"hostile-longtexts.json"_s << -1 << -1;
        QTest::newRow("200 blocks") << u"hostile-blocktotal200.json"_s << -1 << -1;
    }
    void hostile()
    {
        QFETCH(QString, file);
        QFETCH(int, trips);
        QFETCH(int, faults);
        const UnitImage img = loadImage(image(file));
        Rig r(image(file));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        const LogStore& s = r.core->Store;
        QVERIFY(s.TripCount >= 0 && s.TripCount <= TripCapacity);
        QVERIFY(s.FaultCount >= 0 && s.FaultCount <= FaultCapacity);
        if (trips >= 0) {
            QCOMPARE(s.TripCount, trips);
            QCOMPARE(s.FaultCount, faults);
        }
        for (const BlockRecord& b : s.Blocks) {
            QVERIFY(b.Name.size() <= 99);
            for (const auto& n : b.Inputs)
                QVERIFY(n.size() <= 99);
            for (const auto& n : b.Outputs)
                QVERIFY(n.size() <= 99);
        }
        QCOMPARE(r.core->Loader.BlocksDone, uint32_t(img.reportedBlockTotal()));
    }

    // Texts over 99 bytes are cut at 99; names past 6 inputs and 20 outputs are read past
    // and not stored; the outputs after 40 inputs still land in the right entry.
    void longListsAndTexts()
    {
        QTemporaryDir dir;
        QStringList inputs, outputs;
        for (int i = 0; i < 40; ++i)
            inputs << u"I%1"_s.arg(i);
        for (int i = 0; i < 25; ++i)
            outputs << u"O%1"_s.arg(i);
        UnitImage img = oneBlock(QByteArray(150, 'N'), inputs, outputs);
        img.blocks[0].outputs[0] = QString(120, u'Ы');
        Rig r(writeImage(dir, img, u"lists.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        const BlockRecord& b = r.core->Store.Blocks[0];
        QCOMPARE(b.Name, QByteArray(99, 'N'));
        QCOMPARE(b.Inputs[5], QByteArray("I5"));
        QCOMPARE(b.Outputs[0], toUnit(QString(99, u'Ы')));
        QCOMPARE(b.Outputs[19], QByteArray("O19"));
    }

    // More than 111 entries: the first 111 are stored, later blocks are read past; the
    // 8-bit entry position never wraps onto the front of the table.
    void entriesBeyondCapacity()
    {
        QTemporaryDir dir;
        UnitImage img;
        for (int i = 0; i < 30; ++i) { // 30 blocks of 10 entries
            ImageBlock b;
            b.number = (i * 10) % 112;
            b.type = 23;
            b.name = u"Шкаф %1"_s.arg(i);
            b.inputs = {u"Вход"_s};
            img.blocks << b;
        }
        Rig r(writeImage(dir, img, u"many.json"_s));
        QVERIFY(r.connect());
        QVERIFY(r.download());
        const LogStore& s = r.core->Store;
        QCOMPARE(r.core->Loader.BlocksDone, 30u);
        QCOMPARE(s.Blocks[0].Name, toUnit(u"Шкаф 0"_s));
        QCOMPARE(s.Blocks[100].Name, toUnit(u"Шкаф 10"_s));
        QCOMPARE(s.Blocks[110].Name, toUnit(u"Шкаф 11"_s));
        // Entry 260 would be entry 4 in 8 bits: block 0's continuation entry stays.
        QCOMPARE(int(s.Blocks[4].Type), 27);
        QCOMPARE(int(s.Blocks[4].Number), 4);
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
