// The event history's table over a real archive: the count and the page where the view
// starts come first (the last page, the newest records at the end), other pages arrive as
// they are asked for and match what the archive reads, only the pages seen last are kept,
// records added later appear at the end without moving what is shown, a sort reads anew,
// and an archive that cannot be read, or a server stopped while the table is shown, is
// reported while the rows shown stay (and the table reads again once the server is back).
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/UnitConfig.h"
#include "history/HistoryModel.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace
{
QByteArray config()
{
    auto store = std::make_unique<LogStore>();
    LogStore& s = *store;
    s.Blocks[0].Number = 1;
    s.Blocks[0].Type = 1;
    s.Blocks[0].Name = toUnit(u"Блок"_s);
    s.Blocks[0].Inputs[0] = toUnit(u"Вход"_s);
    return UnitConfig::fromStore(s, 1);
}

// n trips from 01.01.2015 00:00, one a minute (and a fault every tenth minute), starting at
// record number first.
std::vector<ArchivedRecord> records(int first, int n)
{
    std::vector<ArchivedRecord> out;
    for (int i = first; i < first + n; ++i) {
        const QDateTime t = QDateTime(QDate(2015, 1, 1), QTime(0, 0)).addSecs(60LL * i);
        const int time[6] = {t.time().second(), t.time().minute(), t.time().hour(),
                             t.date().day(),    t.date().month(),  t.date().year() - 2000};
        const bool fault = i % 10 == 9;
        ArchivedRecord r;
        r.log = fault ? UnitMap::FaultLog : UnitMap::TripLog;
        r.raw = QByteArray(fault ? UnitMap::FaultBytes : UnitMap::TripBytes, '\0');
        r.raw[0] = 1;
        if (fault) {
            r.raw[2] = char(0x1A);
            r.raw[3] = char(0x50);
        } else {
            r.raw[2] = 2;
            r.raw[3] = char(i % 2);
        }
        for (int k = 0; k < 6; ++k)
            r.raw[r.raw.size() - 6 + k] = char(time[k]);
        r.position = i;
        r.eventKey = Archive::eventKey(t);
        out.push_back(r);
    }
    return out;
}

bool fill(const QString& url, qint64* unit, int n)
{
    Archive a(ArchiveLocation::parse(url));
    if (!a.open())
        return false;
    *unit = a.registerUnit(config(), 1000);
    return *unit > 0 && a.addRecords(*unit, records(0, n), 1000);
}
} // namespace

class TestHistoryModel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_path;
    qint64 m_unit = -1;
    static constexpr int Records = 1500; // 1350 trips, 150 faults

private Q_SLOTS:
    void initTestCase()
    {
        m_path = m_dir.filePath(u"a.sqlite"_s);
        QVERIFY(fill(m_path, &m_unit, Records));
    }

    void pages()
    {
        HistoryLink link(ArchiveLocation::parse(m_path));
        HistoryModel model(&link);
        QSignalSpy counted(&model, &HistoryModel::counted);
        EventFilter f;
        f.unit = m_unit;
        model.setFilter(f);
        QVERIFY(counted.wait(10000));
        QCOMPARE(model.rowCount(), Records);
        QCOMPARE(model.trips(), qint64(1350));
        QCOMPARE(model.faults(), qint64(150));
        // The last page came with the count; the newest record is last.
        const EventRow* last = model.rowAt(Records - 1);
        QVERIFY(last);
        QCOMPARE(last->date() + u' ' + last->time(), u"02.01.2015 00:59:00"_s);
        QVERIFY(model.rowAt(1400));
        QVERIFY(!model.rowAt(0)); // not read yet: asked for
        QTRY_VERIFY(model.rowAt(0));
        QCOMPARE(model.data(model.index(0, EventFilter::TimeColumn), Qt::DisplayRole).toString(),
                 u"00:00:00"_s);
        // Every page, as the archive reads it in one go.
        Archive a(ArchiveLocation::parse(m_path));
        QVERIFY(a.open());
        EventQuery query(a);
        const std::vector<EventRow> all = query.rows(f, 0, Records);
        QCOMPARE(int(all.size()), Records);
        for (int row = 0; row < Records; row += 97) {
            QTRY_VERIFY(model.rowAt(row));
            QCOMPARE(model.rowAt(row)->raw, all[size_t(row)].raw);
        }
        // Only the pages seen last are kept.
        int kept = 0;
        for (int row = 0; row < Records; row += HistoryModel::PageSize)
            kept += model.rowAt(row) != nullptr;
        QVERIFY(kept <= HistoryModel::KeptPages);
    }

    // Pages scrolled past (asked for, then many others) are not read when their turn comes:
    // the page in sight last is not kept waiting behind them. A page skipped is marked
    // changed, so that a view still showing it asks again.
    void scrolledPast()
    {
        const QString path = m_dir.filePath(u"scroll.sqlite"_s);
        qint64 unit = -1;
        const int records = 6000;
        QVERIFY(fill(path, &unit, records));
        HistoryLink link(ArchiveLocation::parse(path));
        HistoryModel model(&link);
        QSignalSpy counted(&model, &HistoryModel::counted);
        EventFilter f;
        f.unit = unit;
        f.sortColumn = EventFilter::TextColumn; // the first page comes with the count
        model.setFilter(f);
        QVERIFY(counted.wait(10000));
        QSignalSpy arrived(&model, &HistoryModel::pageArrived);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const int pages = records / HistoryModel::PageSize;
        for (int p = 1; p < pages; ++p)
            model.rowAt(p * HistoryModel::PageSize);
        const int last = (pages - 1) * HistoryModel::PageSize;
        QTRY_VERIFY(model.rowAt(last));
        QTRY_COMPARE(changed.size(), pages - 1);
        QVERIFY2(arrived.size() < pages - 1, qPrintable(QString::number(arrived.size())));
        // Those skipped are read when asked for again.
        for (int p = 1; p < pages; ++p)
            QTRY_VERIFY(model.rowAt(p * HistoryModel::PageSize));
    }

    // Rows added while shown appear at the end, inserted (not a reset: the view keeps its
    // place); a sort by another column reads anew, in the database's order.
    void refreshAndSort()
    {
        const QString path = m_dir.filePath(u"grow.sqlite"_s);
        qint64 unit = -1;
        QVERIFY(fill(path, &unit, 300));
        HistoryLink link(ArchiveLocation::parse(path));
        HistoryModel model(&link);
        QSignalSpy counted(&model, &HistoryModel::counted);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        EventFilter f;
        f.unit = unit;
        model.setFilter(f);
        QVERIFY(counted.wait(10000));
        QCOMPARE(model.rowCount(), 300);
        {
            Archive a(ArchiveLocation::parse(path));
            QVERIFY(a.open());
            QVERIFY(a.addRecords(unit, records(300, 5), 2000));
        }
        reset.clear();
        model.refresh();
        QVERIFY(counted.wait(10000));
        QCOMPARE(model.rowCount(), 305);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(reset.size(), 0);
        QTRY_VERIFY(model.rowAt(304));
        QCOMPARE(model.rowAt(304)->time(), u"05:04:00"_s);

        model.sort(EventFilter::LogColumn, Qt::AscendingOrder); // trips first
        QVERIFY(counted.wait(10000));
        QTRY_VERIFY(model.rowAt(0) && model.rowAt(304));
        QCOMPARE(model.rowAt(0)->log, int(UnitMap::TripLog));
        QCOMPARE(model.rowAt(304)->log, int(UnitMap::FaultLog));
    }

    // A page asked for while records added are being counted is read with the count the
    // table had: far down it is read from the end of the old count and would land on other
    // rows. It must not be shown; the row shows what the archive holds there.
    void pageAskedWhileCounting()
    {
        const QString path = m_dir.filePath(u"race.sqlite"_s);
        qint64 unit = -1;
        QVERIFY(fill(path, &unit, Records));
        HistoryLink link(ArchiveLocation::parse(path));
        HistoryModel model(&link);
        QSignalSpy counted(&model, &HistoryModel::counted);
        EventFilter f;
        f.unit = unit;
        model.setFilter(f);
        QVERIFY(counted.wait(10000));
        {
            Archive a(ArchiveLocation::parse(path));
            QVERIFY(a.open());
            QVERIFY(a.addRecords(unit, records(Records, 150), 2000));
        }
        model.refresh();
        const int row = 1000; // past the middle: read from the end
        QVERIFY(!model.rowAt(row));
        QVERIFY(counted.wait(10000));
        QCOMPARE(model.rowCount(), Records + 150);
        Archive a(ArchiveLocation::parse(path));
        QVERIFY(a.open());
        EventQuery query(a);
        const std::vector<EventRow> all = query.rows(f, 0, Records + 150);
        QTRY_VERIFY(model.rowAt(row));
        QCOMPARE(model.rowAt(row)->time(), all[size_t(row)].time());
        QCOMPARE(model.rowAt(row)->raw, all[size_t(row)].raw);
    }

    // A link that goes (its window closed) while a long statement runs on an SQLite file
    // interrupts it and tells the work, and does not start the work still waiting.
    void goneWhileReading()
    {
        auto link = std::make_unique<HistoryLink>(ArchiveLocation::parse(m_path));
        QSemaphore started;
        std::atomic<int> read{0}; // 1 read to the end, 2 failed
        std::atomic<bool> told{false}, next{false};
        link->run([&](HistoryLink::Context& c) {
            if (!c.ready()) {
                started.release();
                return;
            }
            QSqlQuery q(QSqlDatabase::database(c.archive->connectionName(), false));
            started.release();
            const bool ok = q.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                   u"FROM n WHERE i < 400000000) SELECT count(*) FROM n"_s);
            read = ok ? 1 : 2;
            told = c.stopping();
        });
        link->run([&](HistoryLink::Context&) { next = true; });
        started.acquire();
        QTest::qSleep(300); // the statement under way
        link.reset();
        QCOMPARE(read.load(), 2);
        QVERIFY(told);
        QVERIFY(!next);
    }

    // An archive that cannot be opened: failed with the reason, nothing counted.
    void unreadable()
    {
        QFile blocker(m_dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        HistoryLink link(ArchiveLocation::parse(blocker.fileName() + u"/a.sqlite"_s));
        HistoryModel model(&link);
        QSignalSpy failed(&model, &HistoryModel::failed);
        model.setFilter(EventFilter());
        QVERIFY(failed.wait(10000));
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!model.isCounted());
        QCOMPARE(model.rowCount(), 0);
    }

    // A server stopped while rows are shown: the next read fails and says so, the rows shown
    // stay; once the server is back the table reads again.
    void serverGone()
    {
        PgCluster pg;
        if (!pg.binariesFound())
            QSKIP("no PostgreSQL server binaries");
        QVERIFY2(pg.start(), qPrintable(pg.error()));
        const QString url = pg.createDatabase(u"history"_s);
        qint64 unit = -1;
        QVERIFY(fill(url, &unit, 900));
        HistoryLink link(ArchiveLocation::parse(url));
        HistoryModel model(&link);
        QSignalSpy counted(&model, &HistoryModel::counted);
        QSignalSpy failed(&model, &HistoryModel::failed);
        EventFilter f;
        f.unit = unit;
        model.setFilter(f);
        QVERIFY(counted.wait(10000));
        QCOMPARE(model.rowCount(), 900);
        const QByteArray newest = model.rowAt(899)->raw;

        pg.stop();
        model.refresh();
        QVERIFY(failed.wait(30000));
        QCOMPARE(model.rowCount(), 900);
        QVERIFY(model.rowAt(899));
        QCOMPARE(model.rowAt(899)->raw, newest);

        QVERIFY2(pg.restart(), qPrintable(pg.error()));
        counted.clear();
        model.refresh();
        QVERIFY(counted.wait(30000));
        QCOMPARE(model.rowCount(), 900);
    }
};

QTEST_GUILESS_MAIN(TestHistoryModel)
#include "tst_historymodel.moc"
