// A log that changes while the download reads it. An engineer clears a log on the unit (and
// the unit may log new records at once): the records past the log's new end read as zeros.
// None of them is shown or archived, the download says the log changed, and the records it
// takes are exactly those the log's count read after them still covers. The count is read
// again after every batch of records, and each batch is written to the archive then; on a
// link with read-ahead a check never costs a record read.
#include "common/LinkRig.h"

#include "archive/Archive.h"
#include "archive/ArchiveRecorder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>

using namespace rig;
using namespace Qt::Literals::StringLiterals;

namespace
{

// A view that runs a hook on every progress text, in the middle of the download's step.
struct HookedView : RecordingView {
    std::function<void(const QString&)> onInfo;
    void setInfoText(const QString& t) override
    {
        RecordingView::setInfoText(t);
        if (onInfo)
            onInfo(t);
    }
};

// The archived records of one log (1 trips, 0 faults): positions in order, and how many
// are all zeros.
struct Archived {
    QList<int> positions;
    int zeros = 0;
};
Archived archived(const QString& path, int log)
{
    Archived out;
    const QString name = u"logchange"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(u"SELECT position, raw FROM records WHERE log = ? ORDER BY position"_s);
            q.addBindValue(log);
            q.exec();
            while (q.next()) {
                out.positions << q.value(0).toInt();
                const QByteArray raw = q.value(1).toByteArray();
                out.zeros += raw.count('\0') == raw.size();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

QList<int> upTo(int n)
{
    QList<int> l;
    for (int i = 0; i < n; ++i)
        l << i;
    return l;
}

// New records the unit logs after the clear: unlike any of the image's.
ImageTrip clearTrip(int i)
{
    ImageTrip t = newTrip(i);
    t.year = 20;
    return t;
}
ImageFault clearFault(int i)
{
    ImageFault f = newFault(i);
    f.year = 20;
    return f;
}

} // namespace

class TestLogChange : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_n = 0;

private Q_SLOTS:
    // The log is cleared once `at` of its records were read (the link may hold a few more it
    // read ahead); `added` new records are logged at once. The count read after the log's
    // records is then below what was read: the records from it on are not taken. Records an
    // earlier batch took stay. The other log is read in full. In both languages the finished
    // text and the status bar say that the log changed; with polling on, the progress window
    // stays open to tell it while the polls run.
    void clearedWhileRead_data()
    {
        QTest::addColumn<bool>("trips"); // the trip log is cleared, else the fault log
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("polling");
        QTest::addColumn<int>("taken");
        QTest::newRow("trips, ru") << true << 100 << 30 << 0 << 0 << false << 0;
        QTest::newRow("trips, 3 new, en") << true << 100 << 30 << 3 << 1 << false << 3;
        QTest::newRow("faults, en") << false << 40 << 20 << 0 << 1 << false << 0;
        QTest::newRow("faults, 2 new, ru, polling") << false << 40 << 20 << 2 << 0 << true << 2;
        QTest::newRow("trips after a batch, ru, polling")
            << true << 600 << 300 << 0 << 0 << true << 260;
        QTest::newRow("faults after a batch, 5 new, en")
            << false << 400 << 280 << 5 << 1 << false << 260;
    }
    void clearedWhileRead()
    {
        QFETCH(bool, trips);
        QFETCH(int, records);
        QFETCH(int, at);
        QFETCH(int, added);
        QFETCH(int, language);
        QFETCH(bool, polling);
        QFETCH(int, taken);
        const int others = trips ? 16 : 76; // the other log's records
        const UnitImage img =
            trips ? plantWithRecords(records, others) : plantWithRecords(others, records);
        const QString path = m_dir.filePath(u"a%1.sqlite"_s.arg(++m_n));
        // The view and the archive outlive the core that reports to them.
        HookedView view;
        ArchiveRecorder recorder(ArchiveLocation::parse(path));
        Rig r(writeImage(m_dir, img, u"unit%1.json"_s.arg(m_n)), language);
        r.core->view = &view;
        r.core->recordSink = &recorder;
        r.core->PollingOn = polling ? 1 : 0;
        r.core->PollIntervalMs = 600000;
        const StatusTextTable& t = statusTextsFor(language);
        const QString when = t[8] + QString::number(at) + t[trips ? 7 : 9];
        bool cleared = false;
        view.onInfo = [&](const QString& text) {
            if (cleared || text != when)
                return;
            cleared = true;
            if (trips) {
                r.unit()->clearTrips();
                for (int i = 0; i < added; ++i)
                    r.unit()->addTrip(clearTrip(i));
            } else {
                r.unit()->clearFaults();
                for (int i = 0; i < added; ++i)
                    r.unit()->addFault(clearFault(i));
            }
        };
        QVERIFY(r.connect());
        QVERIFY(r.download());
        QVERIFY(cleared);

        // Shown: the records read before the clear that the log still covers.
        UnitImage shown = img;
        if (trips)
            shown.trips.resize(taken);
        else
            shown.faults.resize(taken);
        compareRows(r.tripRows(), expectedTrips(shown, language), 4, "trip");
        compareRows(r.faultRows(), expectedFaults(shown, language), 3, "fault");
        QCOMPARE(r.core->Store.TripCount, int(shown.trips.size()));
        QCOMPARE(r.core->Store.FaultCount, int(shown.faults.size()));
        // Archived: the same records, none from the erased part.
        const Archived t1 = archived(path, 1), f0 = archived(path, 0);
        QCOMPARE(t1.positions, upTo(int(shown.trips.size())));
        QCOMPARE(f0.positions, upTo(int(shown.faults.size())));
        QCOMPARE(t1.zeros + f0.zeros, 0);
        // Told.
        QCOMPARE(view.finished, QStringList{t[LogChangedText]});
        QCOMPARE(r.core->Loader.changedLogs(), trips ? 1 : 2);
        if (polling) {
            QCOMPARE(view.closed, 0);
            QVERIFY(r.core->MonitoringTimer.isActive() || r.core->Poller.commandOut);
        } else {
            QCOMPARE(view.panel(), t[LogChangedText]);
        }
    }

    // A log that holds still: its count is read again after every 260 records and after its
    // last one, and all of it is taken; with read-ahead the checks cost no record read (the
    // link's 20 trips and 13 faults a read divide 260), so the logs take one request per read
    // and one per count. The finished text is the usual one.
    void countReadAgain_data()
    {
        QTest::addColumn<int>("trips");
        QTest::addColumn<int>("faults");
        QTest::addColumn<int>("checks");
        QTest::newRow("76 and 16") << 76 << 16 << 2;
        QTest::newRow("260 and 261") << 260 << 261 << 3;
        QTest::newRow("1600 and 520") << 1600 << 520 << 7 + 2;
    }
    void countReadAgain()
    {
        QFETCH(int, trips);
        QFETCH(int, faults);
        QFETCH(int, checks);
        const UnitImage img = plantWithRecords(trips, faults);
        const QString path = m_dir.filePath(u"a%1.sqlite"_s.arg(++m_n));
        ArchiveRecorder recorder(ArchiveLocation::parse(path));
        Rig r(writeImage(m_dir, img, u"unit%1.json"_s.arg(m_n)));
        r.core->recordSink = &recorder;
        QVERIFY(r.connect());
        QVERIFY(r.download());
        compareRows(r.tripRows(), expectedTrips(img, 0), 4, "trip");
        compareRows(r.faultRows(), expectedFaults(img, 0), 3, "fault");
        QCOMPARE(archived(path, 1).positions, upTo(trips));
        QCOMPARE(archived(path, 0).positions, upTo(faults));
        QCOMPARE(r.view.finished, QStringList{StatusTextsRu[ConfigurationDoneText]});
        QCOMPARE(r.core->Loader.changedLogs(), 0);

        const QList<int>& steps = r.core->steps;
        QCOMPARE(int(steps.count(LinkSteps::LogCountChecked)), checks);
        // Requests from the trip count's notice to the trips since reset's: the record reads,
        // the checks, the fault count and the trips since reset.
        const qsizetype from = steps.indexOf(LinkSteps::TripCountRead);
        const qsizetype to = steps.indexOf(LinkSteps::TripsSinceResetRead);
        QVERIFY(from >= 0 && to > from);
        const quint64 requests = r.core->sent[to] - r.core->sent[from];
        QCOMPARE(requests, quint64((trips + 19) / 20 + (faults + 12) / 13 + checks + 2));
    }

    // The count read again cannot be read: the download fails with the count's failure text,
    // the batch under way is dropped (the log's rows never appear), and what earlier checks
    // took stays archived. A unit of 600 trips and 300 faults is checked after trips 260, 520
    // and 600, and faults 260 and 300; one request a command.
    void checkFails_data()
    {
        QTest::addColumn<int>("check"); // which count read fails, from 1
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("trips"); // archived
        QTest::addColumn<int>("faults");
        QTest::newRow("first trip check") << 1 << int(FailedTripCount) << 0 << 0;
        QTest::newRow("second trip check") << 2 << int(FailedTripCount) << 260 << 0;
        QTest::newRow("last fault check") << 5 << int(FailedFaultCount) << 600 << 260;
    }
    void checkFails()
    {
        QFETCH(int, check);
        QFETCH(int, failure);
        QFETCH(int, trips);
        QFETCH(int, faults);
        const QString imagePath =
            writeImage(m_dir, plantWithRecords(600, 300), u"unit%1.json"_s.arg(++m_n));
        int nth = 0; // the request of that check
        {
            Rig clean(imagePath);
            TagHub::instance().setReadAhead(false);
            QVERIFY(clean.connect());
            QVERIFY(clean.download());
            const QList<int>& steps = clean.core->steps;
            for (qsizetype i = 0, seen = 0; i < steps.size() && !nth; ++i)
                if (steps[i] == LinkSteps::LogCountChecked && ++seen == check)
                    nth = int(i) + 1;
        }
        QVERIFY(nth > 0);

        const QString path = m_dir.filePath(u"a%1.sqlite"_s.arg(m_n));
        ArchiveRecorder recorder(ArchiveLocation::parse(path));
        Rig r(imagePath);
        r.core->recordSink = &recorder;
        TagHub::instance().setReadAhead(false);
        QVERIFY(r.connect());
        FaultPlan plan;
        plan.exceptionNth = r.unit()->requestCount() + nth;
        r.unit()->setFaultPlan(plan);
        QVERIFY(!r.download());
        QCOMPARE(r.view.failures, QStringList{FailureTexts[size_t(failure)]});
        QCOMPARE(r.core->Store.FaultCount, 0);
        QCOMPARE(r.core->Store.TripCount, failure == FailedTripCount ? 0 : 600);
        QCOMPARE(archived(path, 1).positions, upTo(trips));
        QCOMPARE(archived(path, 0).positions, upTo(faults));
    }
};

QTEST_GUILESS_MAIN(TestLogChange)
#include "tst_logchange.moc"
