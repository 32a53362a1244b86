/*
 * Reads the archive's records table over SQL, on SQLite or on a PostgreSQL server, for the event
 * history's list, counts, chart, sequence-of-events picture and unit aliases. Each query is built
 * from an EventFilter by where(), which yields placeholder text and bound values in matching
 * order, and order(), which adds fixed tie-breakers so that every row has one place. run()
 * prepares, binds and executes, and on failure leaves the driver's text in m_error. The
 * constructor must run first: it sets m_server and m_icu, which choose how where() searches text,
 * and on SQLite it registers lvu_contains, which that search calls. Times are read from the event
 * key, an integer laid out as YYYYMMDDhhmmss.
 */
#include "history/EventQuery.h"

#include "unit/RecordText.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <algorithm>
#include <sqlite3.h>

namespace
{
// Takes a two-digit field out of the key: divide to drop the lower digits, then take the
// remainder. For example, part(123456, 100, 100) is 1234 % 100 = 34.
int part(qint64 key, qint64 div, int mod)
{
    return int((key / div) % mod);
}
} // namespace

// Gives "dd.MM.yyyy". The year is every digit above the lowest ten, unpadded.
QString EventRow::date() const
{
    return RecordText::pad2(part(eventKey, 1000000, 100)) + QLatin1Char('.') +
           RecordText::pad2(part(eventKey, 100000000, 100)) + QLatin1Char('.') +
           QString::number(eventKey / 10000000000LL);
}

QString EventRow::time() const
{
    return RecordText::pad2(part(eventKey, 10000, 100)) + QLatin1Char(':') +
           RecordText::pad2(part(eventKey, 100, 100)) + QLatin1Char(':') +
           RecordText::pad2(part(eventKey, 1, 100));
}

QDateTime EventRow::moment() const
{
    // A month or day of 0, or a day past the month's end, makes the date invalid. The result is
    // then a null QDateTime, which callers treat as undated.
    const QDate d(int(eventKey / 10000000000LL), part(eventKey, 100000000, 100),
                  part(eventKey, 1000000, 100));
    const QTime t(part(eventKey, 10000, 100), part(eventKey, 100, 100), part(eventKey, 1, 100));
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

// daysTo counts date changes, not whole 24-hour spans. A range of up to 3 days is drawn in hours,
// which is at most 96 buckets; up to 400 days in days; anything longer in months.
EventHistogram::Step EventHistogram::stepFor(const QDateTime& from, const QDateTime& to)
{
    const qint64 days = from.daysTo(to);
    if (days <= 3)
        return Step::Hour;
    if (days <= 400)
        return Step::Day;
    return Step::Month;
}

// Bucket i counts whole steps from first: hours by seconds, and days and months on the calendar. A
// month bucket therefore always starts on the 1st, because first does.
QDateTime EventHistogram::bucketStart(int i) const
{
    switch (step) {
    case Step::Hour:
        return first.addSecs(3600LL * i);
    case Step::Day:
        return first.addDays(i);
    case Step::Month:
        return first.addMonths(i);
    }
    // Reached only by a Step value outside the three cases.
    return first;
}

// ---- The query ------------------------------------------------------------------------------

namespace
{
// SQLite folds case only for ASCII letters: the search uses a function of its own, registered
// on the connection, that ignores case as Qt does for every script.
void containsFolded(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // A NULL text or needle is never a match.
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto text = [](sqlite3_value* v) {
        // Builds the QString from the value's UTF-8 bytes with an explicit length, so no
        // terminator is needed.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                 sqlite3_value_bytes(v));
    };
    const QString haystack = text(argv[0]);
    const QString needle = text(argv[1]);
    // An empty needle would match every text; where() adds this test only for a non-empty search.
    sqlite3_result_int(context, haystack.contains(needle, Qt::CaseInsensitive) ? 1 : 0);
}

// Tie-breakers after the sort column, so that every row has one place: pages join without
// gaps or repeats.
const char* const TieBreak[] = {"event_time", "log DESC", "unit_id",   "read_at",
                                "position",   "raw",      "occurrence"};

// Flips one ORDER BY term, e.g. "log DESC" becomes "log" and "unit_id" becomes "unit_id DESC".
QString reversed(const QString& term)
{
    if (term.endsWith(QLatin1String(" DESC")))
        return term.chopped(5);
    return term + QStringLiteral(" DESC");
}
} // namespace

// The WHERE clause with ? placeholders, and the values to bind to them in the same order.
struct EventQuery::Sql {
    QString where;
    QVariantList values;
};

EventQuery::EventQuery(Archive& archive) : m_archive(archive)
{
    // If the connection is not open, m_server is still set, but nothing is registered or probed,
    // so m_icu keeps its default.
    QSqlDatabase db = QSqlDatabase::database(m_archive.connectionName(), false);
    m_server = m_archive.location().kind == ArchiveLocation::PostgreSQL;
    if (!db.isOpen())
        return;
    if (!m_server) {
        const QVariant v = db.driver()->handle();
        // The driver's handle is a QVariant. The type-name check makes sure it holds a sqlite3*
        // before it is cast.
        if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
            if (auto* handle = *static_cast<sqlite3* const*>(v.data()))
                sqlite3_create_function_v2(handle, "lvu_contains", 2,
                                           SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                           containsFolded, nullptr, nullptr, nullptr);
        return;
    }
    // A server folds the case of letters beyond ASCII only in a locale that knows them; an
    // ICU collation knows every script whatever locale the database was made with.
    QSqlQuery q(db);
    // m_icu is true only when the probe succeeds and finds the collation; otherwise lower() falls
    // back to the database's locale.
    m_icu = q.exec(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = 'und-x-icu'")) &&
            q.next();
}

QString EventQuery::textColumn(int language)
{
    // Language 0 selects the Russian column; any other value selects English.
    return language == 0 ? QStringLiteral("text_ru") : QStringLiteral("text_en");
}

// Terms are joined with AND. The time range is always present, so the clause is never empty.
EventQuery::Sql EventQuery::where(const EventFilter& f, bool timeIndex) const
{
    Sql s;
    QStringList terms;
    if (f.unit >= 0) {
        terms << QStringLiteral("unit_id = ?");
        s.values << f.unit;
    }
    if (f.log != Archive::AllLogs) {
        terms << QStringLiteral("log = ?");
        s.values << f.log;
    }
    // A unary + on the column keeps SQLite from using an index for the range; rows() asks for this
    // when a table scan is cheaper.
    terms << (timeIndex ? QStringLiteral("event_time BETWEEN ? AND ?")
                        : QStringLiteral("+event_time BETWEEN ? AND ?"));
    s.values << f.fromKey << f.toKey;
    if (!f.text.isEmpty()) {
        const QString column = textColumn(f.language);
        if (!m_server) {
            terms << QStringLiteral("lvu_contains(%1, ?)").arg(column);
            s.values << f.text;
        } else {
            // strpos, not LIKE: the text's % and _ are its own characters.
            terms << (m_icu ? QStringLiteral("strpos(lower(%1 COLLATE \"und-x-icu\"), ?) > 0")
                            : QStringLiteral("strpos(lower(%1), ?) > 0"))
                         .arg(column);
            // The needle is lowered here and the column in SQL, so both sides are folded alike.
            s.values << f.text.toLower();
        }
    }
    if (f.block >= 0) {
        terms << QStringLiteral("block = ?");
        s.values << f.block;
    }
    if (f.signal >= 0) {
        // A signal number is meaningful only in the trip log, so the signal filter also pins the
        // log.
        terms << QStringLiteral("signal = ? AND log = ?");
        s.values << f.signal << int(UnitMap::TripLog);
    }
    if (f.kind != EventFilter::Kind::Any) {
        terms << QStringLiteral("kind = ?");
        s.values << QString::fromLatin1(f.kind == EventFilter::Kind::Run ? "RUN" : "STOP");
    }
    s.where = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return s;
}

// The sort column's term comes first, then every tie-breaker. With descending XOR reverse, every
// term is flipped, so reverse gives the exact mirror of the normal order. Date and time sorts add
// no term of their own and rely on event_time, the first tie-breaker.
QString EventQuery::order(const EventFilter& f, bool reverse)
{
    QStringList terms;
    switch (f.sortColumn) {
    case EventFilter::UnitColumn:
        terms << QStringLiteral("unit_id");
        break;
    case EventFilter::LogColumn:
        terms << QStringLiteral("log DESC"); // trips first, as the tabs stand
        break;
    case EventFilter::TextColumn:
        // COALESCE gives NULLs one value that sorts the same way on SQLite and PostgreSQL, which
        // otherwise place NULLs at opposite ends.
        terms << QStringLiteral("COALESCE(%1, '')").arg(textColumn(f.language));
        break;
    case EventFilter::BlockColumn:
        terms << QStringLiteral("COALESCE(block, -1)");
        break;
    case EventFilter::SignalColumn:
        terms << QStringLiteral("COALESCE(signal, -1)");
        break;
    case EventFilter::KindColumn:
        terms << QStringLiteral("COALESCE(kind, '')");
        break;
    default:
        break;
    }
    for (const char* t : TieBreak)
        terms << QString::fromLatin1(t);
    if (f.descending != reverse)
        for (QString& t : terms)
            t = reversed(t);
    return QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
}

// Values are bound by position, so their order must follow the placeholders in sql. m_error is set
// on failure and is not cleared on success.
bool EventQuery::run(QSqlQuery& q, const QString& sql, const QVariantList& values)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

QSqlDatabase EventQuery::db() const
{
    return QSqlDatabase::database(m_archive.connectionName(), false);
}

// Returns -1 on failure. If run() succeeded but no row came back, m_error is filled so that it is
// never empty on -1.
qint64 EventQuery::count(const EventFilter& filter)
{
    const Sql s = where(filter);
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("SELECT count(*) FROM records") + s.where, s.values) || !q.next())
        return m_error.isEmpty() ? (m_error = QStringLiteral("no count"), -1) : -1;
    return q.value(0).toLongLong();
}

// The outputs are left untouched on failure. A log with no records keeps its 0; the trip log goes
// to trips and any other log to faults.
bool EventQuery::countByLog(const EventFilter& filter, qint64* trips, qint64* faults)
{
    const Sql s = where(filter);
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT log, count(*) FROM records") + s.where +
                 QStringLiteral(" GROUP BY log"),
             s.values))
        return false;
    *trips = *faults = 0;
    while (q.next())
        (q.value(0).toInt() == UnitMap::TripLog ? *trips : *faults) = q.value(1).toLongLong();
    return true;
}

namespace
{
// The column positions here are the indexes read by rowOf.
const char* const RowColumns = "unit_id, log, event_time, kind, block, signal, %1, raw";

EventRow rowOf(const QSqlQuery& q)
{
    EventRow r;
    r.unit = q.value(0).toLongLong();
    r.log = q.value(1).toInt();
    r.eventKey = q.value(2).toLongLong();
    r.kind = q.value(3).toString();
    // NULL block and signal become -1, the same "none" value the filter uses.
    r.block = q.value(4).isNull() ? -1 : q.value(4).toInt();
    r.signal = q.value(5).isNull() ? -1 : q.value(5).toInt();
    r.text = q.value(6).toString();
    r.raw = q.value(7).toByteArray();
    return r;
}
} // namespace

// Returns one page: at most limit rows, starting offset rows into the filter's order. total is
// optional (0 if unknown) and enables reading from the far end.
std::vector<EventRow> EventQuery::rows(const EventFilter& filter, qint64 offset, int limit,
                                       qint64 total)
{
    std::vector<EventRow> out;
    m_error.clear();
    // m_error is cleared first, so an empty result with an empty m_error means "no rows", not
    // failure.
    if (offset < 0 || limit <= 0)
        return out;
    // Far down a large result, the rows are counted from its end in the opposite order: the
    // database skips fewer rows.
    bool reverse = false;
    qint64 skip = offset;
    int take = limit;
    // Example: total 1000, offset 900, limit 50. Then end = 950, skip = 50 and take = 50: the
    // mirror order skips rows 999..950, reads 949..900, and the reversal below restores 900..949.
    if (total > 0 && offset > total / 2) {
        if (offset >= total)
            return out;
        const qint64 end = std::min(total, offset + limit);
        reverse = true;
        skip = total - end;
        take = int(end - offset);
    }
    Sql s = where(filter);
    const bool byTime = filter.sortColumn == EventFilter::DateColumn ||
                        filter.sortColumn == EventFilter::TimeColumn;
    // SQLite keeps the records in the order of their key, not of time: a walk along an index
    // looks every record it passes up in the table, at a place of its own.
    std::optional<QSqlDatabase> snapshot;
    // The index path runs only on SQLite, for a time sort, at least SkipOnIndex rows deep, and
    // when the index alone can answer the filter.
    if (!m_server && byTime && skip >= SkipOnIndex && coveredByTimeIndex(filter)) {
        // Far into time order: the page's first time, and how many records come before it,
        // are read from the index alone; the table only from that time on. One read
        // transaction, so that the three readings see the same records.
        snapshot = db();
        snapshot->transaction();
        // down means the query walks time from newest to oldest.
        const bool down = filter.descending != reverse;
        QSqlQuery q(*snapshot);
        QVariantList values = s.values;
        values << skip;
        // Reads the time of the record at position skip in walking order. No row means skip lies
        // past the result.
        if (!run(q,
                 QStringLiteral("SELECT event_time FROM records") + s.where +
                     (down ? QStringLiteral(" ORDER BY event_time DESC")
                           : QStringLiteral(" ORDER BY event_time")) +
                     QStringLiteral(" LIMIT 1 OFFSET ?"),
                 values) ||
            !q.next()) {
            snapshot->rollback();
            return out;
        }
        const qint64 first = q.value(0).toLongLong();
        values = s.values;
        values << first;
        // Counts records strictly before that time. They are the ones the narrowed range below
        // drops.
        if (!run(q,
                 QStringLiteral("SELECT count(*) FROM records") + s.where +
                     (down ? QStringLiteral(" AND event_time > ?")
                           : QStringLiteral(" AND event_time < ?")),
                 values) ||
            !q.next()) {
            snapshot->rollback();
            return out;
        }
        // What remains in skip is the number of records sharing that exact time that still come
        // before the page. For example, skip 10000 with 9997 records earlier leaves 3.
        skip -= q.value(0).toLongLong();
        // The range's own bound moves (SQLite walks the index from one lower bound only).
        EventFilter from = filter;
        if (down)
            from.toKey = std::min(from.toKey, first);
        else
            from.fromKey = std::max(from.fromKey, first);
        // The narrowed range is still inclusive of first, so the records at that time stay in it.
        s = where(from);
    } else if (!m_server && !byTime && filter.sortColumn != EventFilter::UnitColumn &&
               filter.sortColumn != EventFilter::LogColumn) {
        // In the order of a text, block, signal or kind every record of the range is sorted:
        // reading the unit's records straight from the table beats looking each up from the
        // time index many times over, however wide the range.
        s = where(filter, false);
    }
    // LIMIT comes before OFFSET in the SQL, so take is bound before skip.
    QVariantList values = s.values;
    values << take << skip;
    QSqlQuery q(db());
    const bool read = run(q,
                          QStringLiteral("SELECT ") +
                              QString::fromLatin1(RowColumns).arg(textColumn(filter.language)) +
                              QStringLiteral(" FROM records") + s.where + order(filter, reverse) +
                              QStringLiteral(" LIMIT ? OFFSET ?"),
                          values);
    if (!read) {
        if (snapshot)
            snapshot->rollback();
        return out;
    }
    out.reserve(size_t(take));
    while (q.next())
        out.push_back(rowOf(q));
    // The result set is released before the read transaction is committed.
    q.finish();
    if (snapshot)
        snapshot->commit();
    // Rows read in mirror order are put back into the order the caller asked for.
    if (reverse)
        std::reverse(out.begin(), out.end());
    return out;
}

// A unit filter can use either unit index, with or without a log. Without a unit, only the plain
// time index applies, so a log filter alone does not qualify.
bool EventQuery::coveredByTimeIndex(const EventFilter& f)
{
    // (unit_id, log, event_time), (unit_id, event_time) and (event_time) hold these filters.
    return f.text.isEmpty() && f.block < 0 && f.signal < 0 && f.kind == EventFilter::Kind::Any &&
           (f.unit >= 0 || f.log == Archive::AllLogs);
}

// Visits every matching row in the filter's order. If the visitor returns false, scanning stops
// and the call still returns true; only a database error returns false.
bool EventQuery::scan(const EventFilter& filter, const std::function<bool(const EventRow&)>& visit)
{
    const Sql s = where(filter);
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT ") +
                 QString::fromLatin1(RowColumns).arg(textColumn(filter.language)) +
                 QStringLiteral(" FROM records") + s.where + order(filter, false),
             s.values))
        return false;
    while (q.next())
        if (!visit(rowOf(q)))
            return true;
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool EventQuery::histogram(const EventFilter& filter, EventHistogram* out)
{
    *out = EventHistogram();
    // Buckets by the record's time as the unit gave it: YYYYMMDDhh, YYYYMMDD or YYYYMM. A
    // bucket of an impossible date (31.02, 00.00.2000) is counted apart.
    const auto keyMoment = [](qint64 key) { return EventRow{0, 0, key}.moment(); };
    // A range bound with an impossible date gives an invalid QDateTime; such a bound is then
    // replaced by the records' own span.
    QDateTime from = keyMoment(filter.fromKey), to = keyMoment(filter.toKey);
    qint64 lo = 0, hi = 0;
    {
        const Sql s = where(filter);
        QSqlQuery q(db());
        // The span of the records of a possible date: the first and the last along the time
        // index (min() and max() would look every record up for its occurred_at).
        const QString one = QStringLiteral("(SELECT event_time FROM records") + s.where +
                            QStringLiteral(" AND occurred_at IS NOT NULL ORDER BY event_time");
        // One statement holds two scalar subqueries, each with its own placeholders, hence the
        // values twice. If no record has a possible date, both are NULL, lo and hi stay 0, and key
        // 0 makes an invalid time.
        if (!run(q,
                 QStringLiteral("SELECT ") + one + QStringLiteral(" LIMIT 1), ") + one +
                     QStringLiteral(" DESC LIMIT 1)"),
                 s.values + s.values) ||
            !q.next())
            return false;
        if (!q.value(0).isNull()) {
            lo = q.value(0).toLongLong();
            hi = q.value(1).toLongLong();
        }
    }
    // The buckets span the records found, within the range.
    const QDateTime first = keyMoment(lo), last = keyMoment(hi);
    const bool dated = first.isValid() && last.isValid();
    if (dated) {
        if (!from.isValid() || first > from)
            from = first;
        if (!to.isValid() || last < to)
            to = last;
        // Collapses a crossed range to a single bucket at the first record.
        if (to < from)
            from = to = first;
    }
    // With no dated records, the step is days and there are zero buckets, so every count below
    // goes to undated.
    out->step = dated ? EventHistogram::stepFor(from, to) : EventHistogram::Step::Day;
    // Dividing the key by 10000 keeps YYYYMMDDhh, by 1000000 keeps YYYYMMDD, and by 100000000
    // keeps YYYYMM.
    qint64 divisor = 1000000;
    switch (out->step) {
    case EventHistogram::Step::Hour:
        divisor = 10000;
        out->first = QDateTime(from.date(), QTime(from.time().hour(), 0));
        break;
    case EventHistogram::Step::Day:
        out->first = QDateTime(from.date(), QTime(0, 0));
        break;
    case EventHistogram::Step::Month:
        divisor = 100000000;
        out->first = QDateTime(QDate(from.date().year(), from.date().month(), 1), QTime(0, 0));
        break;
    }
    int buckets = 0;
    if (dated) {
        switch (out->step) {
        case EventHistogram::Step::Hour:
            // Example: first at 10:00 and to at 13:20 give 12000 s / 3600 = 3, hence 4 buckets.
            buckets = int(out->first.secsTo(to) / 3600) + 1;
            break;
        case EventHistogram::Step::Day:
            buckets = int(out->first.daysTo(to)) + 1;
            break;
        case EventHistogram::Step::Month:
            // Example: first in month 11 and to in month 2 of the next year give 12 + 2 - 11 + 1 =
            // 4 buckets.
            buckets = (to.date().year() - out->first.date().year()) * 12 + to.date().month() -
                      out->first.date().month() + 1;
            break;
        }
    }
    out->trips.assign(size_t(std::max(buckets, 0)), 0);
    out->faults.assign(size_t(std::max(buckets, 0)), 0);
    const Sql s = where(filter);
    QVariantList values;
    // The ? in the SELECT list comes before the WHERE placeholders, so the divisor is bound first.
    values << divisor;
    values << s.values;
    QSqlQuery q(db());
    if (!run(q,
             QStringLiteral("SELECT event_time / ? AS bucket, log, count(*) FROM records") +
                 s.where + QStringLiteral(" GROUP BY bucket, log"),
             values))
        return false;
    while (q.next()) {
        // Multiplying back restores the key's digit positions. For months the day digits are then
        // 00, which is why the day is forced to 1.
        const qint64 bucket = q.value(0).toLongLong() * divisor;
        const qint64 n = q.value(2).toLongLong();
        // The bucket's start: for an hour its first second, for a day its first hour, ...
        int i = -1;
        const QDate d(int(bucket / 10000000000LL), int(bucket / 100000000 % 100),
                      out->step == EventHistogram::Step::Month ? 1 : int(bucket / 1000000 % 100));
        const int hour = int(bucket / 10000 % 100);
        // Hour is decoded for every step but used only for hour buckets; for days and months it is
        // 0 after the division.
        if (d.isValid() && hour < 24 && dated) {
            const QDateTime at(d, QTime(out->step == EventHistogram::Step::Hour ? hour : 0, 0));
            switch (out->step) {
            case EventHistogram::Step::Hour:
                i = int(out->first.secsTo(at) / 3600);
                break;
            case EventHistogram::Step::Day:
                i = int(out->first.daysTo(at));
                break;
            case EventHistogram::Step::Month:
                i = (d.year() - out->first.date().year()) * 12 + d.month() -
                    out->first.date().month();
                break;
            }
        }
        // An impossible date, a bucket outside the computed span, or an undated histogram all add
        // to the undated count.
        if (i < 0 || i >= buckets) {
            out->undated += n;
            continue;
        }
        (q.value(1).toInt() == UnitMap::TripLog ? out->trips : out->faults)[size_t(i)] += int(n);
    }
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

// Collects the unit's events within centre ± minutes, from every log, in the filter's default
// order. Events of impossible time are skipped. Returns scan's result.
bool EventQuery::around(const EventRow& row, int minutes, int language, SoeData* out)
{
    *out = SoeData();
    out->minutes = minutes;
    out->centre = row.moment();
    if (!out->centre.isValid()) {
        m_error = QStringLiteral("the record has no valid time");
        return false;
    }
    EventFilter f;
    f.unit = row.unit;
    f.language = language;
    f.fromKey = Archive::eventKey(out->centre.addSecs(-60LL * minutes));
    f.toKey = Archive::eventKey(out->centre.addSecs(60LL * minutes));
    bool chosen = false;
    // A picture of more events than this would be unreadable: the nearest are kept.
    constexpr int MaxEvents = 5000;
    return scan(f, [&](const EventRow& r) {
        SoeEvent e;
        e.at = r.moment();
        if (!e.at.isValid())
            return true;
        e.log = r.log;
        e.block = r.block;
        e.signal = r.signal;
        e.run = r.run();
        e.text = r.text;
        if (r.log == UnitMap::TripLog) {
            // The lane name is the trip's text after its first dot; a text with no dot gives an
            // empty name.
            const qsizetype dot = r.text.indexOf(QLatin1Char('.'));
            e.lane = dot >= 0 ? r.text.mid(dot + 1) : QString();
        }
        // Only the first record with the same log and raw bytes is marked, even if more match.
        if (!chosen && r.log == row.log && r.raw == row.raw) {
            e.chosen = chosen = true;
        }
        out->events.push_back(std::move(e));
        // Returning false stops the scan after MaxEvents kept events, and around() still succeeds.
        return int(out->events.size()) < MaxEvents;
    });
}

// Returns false, leaving the outputs untouched, when the query fails or no record exists (min() is
// NULL).
bool EventQuery::span(qint64 unit, qint64* oldestKey, qint64* newestKey)
{
    QSqlQuery q(db());
    QVariantList values;
    QString sql = QStringLiteral("SELECT min(event_time), max(event_time) FROM records");
    if (unit >= 0) {
        sql += QStringLiteral(" WHERE unit_id = ?");
        values << unit;
    }
    if (!run(q, sql, values) || !q.next() || q.value(0).isNull())
        return false;
    *oldestKey = q.value(0).toLongLong();
    *newestKey = q.value(1).toLongLong();
    return true;
}

// Maps each unit to its (trips, faults) counts. Units with no records do not appear.
bool EventQuery::unitCounts(std::map<qint64, std::pair<qint64, qint64>>* counts)
{
    counts->clear();
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("SELECT unit_id, log, count(*) FROM records GROUP BY unit_id, log"),
             {}))
        return false;
    while (q.next()) {
        auto& c = (*counts)[q.value(0).toLongLong()];
        (q.value(1).toInt() == UnitMap::TripLog ? c.first : c.second) = q.value(2).toLongLong();
    }
    return true;
}

// Control characters and line or paragraph separators become spaces, so an alias stays on one
// line; trimmed() then drops spaces at both ends.
QString EventQuery::cleanAlias(const QString& alias)
{
    QString out = alias;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out.trimmed();
}

namespace
{
constexpr qsizetype MaxAlias = 200; // UTF-16 units
} // namespace

bool EventQuery::setAlias(qint64 unit, const QString& alias)
{
    QString clean = cleanAlias(alias);
    // If unit 199 is a high surrogate, cutting at 200 would split its pair, so the cut is made at
    // 199 instead.
    if (clean.size() > MaxAlias) // at a character's end: a lone half would not be text
        clean.truncate(clean[MaxAlias - 1].isHighSurrogate() ? MaxAlias - 1 : MaxAlias);
    QSqlQuery q(db());
    // An alias that is empty after cleaning is stored as NULL.
    if (!run(q, QStringLiteral("UPDATE units SET alias = ? WHERE id = ?"),
             {clean.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(clean), unit}))
        return false;
    // No updated row means no unit has that id; this is reported as an error.
    if (q.numRowsAffected() == 0) {
        m_error = QStringLiteral("no unit %1 in the archive").arg(unit);
        return false;
    }
    return true;
}
