// The event history's pictures, painted with QPainter so that the window, the PDF and the
// printer draw the same thing, in black and white as well as in colour:
//  - the chart: records per bucket of the range (EventHistogram), trips and faults apart;
//  - the sequence of events around a record (SoeData): one lane per signal that changed,
//    RUN-to-STOP intervals as bars, faults as marks, the chosen record marked, times on the
//    axis.
// Texts (titles, legends, "no records") follow the language: 0 Russian, else English.
#pragma once

#include "history/EventQuery.h"

#include <QRectF>

class QPainter;

namespace EventPictures
{
// The chart within rect. An empty histogram paints its frame and a "no records" text.
void paintChart(QPainter& painter, const QRectF& rect, const EventHistogram& histogram,
                int language);
// The bucket under an x position of a chart painted within rect; -1 outside the buckets.
int chartBucketAt(const QRectF& rect, const EventHistogram& histogram, qreal x);

// The sequence of events within rect.
void paintSoe(QPainter& painter, const QRectF& rect, const SoeData& data, int language);

// What a sequence-of-events picture shows, for the picture and its checks.
struct SoeLane {
    QString name; // the signal's name (a fault lane: the faults' title)
    int block = -1, signal = -1;
    bool faults = false; // the lane of the faults
    // RUN-to-STOP intervals: from, to (a RUN without STOP within the picture runs to its end;
    // a STOP without RUN before it starts at the picture's start).
    std::vector<std::pair<QDateTime, QDateTime>> bars;
    std::vector<QDateTime> marks; // the faults' times
};
std::vector<SoeLane> soeLanes(const SoeData& data);
} // namespace EventPictures
