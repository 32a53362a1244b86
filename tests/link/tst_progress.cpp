// The download progress window: its design, language, failure and finish displays, closing
// with OK, the animations, and a whole download from the built-in demo unit through it.
#include "../app/AppFixture.h"

#include "link/StatusTexts.h"
#include "link/TReadLvuBottom.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

class TestProgress : public QObject {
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
        QCOMPARE(p->toolTip(), QStringLiteral("Индикация загрузки"));
        QCOMPARE(p->windowTitle(), QStringLiteral("Чтения информации из ЛВУ"));
        QCOMPARE(&p->StatusTexts(), &StatusTextsRu);
    }

    // A failure shows the Russian failure text in both languages and "Disconnected" or its
    // Russian counterpart in the status bar.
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
        p->ShowFailure(k);
        QCOMPARE(p->Infostring->text(), FailureTexts[size_t(k)]);
        QCOMPARE(w->statusPanel(1), status);
        QCOMPARE(w->Core.Link.LinkStep, 0);
        QVERIFY(!p->OKBtn->isHidden());
        QVERIFY(p->OKBtn->isEnabled());
        QVERIFY(p->Animate1->isHidden());
        QCOMPARE(p->animation()->state(), QMovie::NotRunning);
    }

    void failureIndexOutsideTheTable()
    {
        AppFixture f;
        f.start();
        for (int k : {-1, 16, 1000}) {
            ReadLvuBottom->ShowFailure(k);
            QCOMPARE(ReadLvuBottom->Infostring->text(), QStringLiteral("Infostring"));
        }
    }

    void finished()
    {
        AppFixture f;
        TMainForm* w = f.start();
        w->LangButtonClick();
        ReadLvuBottom->ShowFinished();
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
    // close it.
    void okClosesWithOneBlank()
    {
        AppFixture f;
        TMainForm* w = f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        bool escapeIgnored = false;
        QTimer::singleShot(0, p, [&] {
            QTest::keyClick(p, Qt::Key_Escape);
            escapeIgnored = p->isVisible();
            p->ShowFinished();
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
        f.start();
        TReadLvuBottom* p = ReadLvuBottom;
        p->ProgramFolder = f.path(QStringLiteral("no such folder"));
        p->ShowAnimation(1);
        QVERIFY(!p->animation()->isValid());
        p->ShowFailure(3);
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
        QTRY_COMPARE(w->statusPanel(1), StatusTextsRu[25]);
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
        QVERIFY2(seen.contains(StatusTextsRu[13]), qPrintable(seen.join('\n')));
        QVERIFY(seen.contains(StatusTextsRu[0]));
        QCOMPARE(w->statusPanel(1), QStringLiteral(" "));
        QVERIFY(w->Core.Store.TripCount > 0);
        QVERIFY(w->EventPanelLabel1->text().startsWith(
            StatusTextsRu[8] + QString::number(w->Core.Store.TripCount) + StatusTextsRu[7]));
        QVERIFY(!w->EventPanelLabel1->isHidden());
        QCOMPARE(w->EventLabel1->text(), w->EventPanelLabel1->text());
        QVERIFY(w->ToolButton2->isEnabled());
        QTRY_COMPARE(w->Core.Store.TripFillPos, w->Core.Store.TripCount);
        QVERIFY(!w->Core.TripTable.cell(0, 1).trimmed().isEmpty());
    }
};

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
