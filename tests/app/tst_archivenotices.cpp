// The main window and its archive on real SQLite files and the DEMO unit: the archive's note
// stays in the status bar as long as records wait (also after the progress window is
// closed), a notice that matters (a password removed from the settings, the archive file
// opened anew after it was deleted) is kept beside the texts that follow it, and closing the
// window while records wait says how many and lets the user wait for the archive or quit,
// in both languages.
#include "common/AppFixture.h"
#include "common/LinkRig.h"

#include "app/MainTexts.h"
#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"
#include "archive/ArchiveTexts.h"
#include "link/TReadLvuBottom.h"

#include <QPushButton>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace
{
constexpr int Idle = 600000; // polls are started by hand
constexpr int All = 76 + 16; // the plant's records

// The window set on the DEMO unit serving the plant image, with an archive at a URL.
struct ArchiveWindow {
    AppFixture f;
    QTemporaryDir dir;
    TMainForm* w = nullptr;

    ArchiveWindow(const QString& archiveUrl, bool monitoring = true)
    {
        LinkSettings s = LinkSettings::defaults();
        s.PortName = "DEMO";
        s.UseFtdi = 0;
        const QString cfg = dir.filePath(u"tavin.xml"_s);
        WriteConfigFile(s, cfg);
        f.store({{"MONITORING_ON_OFF", monitoring ? "1" : "0"}, {Stored::ArchiveUrl, archiveUrl}});
        TagHub::instance().setConfigPath(cfg);
        TagHub::instance().setDemoImage(rig::image(u"plant.json"_s));
        w = f.startShown();
    }
    SimUnit* unit() { return TagHub::instance().demoUnit(); }

    // A download; with monitoring on it hands over to polling and closes the progress window
    // itself, otherwise the progress window waits for its OK, which is clicked.
    bool download(bool monitoring = true)
    {
        if (!QTest::qWaitFor([this] { return w->ToolButton9->isEnabled(); }, 10000))
            return false; // the start-up connect
        w->Core.PollIntervalMs = Idle;
        w->Core.Tables.WriteTimer.setInterval(0);
        QTimer ok; // runs inside the progress window's own loop
        bool clicked = false;
        QObject::connect(&ok, &QTimer::timeout, [&] {
            if (!clicked && ReadLvuBottom->isVisible() && !ReadLvuBottom->OKBtn->isHidden()) {
                clicked = true;
                ReadLvuBottom->OKBtn->click();
            }
        });
        if (!monitoring)
            ok.start(10);
        QTimer::singleShot(0, w, [this] { w->FileNew1Execute(); }); // modal: runs its own loop
        return QTest::qWaitFor(
            [&] {
                return !ReadLvuBottom->isVisible() &&
                       (monitoring
                            ? w->Core.MonitoringTimer.isActive() && w->Core.Link.LinkStep == 24
                            : clicked);
            },
            60000);
    }
    // One poll of a new trip, until it has re-armed.
    bool pollNewTrip(int i)
    {
        unit()->addTrip(rig::newTrip(i));
        const int before = w->Core.Store.TripRow;
        w->Core.Poller.MonitoringTimerTimer();
        return QTest::qWaitFor(
            [&] {
                return w->Core.Store.TripRow == before + 1 && w->Core.MonitoringTimer.isActive() &&
                       !w->Core.Poller.commandOut;
            },
            20000);
    }
};

qint64 archived(const QString& path)
{
    if (!QFile::exists(path))
        return -1;
    Archive a(ArchiveLocation::parse(path));
    return a.open() ? a.recordCount() : -1;
}

// An archive path that cannot be created while `blocker` exists: its folder is a file.
QString blockedPath(const QTemporaryDir& dir, QString* blocker)
{
    *blocker = dir.filePath(u"plain-file"_s);
    QFile f(*blocker);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    return *blocker + u"/archive.sqlite"_s;
}

struct Question {
    QString caption, text;
    QStringList buttons;
};
} // namespace

class TestArchiveNotices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Records that cannot reach the archive: the note stays after the progress window is
    // closed by its OK, and goes only once they are written.
    void noteStaysWhileRecordsWait()
    {
        const bool monitoring = false;
        QTemporaryDir dir;
        QString blocker;
        const QString path = blockedPath(dir, &blocker);
        ArchiveWindow a(path, monitoring);
        QVERIFY(a.w);
        TMainForm* w = a.w;
        QVERIFY(w->archive());
        const QString note = archiveTextsFor(0).Unavailable;
        QVERIFY(a.download(monitoring));
        QCOMPARE(w->archive()->pending(), All);
        QVERIFY2(w->statusPanel(1).contains(note), qPrintable(w->statusPanel(1)));
        // The archive can be made: the records that waited are written, the note goes.
        QVERIFY(QFile::remove(blocker));
        w->archive()->retryNow();
        QTRY_COMPARE(w->archive()->pending(), 0);
        QVERIFY(!w->statusPanel(1).contains(note));
        QCOMPARE(archived(path), qint64(All));
    }

    // The password removed from the settings at start-up is still in the status bar once
    // the start-up connect has reported.
    void passwordNoticeKept()
    {
        // Nothing listens on port 9 of the loopback: the server is refused at once.
        ArchiveWindow a(u"postgresql://lvu:secret@127.0.0.1:9/archive"_s);
        QVERIFY(a.w);
        QCOMPARE(AppFixture::stored(Stored::ArchiveUrl), u"postgresql://lvu@127.0.0.1:9/archive"_s);
        // The start-up connect reports the port connected: the notice is still there, first.
        QTRY_VERIFY(a.w->statusPanel(1).contains(StatusTextsRu[SerialConnectedText]));
        const QString panel = a.w->statusPanel(1);
        QVERIFY2(panel.startsWith(archiveTextsFor(0).PasswordRemoved + u"   "_s +
                                  StatusTextsRu[SerialConnectedText]),
                 qPrintable(panel));
    }

    // The archive file deleted while the window polls: the next polled record goes to a new
    // archive at the path, and the status bar says the archive was opened anew, in the
    // window's language.
    void fileDeletedSaid_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("ru") << 0;
        QTest::newRow("en") << 1;
    }
    void fileDeletedSaid()
    {
        QFETCH(int, language);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"archive.sqlite"_s);
        ArchiveWindow a(path);
        QVERIFY(a.w);
        TMainForm* w = a.w;
        if (language == 1)
            w->LangButtonClick();
        QCOMPARE(w->Core.LanguageFlag, language);
        QVERIFY(a.download());
        QTRY_COMPARE(archived(path), qint64(All));
        QVERIFY(QFile::remove(path));
        QVERIFY(a.pollNewTrip(0));
        const QString panel = w->statusPanel(1);
        QVERIFY2(panel.startsWith(archiveTextsFor(language).Reopened), qPrintable(panel));
        QVERIFY(!panel.contains(archiveTextsFor(language).Unavailable));
        QCOMPARE(archived(path), qint64(1));
    }

    // Closing the window (File → Exit) with records waiting: the question says how many, in
    // the window's language; Quit closes at once, Wait keeps the window working until the
    // archive took them (then it closes) or the time is up (then the question comes again).
    void exitWithRecordsWaiting_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QList<int>>("answers"); // 0 wait, 1 quit, one per question
        QTest::addColumn<bool>("archiveBack");   // the archive comes back while waiting
        for (int language : {0, 1}) {
            const char* l = language == 0 ? "ru" : "en";
            QTest::addRow("%s: quit", l) << language << QList<int>{1} << false;
            QTest::addRow("%s: wait, the archive comes back", l)
                << language << QList<int>{0} << true;
            QTest::addRow("%s: wait, the time is up, then quit", l)
                << language << QList<int>{0, 1} << false;
        }
    }
    void exitWithRecordsWaiting()
    {
        QFETCH(int, language);
        QFETCH(QList<int>, answers);
        QFETCH(bool, archiveBack);
        QTemporaryDir dir;
        QString blocker;
        const QString path = blockedPath(dir, &blocker);
        ArchiveWindow a(path);
        QVERIFY(a.w);
        TMainForm* w = a.w;
        if (language == 1)
            w->LangButtonClick();
        QVERIFY(a.download());
        QCOMPARE(w->archive()->pending(), All);
        w->archive()->setRetryInterval(100);
        w->ArchiveWaitMs = 1000;

        QList<Question> asked;
        Prompts::choose = [&](QWidget*, const QString& caption, const QString& text,
                              const QStringList& buttons) {
            asked << Question{caption, text, buttons};
            return asked.size() <= answers.size() ? answers[asked.size() - 1] : 1;
        };
        w->FileExit1Execute();
        QCOMPARE(asked.size(), 1);
        const MainLanguageTexts& t = mainTextsFor(language);
        QCOMPARE(asked[0].caption, t.Caption);
        QCOMPARE(asked[0].text, t.ArchiveWaitQuestion.arg(All).arg(1));
        QVERIFY(asked[0].text.contains(QString::number(All)));
        QCOMPARE(asked[0].buttons, (QStringList{t.ArchiveWaitButton, t.ArchiveQuitButton}));

        if (answers[0] == 1) { // quit: the window closes, the records are dropped
            QVERIFY(!w->isVisible());
            return;
        }
        // Waiting: the window stays and keeps polling.
        QVERIFY(w->isVisible());
        QVERIFY2(w->statusPanel(1).startsWith(t.ArchiveWaiting), qPrintable(w->statusPanel(1)));
        QVERIFY(a.pollNewTrip(0));
        if (archiveBack) {
            QVERIFY(QFile::remove(blocker));
            QTRY_VERIFY(!w->isVisible());
            QCOMPARE(asked.size(), 1);
            QCOMPARE(archived(path), qint64(All + 1));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 10000); // the time is up
            QCOMPARE(asked[1].text, t.ArchiveWaitQuestion.arg(All + 1).arg(1));
            QVERIFY(!w->isVisible());
            QCOMPARE(archived(path), qint64(-1));
        }
    }

    // The archive comes back while the user, waiting to close, runs another download: the
    // window stays under the progress window and closes once the download is over.
    void exitWaitOutlastsADownload()
    {
        QTemporaryDir dir;
        QString blocker;
        const QString path = blockedPath(dir, &blocker);
        ArchiveWindow a(path);
        QVERIFY(a.w);
        TMainForm* w = a.w;
        QVERIFY(a.download());
        w->archive()->setRetryInterval(100);
        w->ArchiveWaitMs = 1000;
        int asked = 0;
        Prompts::choose = [&](QWidget*, const QString&, const QString&, const QStringList&) {
            ++asked;
            return 0; // wait
        };
        w->FileExit1Execute();
        QVERIFY(w->isVisible());

        bool progressSeen = false, closedUnderProgress = false;
        QTimer watch; // runs inside the progress window's own loop
        connect(&watch, &QTimer::timeout, w, [&] {
            if (!ReadLvuBottom->isVisible())
                return;
            if (!progressSeen) {
                progressSeen = true;
                QFile::remove(blocker); // the archive can be made now
            }
            closedUnderProgress = closedUnderProgress || !w->isVisible();
        });
        watch.start(5);
        QTimer::singleShot(0, w, [w] { w->FileNew1Execute(); });
        QTRY_VERIFY_WITH_TIMEOUT(progressSeen && !ReadLvuBottom->isVisible(), 60000);
        QVERIFY(!closedUnderProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        QCOMPARE(asked, 1);
        QCOMPARE(archived(path), qint64(All));
    }
};

QTEST_MAIN(TestArchiveNotices)
#include "tst_archivenotices.moc"
