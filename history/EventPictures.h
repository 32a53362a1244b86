// The event history's pictures, painted with QPainter so that the window, the PDF and the
// printer draw the same thing, in black and white as well as in colour:
//  - the chart: records per bucket of the range (EventHistogram), trips and faults apart;
//  - the sequence of events around a record (SoeData): one lane per signal that changed,
//    RUN-to-STOP intervals as bars, faults as marks, the chosen record marked, times on the
//    axis.
// Texts (titles, legends, "no records") follow the language: 0 Russian, else English.
// Sizes (margins, lines, marks) follow the painter's font, so a picture on a 1200 dpi PDF
// looks as it does on the screen when the font is the same in points.
#pragma once

#include "history/EventQuery.h"

#include <QRectF>

class QFont;
class QPainter;

namespace EventPictures
{
// The chart within rect: per bucket one bar, trips (solid dark) at its foot and faults
// (hatched, light) on top of them, a count axis, the buckets' times below (hours "HH:00" with
// the date under each day's first, days "dd.MM" with the year, months "MM.yyyy"), a legend
// and, when there are any, the undated records' count. An empty histogram paints its frame
// and a "no records" text.
void paintChart(QPainter& painter, const QRectF& rect, const EventHistogram& histogram,
                int language);
// The bucket under an x position of a chart painted within rect; -1 outside the buckets.
// The layout depends on the font: the first form assumes the application's font (what a
// widget paints with unless told otherwise), the second the painter's font given.
int chartBucketAt(const QRectF& rect, const EventHistogram& histogram, qreal x);
int chartBucketAt(const QRectF& rect, const EventHistogram& histogram, qreal x, const QFont& font);
// Where the bars stand in a chart painted within rect with font: bucket i takes the slot
// [left + i * w, left + (i + 1) * w) with w = width / buckets. Empty when nothing is plotted
// (no buckets, or rect too small).
QRectF chartPlot(const QRectF& rect, const EventHistogram& histogram, const QFont& font);
// A bucket's time as a title: "dd.MM.yyyy HH:00–HH:59", "dd.MM.yyyy" or "MM.yyyy".
QString chartBucketTitle(const EventHistogram& histogram, int i);

// The sequence of events within rect: the lanes' names at the left, bars and marks across the
// picture's span, times ("HH:mm:ss") along the bottom with the date at their left, the chosen
// record as a dashed line with its time and text above. Lanes shrink to a minimum height; those
// that still do not fit are left out (never the chosen record's nor the faults') and counted in
// a "+N" line. No lanes: the frame and a "no events" text.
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
    bool chosen = false;          // the chosen record is one of this lane's
};
// The picture's span: centre ± minutes; with no valid centre, the first to the last event.
std::pair<QDateTime, QDateTime> soeSpan(const SoeData& data);
// The lanes of a picture, names in the language (0 Russian, else English; the first form:
// Russian). One lane per block and signal of the trips that show within the span, in the order
// they first show (ties: in the records' order), then one lane for all the faults. Per lane a
// RUN opens a bar and the next STOP closes it; more RUNs while it is open change nothing; a
// STOP with none open starts its bar where the lane's previous bar ended, or at the picture's
// start; a bar still open at the end runs to the picture's end. Bars and marks are clipped to
// the span; what lies wholly outside it is dropped, and so are lanes left with nothing.
std::vector<SoeLane> soeLanes(const SoeData& data);
std::vector<SoeLane> soeLanes(const SoeData& data, int language);
} // namespace EventPictures
