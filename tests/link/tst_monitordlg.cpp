// The monitoring dialog: its captions by state and language, the interval it takes from the
// stored seconds, and what its two buttons hand to the polling cycle.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "formkit/Prompts.h"
#include "link/TMonitorDlg.h"
#include "taghub/TagHub.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Exercises the monitoring dialog against the shared main form and its core. init builds the
// windows before each test and cleanup destroys them, so every test gets a fresh MonitorDlg, while
// the core on MainForm holds whatever state the test sets. Captions are read after FormShow has
// taken the core's language and polling switch. The interval test builds its own dialog over a
// standalone core. OK does not apply the choice at once: it arms RunTimer, and only when that
// fires does polling flip and the seconds get stored; FormShow stops a pending RunTimer, and
// Cancel or Esc stops the polling timer without touching the switch.
class TestMonitorDlg : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The tag hub's configuration goes to a file in the temporary directory, which lives as
        // long as the test object.
        TagHub::instance().setConfigPath(m_dir.filePath(u"tavin.xml"_s));
        // The error prompt is replaced by one that shows nothing and returns at once, so no prompt
        // can hold a test up.
        Prompts::error = [](QWidget*, const QString&, const QString&) {};
    }
    void init()
    {
        createWindows();
        // Every later test dereferences the global MonitorDlg, so createWindows must have set it.
        QVERIFY(MonitorDlg);
    }
    void cleanup() { destroyWindows(); }

    void captions_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("pollingOn");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("label2");
        QTest::addColumn<QString>("cancel");
        // "cекунд" begins with the Latin c.
        QTest::newRow("Russian, off")
            << 0 << 0 << u"Опрос выключен"_s << u"ВКЛЮЧИТЬ"_s << u"Опрос через каждые "_s
            << u"c\u0435кунд"_s << u"Отмена"_s;
        QTest::newRow("Russian, on") << 0 << 1 << u"Опрос включен"_s << u"ВЫКЛЮЧИТЬ"_s
                                     << u"Опрос через каждые "_s << u"c\u0435кунд"_s << u"Отмена"_s;
        QTest::newRow("English, off") << 1 << 0 << u"Monitoring off"_s << u"  ON  "_s
                                      << u"Read every "_s << u"seconds"_s << u"Cancel"_s;
        QTest::newRow("English, on") << 1 << 1 << u"Monitoring on"_s << u" OFF "_s
                                     << u"Read every "_s << u"seconds"_s << u"Cancel"_s;
    }
    void captions()
    {
        QFETCH(int, language);
        QFETCH(int, pollingOn);
        // FormShow picks its captions from these two core fields, so both must be set before it
        // runs; language 0 gives the Russian texts and 1 the English.
        MainForm->Core.LanguageFlag = int8_t(language);
        MainForm->Core.PollingOn = pollingOn;
        MonitorDlg->FormShow();
        QFETCH(QString, caption);
        QCOMPARE(MonitorDlg->windowTitle(), caption);
        QFETCH(QString, ok);
        QCOMPARE(MonitorDlg->OKBtn->text(), ok);
        QFETCH(QString, label1);
        QCOMPARE(MonitorDlg->Label1->text(), label1);
        QFETCH(QString, label2);
        QCOMPARE(MonitorDlg->Label2->text(), label2);
        QFETCH(QString, cancel);
        QCOMPARE(MonitorDlg->CancelBtn->text(), cancel);
        if (language == 0)
            QCOMPARE(MonitorDlg->Label2->text().at(0), QChar(u'c')); // Latin, not Cyrillic
    }

    void intervalFromStoredSeconds_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("in range") << 5 << 5;
        QTest::newRow("upper bound") << 1000 << 1000;
        QTest::newRow("below range") << 0 << 1;
        QTest::newRow("negative") << -7 << 1;
        // Stored seconds outside 1..1000 are clamped: 0 and -7 show 1, and 5000 shows 1000.
        QTest::newRow("above range") << 5000 << 1000;
    }
    void intervalFromStoredSeconds()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        // The dialog needs nothing but the core it is given.
        LvuCore core;
        core.PollSeconds = stored;
        TMonitorDlg dialog(&core);
        QCOMPARE(dialog.pinEditTime->value(), shown);
        // The constructor also writes the clamped value back as milliseconds, so 5000 stored gives
        // 1000 shown and 1000000 ms.
        QCOMPARE(core.PollIntervalMs, shown * 1000);
        QCOMPARE(dialog.pinEditTime->minimum(), 1);
        QCOMPARE(dialog.pinEditTime->maximum(), 1000);
    }

    // The largest interval shows all four digits, in both languages, and the box does not
    // cover its unit label.
    void fourDigitsVisible_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("Russian") << 0;
        QTest::newRow("English") << 1;
    }
    void fourDigitsVisible()
    {
        QFETCH(int, language);
        MainForm->Core.LanguageFlag = int8_t(language);
        MonitorDlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(MonitorDlg));
        // 1000 is the spin box's maximum, the widest value it can show.
        MonitorDlg->pinEditTime->setValue(1000);
        auto* edit = MonitorDlg->pinEditTime->findChild<QLineEdit*>();
        QVERIFY(edit);
        QCOMPARE(edit->text(), u"1000"_s);
        const QMargins m = edit->textMargins();
        // The line edit keeps 2 pixels each side of its text.
        const int room = edit->contentsRect().width() - m.left() - m.right() - 4;
        QVERIFY2(edit->fontMetrics().horizontalAdvance(edit->text()) <= room,
                 qPrintable(QString::number(room)));
        // The box's right edge must lie left of where the unit label starts, and that label must
        // end inside the dialog.
        QVERIFY(MonitorDlg->pinEditTime->geometry().right() < MonitorDlg->Label2->x());
        QVERIFY(MonitorDlg->Label2->geometry().right() < MonitorDlg->width());
        MonitorDlg->hide();
    }

    void okAppliesChoiceAfterClosing()
    {
        LvuCore& core = MainForm->Core;
        core.PollingOn = 1; // on, no records held: the choice switches it off
        MonitorDlg->FormShow();
        MonitorDlg->pinEditTime->setValue(7);
        QSignalSpy accepted(MonitorDlg, &QDialog::accepted);
        MonitorDlg->OKBtn->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(MonitorDlg->RunTimer.isActive());
        // OK only arms this 30 ms single wait; PollingOn changes when it fires, which is why the
        // next check waits with QTRY_COMPARE.
        QCOMPARE(MonitorDlg->RunTimer.interval(), 30);
        QCOMPARE(core.PollingOn, 1); // not yet: 30 ms later
        QTRY_COMPARE(core.PollingOn, 0);
        QVERIFY(!MonitorDlg->RunTimer.isActive());
        QCOMPARE(core.PollSeconds, 7);
    }

    void showingStopsPendingChoice()
    {
        // OKBtnClick arms RunTimer without the dialog being shown; if FormShow did not stop it,
        // the earlier choice would still be applied while the dialog is open again.
        MonitorDlg->OKBtnClick();
        QVERIFY(MonitorDlg->RunTimer.isActive());
        MonitorDlg->FormShow();
        QVERIFY(!MonitorDlg->RunTimer.isActive());
    }

    void cancelPausesPolling_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("button") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelPausesPolling()
    {
        QFETCH(bool, byEscape);
        LvuCore& core = MainForm->Core;
        core.PollingOn = 1;
        // A poll parked at step 24 with its timer running, so Cancel has both a step and a timer
        // to undo.
        core.Link.DownloadMode = 0;
        core.Link.LinkStep = 24;
        core.MonitoringTimer.start(60000);
        QSignalSpy rejected(MonitorDlg, &QDialog::rejected);
        if (byEscape)
            QTest::keyClick(MonitorDlg, Qt::Key_Escape);
        else
            MonitorDlg->CancelBtn->click();
        QCOMPARE(rejected.count(), 1);
        // Both the button and Esc reject the dialog, and either way the link step drops to 0 and
        // the polling timer stops.
        QCOMPARE(core.Link.LinkStep, 0);
        QVERIFY(!core.MonitoringTimer.isActive());
        QCOMPARE(core.PollingOn, 1); // the switch and its stored value stay
        QVERIFY(!MonitorDlg->RunTimer.isActive());
    }
};

QTEST_MAIN(TestMonitorDlg)
#include "tst_monitordlg.moc"
