// The main window writing its records to a PostgreSQL archive whose server is stopped hard
// while polling: the polled rows still appear, the status bar adds "Архив недоступен", and
// once the server is back on its port the note goes and the records that waited are in the
// archive.
#include "common/AppFixture.h"
#include "common/LinkRig.h"
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/ArchiveTexts.h"
#include "link/TReadLvuBottom.h"

#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

class TestArchiveWindow : public QObject
{
    Q_OBJECT
    PgCluster m_pg;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_pg.binariesFound())
            QSKIP("PostgreSQL binaries missing");
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    }
    void cleanupTestCase() { m_pg.stop(); }

    void serverStoppedWhilePolling()
    {
        const QString url = m_pg.createDatabase(u"window"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(m_pg.error()));
        AppFixture f;
        QTemporaryDir dir;
        LinkSettings s = LinkSettings::defaults();
        s.PortName = "DEMO";
        s.UseFtdi = 0;
        const QString cfg = dir.filePath(u"tavin.xml"_s);
        WriteConfigFile(s, cfg);
        f.store({{"MONITORING_ON_OFF", "1"}, {Stored::ArchiveUrl, url}});
        TagHub::instance().setConfigPath(cfg);
        TagHub::instance().setDemoImage(rig::image(u"plant.json"_s));
        TMainForm* w = f.startShown();
        QVERIFY(w);
        const QString note = archiveTextsFor(0).Unavailable;

        // A download that hands over to polling.
        QTRY_VERIFY_WITH_TIMEOUT(w->ToolButton9->isEnabled(), 10000); // the start-up connect
        w->Core.PollIntervalMs = 600000;                              // polls are started here
        w->Core.Tables.WriteTimer.setInterval(0);
        QTimer::singleShot(0, w, [w] { w->FileNew1Execute(); }); // modal: runs its own loop
        QTRY_VERIFY_WITH_TIMEOUT(!ReadLvuBottom->isVisible() &&
                                     w->Core.MonitoringTimer.isActive() &&
                                     w->Core.Link.LinkStep == 24,
                                 60000);
        auto archived = [&] {
            Archive a(ArchiveLocation::parse(url));
            return a.open() ? a.recordCount() : -1;
        };
        QTRY_COMPARE(archived(), qint64(76 + 16));
        QVERIFY(!w->statusPanel(1).contains(note));

        m_pg.stop();
        LogStore& store = w->Core.Store;
        for (int i = 0; i < 2; ++i) {
            TagHub::instance().demoUnit()->addTrip(rig::newTrip(i));
            const int before = store.TripRow;
            w->Core.Poller.MonitoringTimerTimer();
            QTRY_COMPARE(store.TripRow, before + 1); // the row is shown
            QTRY_VERIFY(w->Core.MonitoringTimer.isActive() && !w->Core.Poller.commandOut);
        }
        QTRY_VERIFY(w->statusPanel(1).contains(note));

        QVERIFY2(m_pg.restart(), qPrintable(m_pg.error()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->statusPanel(1).contains(note), 30000);
        QCOMPARE(archived(), qint64(76 + 16 + 2));
    }
};

QTEST_MAIN(TestArchiveWindow)
#include "tst_archivewindow.moc"
