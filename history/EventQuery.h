// What the event history window asks of the archive: the records that match a filter (unit,
// log, time range, text, block, signal, RUN/STOP), counted, a page at a time in any column's
// order, per hour, day or month for the chart, and those around a moment for the sequence of
// events. Everything runs in the database on the texts the archive keeps beside the raw bytes,
// so memory does not grow with the number of records.
#pragma once

#include "archive/Archive.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

struct EventFilter {
    qint64 unit = -1;           // a unit's id; -1 every unit
    int log = Archive::AllLogs; // UnitMap::TripLog, UnitMap::FaultLog or Archive::AllLogs
    qint64 fromKey = 0;         // Archive::eventKey range, both ends included
    qint64 toKey = 99991231235959;
    QString text;     // the event text contains it, ignoring case (also Cyrillic), literally
    int language = 0; // which text the search and the rows use: 0 Russian, else English
    int block = -1;   // -1 any block
    int signal = -1;  // -1 any signal; a signal matches trips only
    enum class Kind { Any, Run, Stop };
    Kind kind = Kind::Any; // Run or Stop match trips only
    // The columns of the window's table, also the sort order's column.
    enum Column {
        UnitColumn,
        LogColumn,
        DateColumn,
        TimeColumn,
        TextColumn,
        BlockColumn,
        SignalColumn,
        KindColumn,
        ColumnCount
    };
    int sortColumn = DateColumn; // DateColumn and TimeColumn both sort by the record's time
    bool descending = false;

    bool operator==(const EventFilter&) const = default;
};

struct EventRow {
    qint64 unit = 0;
    int log = UnitMap::TripLog;
    qint64 eventKey = 0; // the record's time as the unit gave it, YYYYMMDDhhmmss
    QString kind;        // "RUN" or "STOP" for trips; empty for faults
    int block = -1;      // -1 none
    int signal = -1;     // -1 none (faults)
    QString text;        // in the filter's language; empty when it could not be decoded
    QByteArray raw;      // the record as the unit gave it

    QString date() const; // "dd.mm.yyyy" of eventKey (also an impossible date)
    QString time() const; // "hh:mm:ss"
    // The record's time; invalid for an impossible date or time.
    QDateTime moment() const;
    bool run() const { return kind == QLatin1String("RUN"); }
};

// Records per hour, day or month of a range, trips and faults apart.
struct EventHistogram {
    enum class Step { Hour, Day, Month };
    Step step = Step::Day;
    QDateTime first;         // the start of bucket 0
    std::vector<int> trips;  // per bucket
    std::vector<int> faults; // per bucket, as many as trips
    qint64 undated = 0;      // records with an impossible date, in no bucket
    // Hours up to 3 days, days up to 400 days, months beyond.
    static Step stepFor(const QDateTime& from, const QDateTime& to);
    QDateTime bucketStart(int i) const;
    int buckets() const { return int(trips.size()); }
};

// The records of a unit around a moment, for the sequence-of-events picture.
struct SoeEvent {
    QDateTime at;
    int log = UnitMap::TripLog;
    int block = -1, signal = -1;
    bool run = false;    // trips: RUN (else STOP)
    QString lane;        // trips: the signal's name (the text after the RUN/STOP word)
    QString text;        // the whole event text
    bool chosen = false; // the record the picture is drawn around
};
struct SoeData {
    QDateTime centre;
    int minutes = 5;              // the picture spans centre ± minutes
    std::vector<SoeEvent> events; // by time
};

class EventQuery
{
public:
    // Asks an open archive; the archive must outlive this.
    explicit EventQuery(Archive& archive);

    // How many records match. -1 on failure (error()).
    qint64 count(const EventFilter& filter);
    // How many trips and faults match, apart. False on failure.
    bool countByLog(const EventFilter& filter, qint64* trips, qint64* faults);
    // The rows offset .. offset+limit-1 of the matching records in the filter's order. Ties
    // are broken the same way every time, so pages join without gaps or repeats. Empty with
    // error() on failure.
    // total: the number of matching records when known, so that rows far down are read from
    // the end.
    std::vector<EventRow> rows(const EventFilter& filter, qint64 offset, int limit,
                               qint64 total = -1);
    // Every matching record in the filter's order, one at a time (memory does not grow).
    bool scan(const EventFilter& filter, const std::function<bool(const EventRow&)>& visit);
    bool histogram(const EventFilter& filter, EventHistogram* out);
    // A unit's trips and faults within row's time ± minutes (block, signal, kind and text
    // filters are not applied), the row itself marked chosen.
    bool around(const EventRow& row, int minutes, int language, SoeData* out);
    // The newest and oldest record times of a unit (or every unit, -1); false when none.
    bool span(qint64 unit, qint64* oldestKey, qint64* newestKey);
    // The records of each unit and log: counts[unit] = {trips, faults}.
    bool unitCounts(std::map<qint64, std::pair<qint64, qint64>>* counts);
    // Gives a unit a name (kept in the archive); empty removes it. Control characters become
    // blanks.
    bool setAlias(qint64 unit, const QString& alias);

    QString error() const { return m_error; }
    // A unit's name as users gave it, control characters as blanks, without outer blanks.
    static QString cleanAlias(const QString& alias);

    // Rows skipped before a page beyond which SQLite finds the page on the time index first.
    static constexpr qint64 SkipOnIndex = 2000;

private:
    struct Sql;
    // The filter's records can be found and counted in time order on an index alone.
    static bool coveredByTimeIndex(const EventFilter& filter);
    // timeIndex false: the range's term keeps the time indexes out (SQLite's unary +).
    Sql where(const EventFilter& filter, bool timeIndex = true) const;
    static QString order(const EventFilter& filter, bool reverse);
    static QString textColumn(int language);
    bool run(QSqlQuery& q, const QString& sql, const QVariantList& values);
    QSqlDatabase db() const;

    Archive& m_archive;
    QString m_error;
    bool m_server = false; // PostgreSQL
    bool m_icu = false;    // the server has the ICU root collation
};
