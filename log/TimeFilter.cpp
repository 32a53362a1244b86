#include "log/TimeFilter.h"

#include "unit/LogStore.h"

#include <QDateTime>
#include <array>

namespace
{
using Moment = std::array<int, 6>; // year, month, day, hour, minute, second

Moment momentOf(const QDate& date, const QTime& time)
{
    // Only the date part of a date picker and the hour, minute and second of a time picker.
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}
} // namespace

TimeFilter::TimeFilter()
{
    const QDateTime now = QDateTime::currentDateTime();
    toDate = now.date();
    toTime = now.time();
}

bool TimeFilter::Accepts(const uint8_t* time) const
{
    if (!time)
        return all;
    return Accepts(time[Second], time[Minute], time[Hour], time[Day], time[Month], time[Year]);
}

bool TimeFilter::Accepts(int second, int minute, int hour, int day, int month, int year) const
{
    if (all)
        return true;
    const Moment record{2000 + year, month, day, hour, minute, second};
    // The first unequal component decides; equal moments at either end are accepted.
    return momentOf(fromDate, fromTime) <= record && record <= momentOf(toDate, toTime);
}
