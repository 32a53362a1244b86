// The time filter: show everything, or only records stamped between two moments (both ends
// included), compared component by component.
#pragma once

#include <QDate>
#include <QTime>
#include <cstdint>

struct TimeFilter {
    bool all = true;
    QDate fromDate{2014, 4, 18};
    QTime fromTime{10, 0, 0};
    QDate toDate; // set to the current date when the filter is created
    QTime toTime; // and the current time

    TimeFilter();
    // The six bytes Second, Minute, Hour, Day, Month, Year (year after 2000).
    bool Accepts(const uint8_t* time) const;
    bool Accepts(int second, int minute, int hour, int day, int month, int year) const;
};
