// The main window on the DEMO unit with monitoring on: after a poll that brings several
// records, the newest record and the blank row after it are in sight in every grid, the
// grids of the view on screen and those parked out of sight alike (seen when shown).
#include "common/AppFixture.h"
#include "common/LinkRig.h"

#include "link/TReadLvuBottom.h"

#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace
{
constexpr int Idle = 600000; // polls are started by hand

// The window set on the DEMO unit serving the plant image, monitoring switched on.
struct DemoWindow {
    AppFixture f;
    QTemporaryDir dir;
    TMainForm* w = nullptr;

    explicit DemoWindow(const QString& view)
    {
        LinkSettings s = LinkSettings::defaults();
        s.PortName = "DEMO";
        s.UseFtdi = 0;
        const QString cfg = dir.filePath(u"tavin.xml"_s);
        WriteConfigFile(s, cfg);
        f.store({{"NUMBER_Table", view}, {"MONITORING_ON_OFF", "1"}, {"HEIGHT", "600"}});
        TagHub::instance().setConfigPath(cfg);
        TagHub::instance().setDemoImage(rig::image(u"plant.json"_s));
        w = f.startShown();
    }
    SimUnit* unit() { return TagHub::instance().demoUnit(); }

    // A download that hands over to polling; the first poll finds nothing new.
    bool download()
    {
        if (!QTest::qWaitFor([this] { return w->ToolButton9->isEnabled(); }, 10000))
            return false; // the start-up connect
        w->Core.PollIntervalMs = Idle;
        w->Core.Tables.WriteTimer.setInterval(0);
        QTimer::singleShot(0, w, [this] { w->FileNew1Execute(); }); // modal: runs its own loop
        return QTest::qWaitFor(
            [this] {
                return !ReadLvuBottom->isVisible() && w->Core.MonitoringTimer.isActive() &&
                       w->Core.Link.LinkStep == 24;
            },
            60000);
    }
    // One poll, until it has re-armed.
    bool poll()
    {
        w->Core.Poller.MonitoringTimerTimer();
        return QTest::qWaitFor(
            [this] { return w->Core.MonitoringTimer.isActive() && !w->Core.Poller.commandOut; },
            20000);
    }
};

// Grid row `row` (data rows count from 1) lies wholly inside the grid's viewport.
bool rowInSight(QTableView* g, int row)
{
    const QRect r = g->visualRect(g->model()->index(row - 1, 0));
    return r.isValid() && g->viewport()->rect().contains(r);
}

// The newest record (next row - 1) and the blank row after it are in sight.
void checkNewestInSight(QTableView* g, int nextRow)
{
    QVERIFY2(g->isVisible(), qPrintable(g->objectName()));
    QTRY_VERIFY2(
        rowInSight(g, nextRow - 1) && rowInSight(g, nextRow),
        qPrintable(g->objectName() +
                   u": newest row %1 or blank row %2 out of sight (rows %3 to %4 in sight)"_s
                       .arg(nextRow - 1)
                       .arg(nextRow)
                       .arg(g->rowAt(0) + 1)
                       .arg(g->rowAt(g->viewport()->height() - 1) + 1)));
}
} // namespace

class TestPolledRows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newestRowInSight_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("trips");
        QTest::addColumn<int>("faults");
        QTest::newRow("two tables, one record each") << "2" << 1 << 1;
        QTest::newRow("two tables, several records") << "2" << 7 << 30;
        QTest::newRow("one table, several records") << "1" << 7 << 30;
        QTest::newRow("one table, a screenful and more") << "1" << 40 << 45;
    }
    void newestRowInSight()
    {
        QFETCH(QString, view);
        QFETCH(int, trips);
        QFETCH(int, faults);
        DemoWindow d(view);
        QVERIFY(d.w);
        QVERIFY(d.download());
        TMainForm* w = d.w;
        LogStore& store = w->Core.Store;

        for (int round = 0; round < 2; ++round) { // a second poll adds below the first
            for (int i = 0; i < trips; ++i)
                d.unit()->addTrip(rig::newTrip(i));
            for (int i = 0; i < faults; ++i)
                d.unit()->addFault(rig::newFault(i));
            const int tripsBefore = store.TripCount, faultsBefore = store.FaultCount;
            QVERIFY(d.poll());
            QCOMPARE(store.TripCount, tripsBefore + trips);
            QCOMPARE(store.FaultCount, faultsBefore + faults);

            // The view on screen, then the other one; in the one-table view each page.
            for (int v = 0; v < 2; ++v) {
                const bool two = (v == 0) == (view == u"2"_s);
                if (two) {
                    w->N18Click();
                    checkNewestInSight(w->EventPanelGrid, store.TripRow);
                    checkNewestInSight(w->ErrorGridPanel, store.FaultRow);
                } else {
                    w->N17Click();
                    w->PageControl1->setCurrentWidget(w->EventSheet);
                    checkNewestInSight(w->EventGrid, store.TripRow);
                    w->PageControl1->setCurrentWidget(w->ErrorSheet);
                    checkNewestInSight(w->ErrorGrid, store.FaultRow);
                    w->PageControl1->setCurrentWidget(w->EventSheet);
                }
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
};

QTEST_MAIN(TestPolledRows)
#include "tst_polledrows.moc"
