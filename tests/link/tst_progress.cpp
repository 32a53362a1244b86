// The download progress window: its design, language, failure and finish displays, closing
// with OK, the animations, and a whole download from the built-in demo unit through it.
#include "common/AppFixture.h"

#include "link/Download.h"
#include "link/StatusTexts.h"
#include "link/TReadLvuBottom.h"
#include "sim/SimUnit.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

class TestProgress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void design()
    {
        AppFixture f;
        f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        QCOMPARE(p->size(), QSize(752, 182));
        QVERIFY(!(p->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(p->windowFlags() & Qt::WindowSystemMenuHint));
        QCOMPARE(p->Infostring->pos(), QPoint(35, 88));
        QCOMPARE(p->Infostring->text(), QStringLiteral("Infostring"));
        QCOMPARE(p->Infostring->font().pixelSize(), 21);
        QVERIFY(p->Infostring->font().bold());
        QCOMPARE(p->OKBtn->geometry(), QRect(319, 140, 79, 25));
        QVERIFY(p->OKBtn->isHidden());
        QVERIFY(p->OKBtn->isDefault());
        QCOMPARE(p->Animate1->geometry(), QRect(176, 24, 260, 40));
        // Cancel takes OK's place while a download runs; Enter never presses it.
        QCOMPARE(p->CancelBtn->geometry(), p->OKBtn->geometry());
        QVERIFY(p->CancelBtn->isHidden());
        QVERIFY(!p->CancelBtn->isDefault());
        QVERIFY(!p->CancelBtn->autoDefault());
        QCOMPARE(p->CancelBtn->text(), QStringLiteral("Отмена"));
        QCOMPARE(p->toolTip(), QStringLiteral("Индикация загрузки"));
        QCOMPARE(p->windowTitle(), QStringLiteral("Чтения информации из ЛВУ"));
        QCOMPARE(&p->StatusTexts(), &StatusTextsRu);
        MainForm->LangButtonClick();
        QCOMPARE(p->CancelBtn->text(), QStringLiteral("Cancel"));
    }

    // A failure of the download shows the Russian failure text in the window in both
    // languages and "Disconnected" or its Russian counterpart in the status bar.
    void failure_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("status");
        QTest::newRow("English 0") << true << 0 << "Disconnected";
        QTest::newRow("English 15") << true << 15 << "Disconnected";
        QTest::newRow("Russian 12") << false << 12 << "Обрыв связи";
    }
    void failure()
    {
        QFETCH(bool, english);
        QFETCH(int, k);
        QFETCH(QString, status);
        AppFixture f;
        TMainForm* w = f.start();
        if (english)
            w->LangButtonClick();
        TReadLvuBottom* p = ReadLvuBottom;
        p->ShowAnimation(0);
        w->Core.Link.LinkStep = 9;
        w->Core.Loader.ShowFailure(k);
        QCOMPARE(p->Infostring->text(), FailureTexts[size_t(k)]);
        QCOMPARE(w->statusPanel(1), status);
        QCOMPARE(w->Core.Link.LinkStep, 0);
        QVERIFY(!p->OKBtn->isHidden());
        QVERIFY(p->OKBtn->isEnabled());
        QVERIFY(p->Animate1->isHidden());
        QCOMPARE(p->animation()->state(), QMovie::NotRunning);
    }

    // An index outside the failure table never reads outside it: the window shows the
    // nearest text of the table.
    void failureIndexOutsideTheTable()
    {
        AppFixture f;
        TMainForm* w = f.start();
        for (int k : {-1, 16, 1000}) {
            w->Core.Loader.ShowFailure(k);
            QCOMPARE(ReadLvuBottom->Infostring->text(),
                     k < 0 ? FailureTexts.front() : FailureTexts.back());
        }
    }

    void finished()
    {
        AppFixture f;
        TMainForm* w = f.start();
        w->LangButtonClick();
        w->Core.Loader.ShowFinished();
        QCOMPARE(ReadLvuBottom->Infostring->text(), QStringLiteral("Download successfully"));
        QCOMPARE(w->statusPanel(1), QStringLiteral("Download successfully"));
        QVERIFY(!ReadLvuBottom->OKBtn->isHidden());
        QVERIFY(w->ToolButton2->isEnabled());
        for (QAction* a : {w->FileSaveItem, w->FileSaveAsItem, w->MenuItem4, w->MenuItem5})
            QVERIFY(a->isEnabled());
    }

    // A language switch while the window is hidden changes its caption and the table the
    // next download reads.
    void languageWhileHidden()
    {
        AppFixture f;
        TMainForm* w = f.start();
        w->LangButtonClick();
        QCOMPARE(ReadLvuBottom->windowTitle(), QStringLiteral("Download from CPU"));
        QCOMPARE(&ReadLvuBottom->StatusTexts(), &StatusTextsEn);
        w->LangButtonClick();
        QCOMPARE(&ReadLvuBottom->StatusTexts(), &StatusTextsRu);
    }

    // OK closes the window and leaves one blank in it and in the status bar; Esc does not
    // close it (with no download running it cancels nothing).
    void okClosesWithOneBlank()
    {
        AppFixture f;
        TMainForm* w = f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        bool escapeIgnored = false;
        QTimer::singleShot(0, p, [&] {
            QTest::keyClick(p, Qt::Key_Escape);
            escapeIgnored = p->isVisible();
            w->Core.Loader.ShowFinished();
            p->OKBtn->click();
        });
        const int result = p->exec();
        QVERIFY(escapeIgnored);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(p->Infostring->text(), QStringLiteral(" "));
        QCOMPARE(w->statusPanel(1), QStringLiteral(" "));
        QVERIFY(p->OKBtn->isHidden());
        QVERIFY(!p->OKBtn->isEnabled());
    }

    // The animation files beside the program: search for kind 0 and any kind but 1, file copy
    // for 1; a new kind starts from its first frame. Without the files the window works on.
    void animations_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::newRow("search") << 0 << "search.avi";
        QTest::newRow("file copy") << 1 << "filecopy.avi";
        QTest::newRow("other kind") << 7 << "search.avi";
    }
    void animations()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        AppFixture f;
        f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        p->ProgramFolder = QStringLiteral(LVU_SOURCE_DIR "/resources");
        p->ShowAnimation(kind == 1 ? 0 : 1);
        p->ShowAnimation(kind);
        QVERIFY(p->animation()->fileName().endsWith('/' + file));
        QVERIFY(p->animation()->isValid());
        QCOMPARE(p->animation()->state(), QMovie::Running);
        QCOMPARE(p->animation()->currentFrameNumber(), 0);
        QVERIFY(!p->Animate1->isHidden());
    }

    // The animation keeps playing past 20 passes of its pictures (the window must not look
    // hung during a long wait); the pictures are played fast to get there soon.
    void animationOutlastsTwentyPasses()
    {
        AppFixture f;
        f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        p->ProgramFolder = QStringLiteral(LVU_SOURCE_DIR "/resources");
        p->ShowAnimation(0);
        QMovie* movie = p->animation();
        QVERIFY(movie->isValid());
        movie->setSpeed(2000);
        int passes = 0;
        connect(movie, &QMovie::frameChanged, this, [&passes](int frame) {
            if (frame == 0)
                ++passes;
        });
        QTRY_VERIFY_WITH_TIMEOUT(passes > TReadLvuBottom::Repetitions + 2, 30000);
        QCOMPARE(movie->state(), QMovie::Running);
    }

    void missingAnimationLeavesTheWindowWorking()
    {
        AppFixture f;
        TMainForm* w = f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        p->ProgramFolder = f.path(QStringLiteral("no such folder"));
        p->ShowAnimation(1);
        QVERIFY(!p->animation()->isValid());
        w->Core.Loader.ShowFailure(3);
        QCOMPARE(p->Infostring->text(), FailureTexts[3]);
        QVERIFY(!p->OKBtn->isHidden());
    }

    // A whole download from the demo unit: the window shows the progress and the end, the
    // labels and the save commands follow, OK closes it.
    void downloadThroughTheWindow()
    {
        AppFixture f;
        const QString config = f.path(QStringLiteral("tavin.xml"));
        QFile cfg(config);
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write("<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n<port name=\"DEMO\" "
                  "baud=\"19200\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= \"1\" "
                  "</modbus>\r\n<ftdi_device use=\"0\" </ftdi_device>\r\n");
        cfg.close();
        TagHub::instance().setConfigPath(config);
        TMainForm* w = f.start();
        QTRY_COMPARE(w->statusPanel(1), StatusTextsRu[SerialConnectedText]);
        QVERIFY(w->ToolButton9->isEnabled());

        TReadLvuBottom* p = ReadLvuBottom;
        QStringList seen;
        QTimer watch;
        watch.setInterval(1);
        connect(&watch, &QTimer::timeout, p, [&] {
            if (seen.isEmpty() || seen.last() != p->Infostring->text())
                seen << p->Infostring->text();
            if (!p->OKBtn->isHidden())
                p->OKBtn->click();
        });
        watch.start();
        w->ToolButton9->click(); // returns when the window closes
        watch.stop();
        QVERIFY(!p->isVisible());
        QVERIFY2(seen.contains(StatusTextsRu[ConfigurationDoneText]), qPrintable(seen.join('\n')));
        QVERIFY(seen.contains(StatusTextsRu[ConnectingText]));
        QCOMPARE(w->statusPanel(1), QStringLiteral(" "));
        QVERIFY(w->Core.Store.TripCount > 0);
        QVERIFY(w->EventPanelLabel1->text().startsWith(StatusTextsRu[ReadText] +
                                                       QString::number(w->Core.Store.TripCount) +
                                                       StatusTextsRu[TripRecordsText]));
        QVERIFY(!w->EventPanelLabel1->isHidden());
        QCOMPARE(w->EventLabel1->text(), w->EventPanelLabel1->text());
        QVERIFY(w->ToolButton2->isEnabled());
        QTRY_COMPARE(w->Core.Store.TripFillPos, w->Core.Store.TripCount);
        QVERIFY(!w->Core.TripTable.cell(0, 1).trimmed().isEmpty());
    }

    // Cancel (the button or Esc) in each phase of a download from the demo unit: the download
    // ends at the answer to the command out, asks nothing more, the window closes and the
    // status bar says so. Tables, counts and labels are those of a download that fails at
    // that same command. While the trip tables fill after the last command, it ends at once.
    void cancel_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("english");
        QTest::newRow("directory, button") << "directory" << false << false;
        QTest::newRow("block names, Esc") << "blocks" << true << false;
        QTest::newRow("trip records, button, English") << "trips" << false << true;
        QTest::newRow("fault records, Esc") << "faults" << true << false;
        QTest::newRow("trip tables filling, button") << "filling" << false << false;
        QTest::newRow("trip tables filling, Esc, English") << "filling" << true << true;
    }
    void cancel()
    {
        QFETCH(QString, phase);
        QFETCH(bool, escape);
        QFETCH(bool, english);
        const Outcome cancelled = cancelRun(phase, escape, english);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(cancelled.panel, english ? QStringLiteral("Download cancelled")
                                          : QStringLiteral("Загрузка отменена"));
        QVERIFY(!cancelled.monitoring);
        if (phase == QLatin1String("filling")) {
            QCOMPARE(cancelled.tripCount, 76); // everything was read
            QCOMPARE(cancelled.faultCount, 16);
            return;
        }
        const Outcome failed = failRun(cancelled.requests, english);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(failed.panel,
                 english ? QStringLiteral("Disconnected") : QStringLiteral("Обрыв связи"));
        QCOMPARE(cancelled.requests, failed.requests);
        QCOMPARE(cancelled.tripCount, failed.tripCount);
        QCOMPARE(cancelled.faultCount, failed.faultCount);
        QCOMPARE(cancelled.labels, failed.labels);
        QCOMPARE(cancelled.trips, failed.trips);
        QCOMPARE(cancelled.faults, failed.faults);
    }

private:
    struct Outcome {
        int requests = 0; // requests the unit saw, counted once the download has ended
        int tripCount = 0, faultCount = 0;
        QStringList labels;
        std::vector<LogTable::Row> trips, faults;
        QString panel;
        bool monitoring = false;
    };

    static QString demoConfig(AppFixture& f)
    {
        const QString config = f.path(QStringLiteral("tavin.xml"));
        QFile cfg(config);
        if (!cfg.open(QIODevice::WriteOnly))
            return QString();
        cfg.write("<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n<port name=\"DEMO\" "
                  "baud=\"19200\" parity=\"N\"  stop=\"2\" </port>\r\n<modbus   adres= \"1\" "
                  "</modbus>\r\n<ftdi_device use=\"0\" </ftdi_device>\r\n");
        return config;
    }

    // The window set on the demo unit serving the plant, connected.
    static TMainForm* startDemo(AppFixture& f, bool english)
    {
        TagHub::instance().setConfigPath(demoConfig(f));
        TagHub::instance().setDemoImage(QStringLiteral(LVU_SOURCE_DIR "/sim/images/plant.json"));
        TMainForm* w = f.start();
        if (english)
            w->LangButtonClick();
        if (!QTest::qWaitFor([w] { return w->ToolButton9->isEnabled(); }, 10000))
            return nullptr;
        return w;
    }

    // Once the download has ended and the trip tables are full.
    static Outcome outcome(TMainForm* w)
    {
        Outcome o;
        SimUnit* unit = TagHub::instance().demoUnit();
        const LogStore& store = w->Core.Store;
        if (!QTest::qWaitFor(
                [&] {
                    return store.TripFillPos >= store.TripCount &&
                           !w->Core.Tables.WriteTimer.isActive();
                },
                20000))
            QTest::qFail("the trip tables never filled", __FILE__, __LINE__);
        o.requests = unit->requestCount();
        o.tripCount = store.TripCount;
        o.faultCount = store.FaultCount;
        for (QLabel* l : {w->EventLabel1, w->EventPanelLabel1, w->ErrorLabel1, w->ErrorPanelLabel})
            o.labels << l->text();
        o.trips = w->Core.TripTable.rows();
        o.faults = w->Core.FaultTable.rows();
        o.panel = w->statusPanel(1);
        o.monitoring = w->Core.MonitoringTimer.isActive() || w->Core.Link.LinkStep != 0;
        return o;
    }

    static Outcome cancelRun(const QString& phase, bool escape, bool english)
    {
        AppFixture f;
        TMainForm* w = startDemo(f, english);
        if (!w) {
            QTest::qFail("no connect", __FILE__, __LINE__);
            return {};
        }
        w->Core.PollingOn = 1; // a cancelled download never starts polling
        TReadLvuBottom* p = ReadLvuBottom;
        const Download& loader = w->Core.Loader;
        auto due = [&] {
            const int step = w->Core.Link.LinkStep;
            if (phase == QLatin1String("directory"))
                return step == 1 || step == 2;
            if (phase == QLatin1String("blocks"))
                return loader.BlocksDone >= 2 && step >= 4 && step <= 18;
            if (phase == QLatin1String("trips"))
                return step == 20 && loader.LogSelector == 1 && loader.RecordIndex >= 10;
            if (phase == QLatin1String("faults"))
                return step == 20 && loader.LogSelector == 0 && loader.RecordIndex >= 5;
            return p->Infostring->text() == w->Core.StatusTexts()[PleaseWaitText];
        };
        bool pressed = false, stillOpen = false, cancelShown = false;
        int atPress = 0;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, p, [&] {
            if (pressed || !p->isVisible() || !due())
                return;
            pressed = true;
            cancelShown = p->CancelBtn->isVisible() && p->CancelBtn->isEnabled();
            atPress = TagHub::instance().demoUnit()->requestCount();
            if (escape)
                QTest::keyClick(p, Qt::Key_Escape);
            else
                p->CancelBtn->click();
            stillOpen = p->isVisible();
        });
        watch.start();
        w->ToolButton9->click(); // returns when the window closes
        watch.stop();
        [&] {
            QVERIFY(pressed);
            QVERIFY(cancelShown);
            QVERIFY(!p->isVisible());
            if (phase == QLatin1String("filling"))
                QVERIFY(!stillOpen); // no command out: at once
        }();
        Outcome o = outcome(w);
        if (phase != QLatin1String("filling") && o.requests != atPress)
            QTest::qFail(qPrintable(QStringLiteral("%1 requests after Cancel at request %2")
                                        .arg(o.requests - atPress)
                                        .arg(atPress)),
                         __FILE__, __LINE__);
        return o;
    }

    // The same download failing at request n (a Modbus exception), closed with OK.
    static Outcome failRun(int n, bool english)
    {
        AppFixture f;
        TMainForm* w = startDemo(f, english);
        if (!w) {
            QTest::qFail("no connect", __FILE__, __LINE__);
            return {};
        }
        w->Core.PollingOn = 1;
        SimUnit* unit = TagHub::instance().demoUnit();
        FaultPlan plan;
        plan.exceptionNth = n;
        unit->setFaultPlan(plan);
        TReadLvuBottom* p = ReadLvuBottom;
        QString panel;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, p, [&] {
            if (!p->OKBtn->isHidden() && p->isVisible()) {
                panel = w->statusPanel(1);
                p->OKBtn->click();
            }
        });
        watch.start();
        w->ToolButton9->click();
        watch.stop();
        Outcome o = outcome(w);
        o.panel = panel;
        return o;
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
