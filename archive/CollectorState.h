// What a collector (lvu-read --follow, one per unit, usually a service instance) last said of
// itself: one row of the archive's collectors table, written by the collector through
// Archive::reportCollector() and read by whoever watches the fleet (lvu-archive status).
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct CollectorState {
    // What the collector is doing, as the state column stores it. A newer collector may
    // store another text: readers show it as it is.
    static constexpr const char* Starting = "starting";
    static constexpr const char* Polling = "polling";
    static constexpr const char* UnitLost = "unit lost";             // the unit does not answer
    static constexpr const char* OtherUnit = "other unit";           // another unit answers there
    static constexpr const char* ArchiveWaiting = "archive waiting"; // records wait for it

    QString name; // the unit's name in the collector's configuration (its service instance)
    std::optional<qint64> unitId; // units.id, once a download registered the unit
    QString state;
    qint64 since = 0;               // when the state began, seconds since 1970 (UTC)
    std::optional<qint64> lastPoll; // the last successful poll, seconds since 1970 (UTC)
    QString lastError;              // the last failure as the collector said it; empty: none
    qint64 recordsToday = 0;        // records archived since the collector's midnight
    QString host;                   // the computer the collector runs on
    qint64 updatedAt = 0;           // when the row was written, seconds since 1970 (UTC)
    int intervalS = 0;              // the collector writes its row at least this often

    // The row was not written for more than three intervals (a collector that stopped, hangs or has
    // lost the archive): what it says is no longer to be believed.
    bool silent(qint64 now) const { return now > updatedAt + 3 * qint64(intervalS); }

    bool operator==(const CollectorState&) const = default;
};
