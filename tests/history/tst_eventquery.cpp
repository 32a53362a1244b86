// The event history's queries on a real archive, an SQLite file and a database of a
// throwaway PostgreSQL cluster (skipped only when the server's binaries are missing), filled
// with a small set of records whose answers are known: searches (case beyond ASCII, %, _,
// quotes and backslashes taken literally), filters and their combinations, sorting by every
// column with pages that join without gaps from either end, the chart's buckets (impossible
// dates apart), the records around a moment, and units' names given by users.
#include "common/PgCluster.h"

#include "archive/Archive.h"
#include "archive/UnitConfig.h"
#include "history/EventQuery.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace
{
// One trip record as the test states it, with the full year, such as 2014. tripBytes stores the
// year as its offset from 2000.
struct Trip {
    int block, signal;
    bool run;
    int day, month, year, hour, minute, second;
};
// One fault record with a 16-bit code. faultBytes writes the code low byte first.
struct Fault {
    int block;
    uint16_t code;
    int day, month, year, hour, minute, second;
};

// Builds a zero-filled record of UnitMap::TripBytes bytes. The block goes in byte 0, the signal in
// byte 2 and the run flag (1 or 0) in byte 3. Bytes 6 to 11 hold the time as second, minute, hour,
// day, month and year less 2000. For example, 05.03.2014 03:12:30 gives 30, 12, 3, 5, 3, 14. Bytes
// 1, 4 and 5 stay zero.
QByteArray tripBytes(const Trip& t)
{
    QByteArray b(UnitMap::TripBytes, '\0');
    b[0] = char(t.block);
    b[2] = char(t.signal);
    b[3] = char(t.run ? 1 : 0);
    // Offset 6 here must match the pointer that fill and deepPages pass to Archive::eventKey.
    const int time[6] = {t.second, t.minute, t.hour, t.day, t.month, t.year - 2000};
    for (int i = 0; i < 6; ++i)
        b[6 + i] = char(time[i]);
    return b;
}

// Builds a fault record the same way, but the time starts at byte 12. Code 0xFF01 is stored as
// byte 2 = 0x01 and byte 3 = 0xFF.
QByteArray faultBytes(const Fault& f)
{
    QByteArray b(UnitMap::FaultBytes, '\0');
    b[0] = char(f.block);
    b[2] = char(f.code & 0xFF);
    b[3] = char(f.code >> 8);
    // The 00.00.2000 fault gets six zero time bytes here, because 2000 - 2000 is 0.
    const int time[6] = {f.second, f.minute, f.hour, f.day, f.month, f.year - 2000};
    for (int i = 0; i < 6; ++i)
        b[12 + i] = char(time[i]);
    return b;
}

// Two blocks; signals 2 and 3 are inputs 0 and 1, signal 6 output 0.
QByteArray config(const QString& firstBlock)
{
    auto store = std::make_unique<LogStore>();
    LogStore& s = *store;
    s.Blocks[0].Number = 1;
    s.Blocks[0].Type = 1;
    // The first block's name is the only difference between the two units' configurations. It
    // shows in unit A's fault text, so a search for "насос" also finds that fault through
    // "НАСОСНАЯ".
    s.Blocks[0].Name = toUnit(firstBlock);
    // The percent sign and underscore give the literal-match search cases something to find.
    s.Blocks[0].Inputs[0] = toUnit(u"Насос 100%"_s);
    s.Blocks[0].Inputs[1] = toUnit(u"under_score"_s);
    s.Blocks[1].Number = 2;
    s.Blocks[1].Type = 1;
    s.Blocks[1].Name = toUnit(u"Block B"_s);
    // The double quote, single quote and backslash in this name are the targets of the quoting
    // search cases.
    s.Blocks[1].Outputs[0] = toUnit(u"quote\"' back\\slash"_s);
    return UnitConfig::fromStore(s, 2);
}

// Unit A: five trips (one of 31.02) and two faults (one of 00.00.2000); unit B: one trip.
const Trip TripsA[] = {
    {1, 2, true, 5, 3, 2014, 3, 12, 0},   // ПУСК.Насос 100%
    {1, 2, false, 5, 3, 2014, 3, 12, 30}, // СТОП.Насос 100%
    {1, 3, true, 5, 3, 2014, 3, 13, 0},   // ПУСК.under_score
    {2, 6, true, 6, 3, 2014, 10, 0, 0},   // ПУСК.quote"' back\slash
    {2, 6, false, 31, 2, 2014, 12, 0, 0}, // an impossible date
};
// Unit A's faults: block 1 at 03:12:10, and block 2 with a day and month of zero.
const Fault FaultsA[] = {
    {1, 0xFF01, 5, 3, 2014, 3, 12, 10}, // УТЕРЯНА СВЯЗЬ С ... (the first block's name)
    {2, 0x501A, 0, 0, 2000, 0, 0, 0},   // an impossible date
};
// Unit B's only record has the same block, signal and text as unit A's first trip, but falls five
// seconds later. Search, sort and histogram results can tell the units apart by this.
const Trip TripsB[] = {{1, 2, true, 5, 3, 2014, 3, 12, 5}};

// Unit ids from Archive::registerUnit. They stay -1 until fill succeeds.
struct Fixture {
    qint64 a = -1, b = -1;
};

// Registers both units, then builds unit A's records: trips first, then faults, with positions
// counted from 0 within each log. Each event key is taken from the time bytes. Unit B's record
// sets no log or position, so those keep ArchivedRecord's defaults. Returns true only when both
// ids are positive and both inserts succeed, giving 7 records for A and 1 for B.
bool fill(Archive& archive, Fixture* f)
{
    f->a = archive.registerUnit(config(u"НАСОСНАЯ"_s), 1000);
    f->b = archive.registerUnit(config(u"Second"_s), 1000);
    std::vector<ArchivedRecord> a, b;
    int position = 0;
    for (const Trip& t : TripsA) {
        ArchivedRecord r;
        r.log = UnitMap::TripLog;
        r.raw = tripBytes(t);
        r.position = position++;
        r.eventKey = Archive::eventKey(reinterpret_cast<const uint8_t*>(r.raw.constData()) + 6);
        a.push_back(r);
    }
    // Positions restart for the fault log, so they are counted per log, not per unit.
    position = 0;
    for (const Fault& t : FaultsA) {
        ArchivedRecord r;
        r.log = UnitMap::FaultLog;
        r.raw = faultBytes(t);
        r.position = position++;
        // Faults keep their time at byte 12, not 6; see faultBytes.
        r.eventKey = Archive::eventKey(reinterpret_cast<const uint8_t*>(r.raw.constData()) + 12);
        a.push_back(r);
    }
    for (const Trip& t : TripsB) {
        ArchivedRecord r;
        r.raw = tripBytes(t);
        r.eventKey = Archive::eventKey(reinterpret_cast<const uint8_t*>(r.raw.constData()) + 6);
        b.push_back(r);
    }
    // An id of zero or below counts as a failed registration.
    return f->a > 0 && f->b > 0 && archive.addRecords(f->a, a, 1000) &&
           archive.addRecords(f->b, b, 1000);
}

// Reduces rows to their texts, so a failed order comparison prints readable strings.
QStringList texts(const std::vector<EventRow>& rows)
{
    QStringList out;
    for (const EventRow& r : rows)
        out << r.text;
    return out;
}
} // namespace

// Each test opens a fresh archive through open(), either an SQLite file in m_dir or a new database
// in the cluster that initTestCase starts. It fills the archive with fill() and checks EventQuery
// against known answers. PostgreSQL rows are skipped while m_pgUp is false.
class TestEventQuery : public QObject
{
    Q_OBJECT

    PgCluster m_pg;
    // True only after the server binaries were found and the cluster started.
    bool m_pgUp = false;
    QTemporaryDir m_dir;

    // The archive of a backend, filled once per test function.
    std::unique_ptr<Archive> open(const QString& backend, Fixture* f)
    {
        // The counter is shared by every test function and data row, so each call gets a new file
        // or database name and starts empty.
        static int n = 0;
        QString url;
        if (backend == u"sqlite")
            url = m_dir.filePath(u"a%1.sqlite"_s.arg(++n));
        else if (m_pgUp)
            url = m_pg.createDatabase(u"q%1"_s.arg(++n));
        // The URL is empty for PostgreSQL without a running cluster, or when createDatabase
        // returns no name. Callers then fail on QVERIFY(archive).
        if (url.isEmpty())
            return nullptr;
        auto archive = std::make_unique<Archive>(ArchiveLocation::parse(url));
        // A failed open or a failed fill also yields nullptr, so a test never sees a half-filled
        // archive.
        if (!archive->open() || !fill(*archive, f))
            return nullptr;
        return archive;
    }

    // Adds only the column. alias_data adds its rows itself.
    static void backends() { QTest::addColumn<QString>("backend"); }

private slots:
    // Missing binaries are not a failure, only a reason to skip later. Binaries that are present
    // but fail to start do fail the whole run.
    void initTestCase()
    {
        if (m_pg.binariesFound()) {
            m_pgUp = m_pg.start();
            QVERIFY2(m_pgUp, qPrintable(m_pg.error()));
        }
    }
    // stop() is called whether or not the cluster was started.
    void cleanupTestCase() { m_pg.stop(); }

    // A block or signal of -1 means no filter. Kind 0 means none, 1 means RUN and 2 means STOP,
    // matching the counts: unit A has three running trips and two stopped ones. For "combined",
    // unit A's first trip and unit B's trip both match "насос", block 1, signal 2 and RUN, which
    // gives 2.
    void search_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("allUnits");
        QTest::addColumn<int>("log");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected");
        struct Case {
            const char* name;
            bool allUnits;
            int log, language;
            QString text;
            int block, signal, kind, expected;
        };
        // Faults have neither signal nor kind. So the signal filter counts only trips (2 for
        // signal 2), and STOP on faults gives 0.
        const int all = Archive::AllLogs, trips = UnitMap::TripLog, faults = UnitMap::FaultLog;
        const Case cases[] = {
            {"everything of a unit", false, all, 0, {}, -1, -1, 0, 7},
            {"everything of every unit", true, all, 0, {}, -1, -1, 0, 8},
            {"trips", false, trips, 0, {}, -1, -1, 0, 5},
            {"faults", false, faults, 0, {}, -1, -1, 0, 2},
            {"Cyrillic, other case", false, all, 0, u"насос"_s, -1, -1, 0, 3},
            {"Cyrillic, every unit", true, all, 0, u"НаСоС 1"_s, -1, -1, 0, 3},
            {"English texts", false, all, 1, u"run."_s, -1, -1, 0, 3},
            {"Russian word in English", false, all, 1, u"пуск"_s, -1, -1, 0, 0},
            {"percent literally", false, all, 0, u"100%"_s, -1, -1, 0, 2},
            {"percent alone", false, all, 0, u"%"_s, -1, -1, 0, 2},
            {"underscore literally", false, all, 0, u"r_s"_s, -1, -1, 0, 1},
            {"underscore alone", false, all, 0, u"_"_s, -1, -1, 0, 1},
            {"double quote", false, all, 0, u"\""_s, -1, -1, 0, 2},
            {"single quote", false, all, 0, u"'"_s, -1, -1, 0, 2},
            {"backslash", false, all, 0, u"\\s"_s, -1, -1, 0, 2},
            {"no match", false, all, 0, u"xyz"_s, -1, -1, 0, 0},
            {"block", false, all, 0, {}, 2, -1, 0, 3},
            {"block of trips", false, trips, 0, {}, 1, -1, 0, 3},
            {"signal (trips only)", false, all, 0, {}, -1, 2, 0, 2},
            {"RUN", false, all, 0, {}, -1, -1, 1, 3},
            {"STOP", false, all, 0, {}, -1, -1, 2, 2},
            {"STOP of faults", false, faults, 0, {}, -1, -1, 2, 0},
            {"combined", true, all, 0, u"насос"_s, 1, 2, 1, 2},
            {"search and block", false, all, 0, u"ПУСК"_s, 2, -1, 0, 1},
        };
        // Every case runs on both backends, and the row name carries the backend.
        for (const char* backend : {"sqlite", "postgresql"})
            for (const Case& c : cases)
                QTest::addRow("%s: %s", backend, c.name)
                    << QString::fromLatin1(backend) << c.allUnits << c.log << c.language << c.text
                    << c.block << c.signal << c.kind << c.expected;
    }
    // Checks count(), then rows() with a limit of 100, more than the 8 records. It also checks
    // that every row meets each active filter, and that countByLog splits the same total.
    void search()
    {
        QFETCH(QString, backend);
        QFETCH(bool, allUnits);
        QFETCH(int, log);
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(int, block);
        QFETCH(int, signal);
        QFETCH(int, kind);
        QFETCH(int, expected);
        if (backend == u"postgresql" && !m_pgUp)
            QSKIP("no PostgreSQL server binaries");
        Fixture fx;
        auto archive = open(backend, &fx);
        QVERIFY(archive);
        EventQuery query(*archive);
        EventFilter f;
        // -1 selects every unit, which adds unit B's record. "everything" goes from 7 to 8.
        f.unit = allUnits ? -1 : fx.a;
        f.log = log;
        f.language = language;
        f.text = text;
        f.block = block;
        f.signal = signal;
        f.kind = EventFilter::Kind(kind);
        QCOMPARE(query.count(f), qint64(expected));
        const std::vector<EventRow> rows = query.rows(f, 0, 100);
        QCOMPARE(int(rows.size()), expected);
        for (const EventRow& r : rows) {
            // A case-insensitive containment check through Qt, so it also holds for the Cyrillic
            // cases.
            if (!text.isEmpty())
                QVERIFY2(r.text.contains(text, Qt::CaseInsensitive), qPrintable(r.text));
            if (block >= 0)
                QCOMPARE(r.block, block);
            if (signal >= 0)
                QCOMPARE(r.signal, signal);
            if (!allUnits)
                QCOMPARE(r.unit, fx.a);
        }
        // Both outputs start at -1, so an output left unwritten shows up as a wrong sum.
        qint64 t = -1, fl = -1;
        QVERIFY(query.countByLog(f, &t, &fl));
        QCOMPARE(t + fl, qint64(expected));
    }

    // Every sort column, both ways, read a page of two rows at a time from the start and (with
    // the total known) from the end: the pages join into the same order as one read, and the
    // order is the column's.
    void sortAndPages_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        for (const char* backend : {"sqlite", "postgresql"})
            for (int c = 0; c < EventFilter::ColumnCount; ++c)
                for (bool d : {false, true})
                    QTest::addRow("%s: column %d%s", backend, c, d ? " descending" : "")
                        << QString::fromLatin1(backend) << c << d;
    }
    // Reads all 8 rows in one call and checks that neighbours follow the column's order. It then
    // reads pages of three and checks that they join into the same rows.
    void sortAndPages()
    {
        QFETCH(QString, backend);
        QFETCH(int, column);
        QFETCH(bool, descending);
        if (backend == u"postgresql" && !m_pgUp)
            QSKIP("no PostgreSQL server binaries");
        Fixture fx;
        auto archive = open(backend, &fx);
        QVERIFY(archive);
        EventQuery query(*archive);
        EventFilter f;
        f.sortColumn = column;
        f.descending = descending;
        const std::vector<EventRow> whole = query.rows(f, 0, 100);
        QCOMPARE(int(whole.size()), 8);
        for (size_t i = 1; i < whole.size(); ++i) {
            const EventRow &p = whole[i - 1], &r = whole[i];
            // The log key is negated, so an ascending log sort is expected to put the higher log
            // number first. Date, time and any other column compare by event key.
            const auto key = [&](const EventRow& x) -> QVariant {
                switch (column) {
                case EventFilter::UnitColumn:
                    return x.unit;
                case EventFilter::LogColumn:
                    return -x.log;
                case EventFilter::TextColumn:
                    return x.text;
                case EventFilter::BlockColumn:
                    return x.block;
                case EventFilter::SignalColumn:
                    return x.signal;
                case EventFilter::KindColumn:
                    return x.kind;
                default:
                    return x.eventKey;
                }
            };
            // Folds QVariant's partial ordering to -1, 0 or 1. Unordered values count as 0 and
            // pass either direction.
            const int c = QVariant::compare(key(p), key(r)) == QPartialOrdering::Less      ? -1
                          : QVariant::compare(key(p), key(r)) == QPartialOrdering::Greater ? 1
                                                                                           : 0;
            // Text order is checked only on SQLite. PostgreSQL orders text by the server's
            // collation.
            if (column != EventFilter::TextColumn || backend == u"sqlite") // a server's collation
                QVERIFY2(descending ? c >= 0 : c <= 0,
                         qPrintable(u"rows %1, %2"_s.arg(i - 1).arg(i)));
        }
        std::vector<EventRow> paged;
        // Offsets 0, 3 and 6 give pages of 3, 3 and 2 rows. Passing the total of 8 lets rows()
        // serve later pages from the end.
        for (qint64 offset = 0; offset < 8; offset += 3) {
            const auto page = query.rows(f, offset, 3, 8); // the second half from the end
            paged.insert(paged.end(), page.begin(), page.end());
        }
        // Texts alone can repeat: unit A's first trip and unit B's trip read the same. So the raw
        // bytes are compared row by row as well.
        QCOMPARE(texts(paged), texts(whole));
        for (size_t i = 0; i < whole.size(); ++i)
            QCOMPARE(paged[i].raw, whole[i].raw);
    }

    // Pages far into a large result, where SQLite finds them on the time index first or reads
    // the table straight for a sort by another column: read a page at a time (the far half
    // from the end) they join into the same rows as one read, also where many records share
    // a second across the page's edges.
    void deepPages_data()
    {
        QTest::addColumn<bool>("allUnits");
        QTest::addColumn<int>("log");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("descending");
        for (bool d : {false, true}) {
            const char* way = d ? ", descending" : "";
            QTest::addRow("a unit, both logs, by time%s", way)
                << false << int(Archive::AllLogs) << int(EventFilter::DateColumn) << d;
            QTest::addRow("a unit's trips, by time%s", way)
                << false << int(UnitMap::TripLog) << int(EventFilter::TimeColumn) << d;
            QTest::addRow("all units, both logs, by time%s", way)
                << true << int(Archive::AllLogs) << int(EventFilter::DateColumn) << d;
            QTest::addRow("all units' trips, by time%s", way)
                << true << int(UnitMap::TripLog) << int(EventFilter::DateColumn) << d;
            QTest::addRow("a unit, by block%s", way)
                << false << int(Archive::AllLogs) << int(EventFilter::BlockColumn) << d;
        }
    }
    // SQLite only. It adds 6000 trips and 600 faults to unit A, so results total 6607, or 6005 for
    // unit A's trips, plus one more across all units. Pages of 97 are compared with one full read.
    void deepPages()
    {
        QFETCH(bool, allUnits);
        QFETCH(int, log);
        QFETCH(int, column);
        QFETCH(bool, descending);
        Fixture fx;
        auto archive = open(u"sqlite"_s, &fx);
        QVERIFY(archive);
        // Five trips in every second and a fault in every other one.
        std::vector<ArchivedRecord> many;
        // Five consecutive i share a second, covering 00:00:00 to 00:19:59 on 07.03.2014. For
        // example, i = 17 gives second 3, block 2, signal 4 and a stop, because 3 is odd.
        for (int i = 0; i < 6000; ++i) {
            const int second = i / 5;
            const Trip t{1 + i % 2, 2 + i % 5,     (i / 5) % 2 == 0,   7,          3,
                         2014,      second / 3600, (second / 60) % 60, second % 60};
            ArchivedRecord r;
            r.log = UnitMap::TripLog;
            r.raw = tripBytes(t);
            // Positions wrap at 1600 for trips and 520 for faults, so they repeat within the log.
            r.position = i % 1600;
            r.eventKey = Archive::eventKey(reinterpret_cast<const uint8_t*>(r.raw.constData()) + 6);
            many.push_back(r);
            // Every tenth i falls on an even second. Since i is then even, 1 + i % 2 makes every
            // added fault belong to block 1.
            if (i % 10 == 0) {
                const Fault f{1 + i % 2,     uint16_t(0xFF01),   7,          3, 2014,
                              second / 3600, (second / 60) % 60, second % 60};
                // r is reused, and every field set for the trip is assigned again before the
                // second push.
                r.log = UnitMap::FaultLog;
                r.raw = faultBytes(f);
                r.position = (i / 10) % 520;
                r.eventKey =
                    Archive::eventKey(reinterpret_cast<const uint8_t*>(r.raw.constData()) + 12);
                many.push_back(r);
            }
        }
        QVERIFY(archive->addRecords(fx.a, many, 2000));
        EventQuery query(*archive);
        EventFilter f;
        f.unit = allUnits ? -1 : fx.a;
        f.log = log;
        f.sortColumn = column;
        f.descending = descending;
        const qint64 total = query.count(f);
        // The result must be well past EventQuery::SkipOnIndex, or the deep-page path would not be
        // reached.
        QVERIFY(total > 3 * EventQuery::SkipOnIndex);
        const std::vector<EventRow> whole = query.rows(f, 0, int(total));
        QCOMPARE(qint64(whole.size()), total);
        std::vector<EventRow> paged;
        // 97 divides none of the totals, so the last page is short. For 6607 rows there are 68
        // full pages and 11 rows left. Page edges also fall inside runs of records that share a
        // second.
        for (qint64 offset = 0; offset < total; offset += 97) {
            const auto page = query.rows(f, offset, 97, total);
            // An empty page before the end means a failed query, so the query's error is printed.
            QVERIFY2(!page.empty(), qPrintable(query.error()));
            paged.insert(paged.end(), page.begin(), page.end());
        }
        QCOMPARE(qint64(paged.size()), total);
        for (size_t i = 0; i < whole.size(); ++i) {
            // The unit is compared too, because the raw bytes alone do not name the unit.
            QVERIFY2(paged[i].raw == whole[i].raw && paged[i].unit == whole[i].unit,
                     qPrintable(u"row %1"_s.arg(i)));
        }
    }

    // Buckets by hour, day or month; the impossible dates counted apart, never in a bucket.
    void histogram_data()
    {
        // Keys read as YYYYMMDDhhmmss. The full range spans 05.03 03:00 to 06.03 10:00 by hour: 21
        // hours on the 5th plus 11 on the 6th, 32 buckets. The two impossible dates are counted as
        // undated. The one-hour range holds neither impossible date, so its undated count is 0.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<qint64>("fromKey");
        QTest::addColumn<qint64>("toKey");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("buckets");
        QTest::addColumn<qint64>("undated");
        for (const char* backend : {"sqlite", "postgresql"}) {
            const QString b = QString::fromLatin1(backend);
            // The records of 05.03 03:12 .. 06.03 10:00, and two impossible dates.
            QTest::addRow("%s: all, hours", backend)
                << b << qint64(0) << qint64(99991231235959) << int(EventHistogram::Step::Hour) << 32
                << qint64(2);
            QTest::addRow("%s: one hour", backend)
                << b << qint64(20140305030000) << qint64(20140305035959)
                << int(EventHistogram::Step::Hour) << 1 << qint64(0);
        }
    }
    void histogram()
    {
        QFETCH(QString, backend);
        QFETCH(qint64, fromKey);
        QFETCH(qint64, toKey);
        QFETCH(int, step);
        QFETCH(int, buckets);
        QFETCH(qint64, undated);
        if (backend == u"postgresql" && !m_pgUp)
            QSKIP("no PostgreSQL server binaries");
        Fixture fx;
        auto archive = open(backend, &fx);
        QVERIFY(archive);
        EventQuery query(*archive);
        EventFilter f;
        f.unit = fx.a;
        f.fromKey = fromKey;
        f.toKey = toKey;
        EventHistogram h;
        QVERIFY2(query.histogram(f, &h), qPrintable(query.error()));
        QCOMPARE(int(h.step), step);
        QCOMPARE(h.buckets(), buckets);
        QCOMPARE(h.undated, undated);
        // The first bucket starts on the hour, 03:00, though the earliest record is at 03:12.
        QCOMPARE(h.first, QDateTime(QDate(2014, 3, 5), QTime(3, 0)));
        int trips = 0, faults = 0;
        for (int i = 0; i < h.buckets(); ++i) {
            trips += h.trips[size_t(i)];
            faults += h.faults[size_t(i)];
        }
        // Every record counted by count() appears exactly once, either in a bucket or as undated.
        QCOMPARE(trips + faults + h.undated, query.count(f));
        // Unit B's trip at 03:12:05 is in this hour but excluded by the unit filter.
        QCOMPARE(h.trips[0], 3); // 03:12 RUN, 03:12:30 STOP, 03:13 RUN
        QCOMPARE(h.faults[0], 1);
    }

    // The records of the unit around a trip; the trip marked.
    void around()
    {
        Fixture fx;
        auto archive = open(u"sqlite"_s, &fx);
        QVERIFY(archive);
        EventQuery query(*archive);
        EventFilter f;
        f.unit = fx.a;
        f.log = UnitMap::TripLog;
        // Offset 1 because offset 0 holds the 31.02 trip, whose key 20140231120000 is smaller than
        // 20140305031200.
        const auto rows = query.rows(f, 1, 1); // 05.03.2014 03:12:00 RUN
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows[0].time(), u"03:12:00"_s);
        SoeData soe;
        QVERIFY(query.around(rows[0], 1, 1, &soe));
        QCOMPARE(soe.centre, QDateTime(QDate(2014, 3, 5), QTime(3, 12)));
        QStringList seen;
        for (const SoeEvent& e : soe.events)
            seen << e.at.toString(u"HH:mm:ss"_s) + (e.chosen ? u"*"_s : QString()) + e.lane;
        // The fault at 03:12:10 has an empty lane, while trips carry their input's name. Unit B's
        // 03:12:05 trip is absent, so around stays within the row's unit.
        QCOMPARE(seen, (QStringList{u"03:12:00*Насос 100%"_s, u"03:12:10"_s,
                                    u"03:12:30Насос 100%"_s, u"03:13:00under_score"_s}));
        // A record of an impossible date has no moment to draw around.
        f.fromKey = 20140231000000;
        f.toKey = 20140231235959;
        const auto odd = query.rows(f, 0, 1);
        QCOMPARE(int(odd.size()), 1);
        QCOMPARE(odd[0].date(), u"31.02.2014"_s);
        QVERIFY(!query.around(odd[0], 5, 0, &soe));
    }

    // A unit's name given by users is kept in the archive, control characters as blanks;
    // an empty one removes it; an unknown unit is refused.
    void alias_data()
    {
        backends();
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }
    void alias()
    {
        QFETCH(QString, backend);
        if (backend == u"postgresql" && !m_pgUp)
            QSKIP("no PostgreSQL server binaries");
        Fixture fx;
        auto archive = open(backend, &fx);
        QVERIFY(archive);
        EventQuery query(*archive);
        QVERIFY(query.setAlias(fx.a, u" Line\t2\nпульт\u2028x "_s));
        // Returns "(none)" for an unknown id, so isNull checks tell a unit without a name from a
        // missing unit.
        const auto aliasOf = [&](qint64 id) {
            for (const ArchiveUnit& u : archive->units())
                if (u.id == id)
                    return u.alias;
            return u"(none)"_s;
        };
        QCOMPARE(aliasOf(fx.a), u"Line 2 пульт x"_s);
        QVERIFY(aliasOf(fx.b).isNull());
        // A name of blanks only clears the stored name back to null.
        QVERIFY(query.setAlias(fx.a, u"  "_s));
        QVERIFY(aliasOf(fx.a).isNull());
        QVERIFY(!query.setAlias(9999, u"x"_s));
        // A very long name is cut, never within a character of two UTF-16 units.
        const QString emoji = u"\U0001F525"_s;
        // The emoji takes two UTF-16 units. 198 + 2 = 200 units is kept whole, but 199 + 2 = 201
        // is not, so the limit is 200 units and the pair is dropped entirely.
        QVERIFY(query.setAlias(fx.a, QString(199, u'a') + emoji.repeated(100)));
        QCOMPARE(aliasOf(fx.a), QString(199, u'a'));
        QVERIFY(query.setAlias(fx.a, QString(198, u'a') + emoji.repeated(100)));
        QCOMPARE(aliasOf(fx.a), QString(198, u'a') + emoji);
        // Clears the name again before the count and span checks.
        QVERIFY(query.setAlias(fx.a, u"  "_s));
        std::map<qint64, std::pair<qint64, qint64>> counts;
        QVERIFY(query.unitCounts(&counts));
        // Each pair holds trips, then faults, per unit, with the impossible dates included: unit A
        // has 5 and 2.
        QCOMPARE(counts[fx.a], std::make_pair(qint64(5), qint64(2)));
        QCOMPARE(counts[fx.b], std::make_pair(qint64(1), qint64(0)));
        qint64 oldest = 0, newest = 0;
        QVERIFY(query.span(fx.a, &oldest, &newest));
        // The oldest key comes from the fault dated 00.00.2000, and the newest from unit A's trip
        // of 06.03.2014 10:00.
        QCOMPARE(oldest, qint64(20000000000000));
        QCOMPARE(newest, qint64(20140306100000));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestEventQuery)
#include "tst_eventquery.moc"
