/*
 * Paints two pictures onto any QPainter: a stacked bar chart of trips and faults per time bucket
 * of an EventHistogram, and a sequence-of-events timeline of SoeData. One geometry function serves
 * both painting and hit-testing (chartBucketAt, chartPlot), so a point maps onto the drawn bars
 * when the same rectangle and font metrics are used. For the timeline, soeLanes first builds one
 * lane of RUN-to-STOP bars per block and signal plus one lane of fault marks, and paintSoe then
 * fits those lanes into the rectangle. Sizes come from the font's line height and the device
 * pixel, and texts from the language number.
 */
#include "history/EventPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace EventPictures
{
namespace
{
// The members are filled in declaration order; lane takes block and signal, undated and more take
// a count.
struct Texts {
    QString trips, faults, noRecords, noDated, undated, noEvents, lane, more;
};

// Language 0 selects the Russian texts; any other value selects English.
const Texts& texts(int language)
{
    static const Texts ru{u"Срабатывания"_s,        u"Неисправности"_s, u"Нет записей"_s,
                          u"Нет записей с датой"_s, u"без даты: %1"_s,  u"Нет событий"_s,
                          u"блок %1, сигнал %2"_s,  u"+ ещё %1"_s};
    static const Texts en{
        u"Trips"_s,       u"Faults"_s,    u"No records"_s,          u"No dated records"_s,
        u"undated: %1"_s, u"No events"_s, u"block %1, signal %2"_s, u"+ %1 more"_s};
    return language == 0 ? ru : en;
}

// Black and white first: what tells things apart is how dark they are and their pattern, so
// a picture reads the same printed on a monochrome printer.
const QColor Ink(0, 0, 0);
const QColor Muted(0x55, 0x55, 0x55);
// A trip bar is dark and a fault bar above it is light, so the two parts of a stack differ by
// shade alone.
const QColor TripFill(0x30, 0x30, 0x30);
const QColor FaultFill(0xd6, 0xd6, 0xd6);   // wide bars: light, hatched, outlined
const QColor FaultNarrow(0x90, 0x90, 0x90); // bars too narrow to hatch: mid grey
const QColor FaultLine(0x40, 0x40, 0x40);
const QColor Grid(0xe2, 0xe2, 0xe2);
const QColor Stripe(0xf2, 0xf2, 0xf2);
const QColor BarFill(0x48, 0x48, 0x48);
const QColor MarkFill(0xa8, 0xa8, 0xa8);

// Sizes in the painter's units, from its font: em is a line of text.
struct Units {
    // em is the font's height, pad is 0.35 em, line is the stroke width and px is one device
    // pixel.
    qreal em, pad, line, px;
};

Units unitsFor(const QFontMetricsF& fm, qreal px)
{
    const qreal em = fm.height();
    // The stroke is at least a device pixel and at least em/14: with em 14 and px 0.5, line is
    // max(0.5, 1) = 1.
    return {em, em * 0.35, std::max(px, em / 14), px};
}

// One pixel of the device in the painter's units, so that the thinnest bar still shows.
qreal devicePixel(const QPainter& painter)
{
    // The square root of the determinant is the transform's mean scale: a painter scaled by 2 on
    // both axes gives determinant 4, s = 2, and a pixel of 0.5 units. A degenerate transform falls
    // back to 1.
    const qreal s = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return s > 0 ? 1 / s : 1;
}

// A count with its thousands apart, the same in both languages ("12 345"), so that the
// chart's layout does not depend on the language.
QString countText(qint64 v)
{
    QString digits = QString::number(v);
    // Inserts a space every three digits from the right, never before the first digit: "12345"
    // becomes "12 345", "-1234" becomes "-1 234" and "-123" stays as it is.
    for (qsizetype i = digits.size() - 3; i > (digits.startsWith(u'-') ? 1 : 0); i -= 3)
        digits.insert(i, u' ');
    return digits;
}

void drawFrame(QPainter& painter, const QRectF& rect, const Units& u)
{
    painter.setPen(QPen(Ink, u.line));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the outline, so the rectangle is inset by half a stroke to keep the
    // whole line inside rect and its clip.
    const qreal h = u.line / 2;
    painter.drawRect(rect.adjusted(h, h, -h, -h));
}

// Diagonal lines over an area, for the faults: a pattern that stays visible on paper.
void hatch(QPainter& painter, const QPainterPath& area, const Units& u)
{
    painter.save();
    // Lines are drawn past the bars' edges and clipped to them; IntersectClip keeps the caller's
    // clip as well.
    painter.setClipPath(area, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(FaultLine, u.line * 0.8));
    const QRectF b = area.boundingRect();
    const qreal spacing = u.em * 0.3;
    // Each line rises at 45° and spans the box's height horizontally; starting one height left of
    // the box covers its lower-left corner. Lines are 0.3 em apart.
    for (qreal c = b.left() - b.height(); c < b.right(); c += spacing)
        painter.drawLine(QPointF(c, b.bottom()), QPointF(c + b.height(), b.top()));
    painter.restore();
}

// Wide bars get a light fill, the hatching and an outline; narrow bars get only the mid-grey fill.
void paintFaultBars(QPainter& painter, const std::vector<QRectF>& bars, bool wide, const Units& u)
{
    if (bars.empty())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(wide ? FaultFill : FaultNarrow);
    painter.drawRects(bars.data(), int(bars.size()));
    if (!wide)
        return;
    QPainterPath area;
    for (const QRectF& r : bars)
        area.addRect(r);
    hatch(painter, area, u);
    painter.setPen(QPen(FaultLine, u.line));
    painter.setBrush(Qt::NoBrush);
    const qreal h = u.line / 2;
    for (const QRectF& r : bars)
        painter.drawRect(r.adjusted(h, h, -h, r.height() > u.line ? -h : 0));
}

// ---- the chart ----

qint64 tripsAt(const EventHistogram& h, int i)
{
    // Negative counts are drawn as 0; callers keep i below buckets().
    return std::max(0, h.trips[size_t(i)]);
}

qint64 faultsAt(const EventHistogram& h, int i)
{
    // faults may be shorter than the buckets, and a missing entry counts as 0.
    return size_t(i) < h.faults.size() ? std::max(0, h.faults[size_t(i)]) : 0;
}

// 1, 2 or 5 times a power of ten, at least raw and at least 1.
qint64 niceStep(double raw)
{
    if (raw <= 1)
        return 1;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    const double m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return std::max<qint64>(1, qint64(m * p + 0.5));
}

// top is the count at the plot's top line, always a multiple of step; an empty plot means there
// are no buckets or no room.
struct ChartGeometry {
    QRectF plot; // empty: nothing plotted
    qint64 top = 1, step = 1;
    qreal labelWidth = 0; // of the count axis
    int rows = 1;         // of time labels
};

ChartGeometry chartGeometry(const QRectF& rect, const EventHistogram& h, const QFontMetricsF& fm)
{
    ChartGeometry g;
    const int n = h.buckets();
    // With no buckets, the default geometry is returned with an empty plot.
    if (n <= 0)
        return g;
    const qreal em = fm.height(), pad = em * 0.35;
    qint64 most = 0;
    // most is the tallest stack, trips plus faults.
    for (int i = 0; i < n; ++i)
        most = std::max(most, tripsAt(h, i) + faultsAt(h, i));
    // Months need one row of labels; hours and days take a second row for the date or the year.
    g.rows = h.step == EventHistogram::Step::Month ? 1 : 2;
    // The legend's line, and half a line for the top count's label.
    const qreal top = rect.top() + pad + em * 1.3 + em * 0.5;
    const qreal bottom = rect.bottom() - pad - em * 0.35 - g.rows * em;
    if (bottom - top < em)
        return g;
    // One tick per 1.8 em, from 1 to 6. With a height of 100 and em 14 that gives 3 ticks; a most
    // of 37 gives a raw step of 12.3, a step of 20 and a top of 40. A most of 0 gives top = step =
    // 1.
    const int ticks = std::clamp(int((bottom - top) / (em * 1.8)), 1, 6);
    g.step = niceStep(double(most) / ticks);
    g.top = most == 0 ? g.step : (most + g.step - 1) / g.step * g.step;
    // Every tick value is measured, so the count column fits the widest label.
    for (qint64 v = 0; v <= g.top; v += g.step)
        g.labelWidth = std::max(g.labelWidth, fm.horizontalAdvance(countText(v)));
    const qreal left = rect.left() + pad + g.labelWidth + em * 0.45;
    const qreal right = rect.right() - pad - em * 0.3;
    // The plot needs at least two em across; otherwise its rectangle stays empty.
    if (right - left < em * 2)
        return g;
    g.plot = QRectF(QPointF(left, top), QPointF(right, bottom));
    return g;
}

// Slots are equal: with a left edge of 100, a width of 200 and 10 buckets, x = 155 gives 55 / 20,
// which is bucket 2. The min guards against rounding at the right edge, and points outside the
// plot give -1.
int bucketAt(const ChartGeometry& g, int n, qreal x)
{
    if (g.plot.isEmpty() || n <= 0 || x < g.plot.left() || x >= g.plot.right())
        return -1;
    return std::min(n - 1, int((x - g.plot.left()) / (g.plot.width() / n)));
}

// Every how many buckets a time is labelled: the fewest that leave each label its room, on
// round steps of the calendar.
int labelEvery(EventHistogram::Step step, qreal slot, qreal need)
{
    static const int hours[] = {1, 2, 3, 4, 6, 12, 24};
    static const int days[] = {1, 2, 7, 14, 28};
    static const int months[] = {1, 2, 3, 6, 12};
    const int* first = step == EventHistogram::Step::Hour  ? hours
                       : step == EventHistogram::Step::Day ? days
                                                           : months;
    const int count = step == EventHistogram::Step::Hour  ? std::size(hours)
                      : step == EventHistogram::Step::Day ? std::size(days)
                                                          : std::size(months);
    int k = 1;
    for (int i = 0; i < count; ++i) {
        k = first[i];
        if (k * slot >= need)
            return k;
    }
    // Past the list, the last step is doubled until it fits, and it stops growing at about 2^28.
    while (k * slot < need && k < (1 << 28))
        k *= 2;
    return k;
}

// With k = 6 on hours, buckets at 00, 06, 12 and 18 are labelled. Months use months 1, 1+k and so
// on when k divides 12, and January of every (k/12)-th year when k is a multiple of 12. Days and
// all other cases label every k-th bucket from the first.
bool labelled(const EventHistogram& h, int i, int k, const QDateTime& start)
{
    if (k == 1)
        return true;
    switch (h.step) {
    case EventHistogram::Step::Hour:
        if (24 % k == 0)
            return start.time().hour() % k == 0;
        break;
    case EventHistogram::Step::Day:
        break;
    case EventHistogram::Step::Month:
        if (12 % k == 0)
            return (start.date().month() - 1) % k == 0;
        if (k % 12 == 0)
            return start.date().month() == 1 && start.date().year() % (k / 12) == 0;
        break;
    }
    return i % k == 0;
}

// A step that is neither hours nor days is labelled as a month.
QString bucketLabel(EventHistogram::Step step, const QDateTime& start)
{
    switch (step) {
    case EventHistogram::Step::Hour:
        return start.toString(u"HH:00"_s);
    case EventHistogram::Step::Day:
        return start.toString(u"dd.MM"_s);
    case EventHistogram::Step::Month:
        break;
    }
    return start.toString(u"MM.yyyy"_s);
}

struct AxisLabel {
    qreal x;
    QString text;
};

// Labels drawn left to right, each kept clear of the one before and within [from, to).
void drawAxisLabels(QPainter& painter, const std::vector<AxisLabel>& labels, bool centred, qreal y,
                    qreal from, qreal to, const QFontMetricsF& fm, qreal gap)
{
    // Far to the left, so the first label always passes.
    qreal lastRight = -1e300;
    for (const AxisLabel& l : labels) {
        const qreal w = fm.horizontalAdvance(l.text);
        qreal x = centred ? l.x - w / 2 : l.x;
        x = std::max(from, std::min(x, to - w));
        if (x < lastRight + gap)
            continue;
        painter.drawText(QRectF(x, y, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, l.text);
        lastRight = x + w;
    }
}

// The legend shows the faults as the bars do: hatched, or mid grey when they are too narrow.
// Within row, from left when there is room.
void paintLegend(QPainter& painter, const QRectF& row, qreal left, bool hatched,
                 const QString& undated, const Texts& t, const QFontMetricsF& fm, const Units& u)
{
    const qreal box = u.em * 0.7;
    // Two swatches with their gaps, both texts, and the em after the first text.
    const qreal items = 2 * (box + u.em * 0.3) + fm.horizontalAdvance(t.trips) + u.em +
                        fm.horizontalAdvance(t.faults);
    // Starts under the plot's left edge, is moved left so the items end inside the row, and never
    // goes before the row's start.
    qreal x = std::max(row.left(), std::min(left, row.right() - items));
    const qreal y = row.center().y() - box / 2;
    auto item = [&](const QString& text, bool faults) {
        const QRectF swatch(x, y, box, box);
        if (faults) {
            // The swatch is drawn by paintFaultBars with the bars' own hatched flag, so it matches
            // them.
            paintFaultBars(painter, {swatch}, hatched, u);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(TripFill);
            painter.drawRect(swatch);
        }
        x += box + u.em * 0.3;
        painter.setPen(Ink);
        const qreal w = fm.horizontalAdvance(text);
        painter.drawText(QRectF(x, row.top(), w + 1, row.height()), Qt::AlignVCenter, text);
        x += w + u.em;
    };
    item(t.trips, false);
    item(t.faults, true);
    if (undated.isEmpty())
        return;
    // The undated note takes what remains of the row, right-aligned, and is cut with an ellipsis
    // when it is too long.
    const qreal room = row.right() - x;
    const QString text = fm.elidedText(undated, Qt::ElideRight, room);
    painter.setPen(Ink);
    painter.drawText(QRectF(x, row.top(), room, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                     text);
}

// ---- the sequence of events ----

struct Work {
    // Built up per block and signal while the time-sorted events are scanned. firstEvent is the
    // position of the lane's first event in that order and breaks ties between lanes. open and run
    // hold a RUN still waiting for its STOP, and lastEnd holds the last STOP.
    SoeLane lane;
    int firstEvent = 0;
    QDateTime shows; // the earliest time the lane shows
    bool open = false;
    QDateTime run, lastEnd;
};

// Drops a bar wholly outside [from, to] and cuts the rest to it: with a span of 10:00 to 10:10, a
// bar from 09:58 to 10:02 becomes 10:00 to 10:02. shows keeps the earliest start after cutting.
void addBar(Work& w, QDateTime a, QDateTime b, const QDateTime& from, const QDateTime& to)
{
    if (b < from || a > to)
        return;
    a = std::max(a, from);
    b = std::min(b, to);
    w.lane.bars.emplace_back(a, b);
    if (!w.shows.isValid() || a < w.shows)
        w.shows = a;
}

// Round steps of the time axis, in seconds.
qint64 timeStep(qint64 spanSecs, qreal width, qreal need)
{
    static const qint64 steps[] = {1,   2,   5,    10,   15,   30,    60,    120,   300,
                                   600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400};
    for (qint64 s : steps)
        if (width * double(s) / double(spanSecs) >= need)
            return s;
    qint64 s = 86400;
    while (width * double(s) / double(spanSecs) < need && s < (qint64(1) << 40))
        s *= 2;
    return s;
}
} // namespace

int chartBucketAt(const QRectF& rect, const EventHistogram& histogram, qreal x)
{
    // Measures with a default-constructed QFont.
    return chartBucketAt(rect, histogram, x, QFont());
}

int chartBucketAt(const QRectF& rect, const EventHistogram& histogram, qreal x, const QFont& font)
{
    // The geometry is rebuilt from the rectangle and font on every call; a point outside the plot
    // gives -1.
    return bucketAt(chartGeometry(rect, histogram, QFontMetricsF(font)), histogram.buckets(), x);
}

QRectF chartPlot(const QRectF& rect, const EventHistogram& histogram, const QFont& font)
{
    return chartGeometry(rect, histogram, QFontMetricsF(font)).plot;
}

QString chartBucketTitle(const EventHistogram& histogram, int i)
{
    const QDateTime start = histogram.bucketStart(i);
    switch (histogram.step) {
    case EventHistogram::Step::Hour:
        // An hour bucket is titled with its date and the hour as a range up to its last minute.
        return start.toString(u"dd.MM.yyyy HH:00–HH:59"_s);
    case EventHistogram::Step::Day:
        return start.toString(u"dd.MM.yyyy"_s);
    case EventHistogram::Step::Month:
        break;
    }
    return start.toString(u"MM.yyyy"_s);
}

void paintChart(QPainter& painter, const QRectF& rect, const EventHistogram& histogram,
                int language)
{
    const Texts& t = texts(language);
    // Measured for the painter's device, so sizes follow the printer's or screen's resolution.
    const QFontMetricsF fm(painter.font(), painter.device());
    const Units u = unitsFor(fm, devicePixel(painter));
    const EventHistogram& h = histogram;
    const int n = h.buckets();
    const QString undated = h.undated > 0 ? t.undated.arg(countText(h.undated)) : QString();

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // Antialiasing is off so bars and lines stay crisp; hatching and marks turn it on locally.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const ChartGeometry g = chartGeometry(rect, h, fm);
    // When there is no room, only the frame is drawn; the "no records" text appears only when
    // there are no buckets at all.
    if (g.plot.isEmpty()) {
        drawFrame(painter, rect, u);
        if (n <= 0) {
            painter.setPen(Ink);
            const QString text = undated.isEmpty() ? t.noRecords : t.noRecords + u'\n' + undated;
            painter.drawText(rect, Qt::AlignCenter, text);
        }
        painter.restore();
        return;
    }
    const QRectF& plot = g.plot;
    // Bars stand on the axis line; a bucket with records shows above it however many the
    // others have.
    const qreal base = plot.bottom() - u.line / 2, least = std::max(2 * u.px, u.em / 8);
    const qreal height = base - plot.top();
    // Linear scale: with a top of 40 and a height of 200, a count of 20 lies 100 units above base.
    auto yOf = [&](qint64 v) { return base - double(v) / double(g.top) * height; };

    // The count axis: light lines across, the counts at the left.
    for (qint64 v = 0; v <= g.top; v += g.step) {
        const qreal y = yOf(v);
        if (v > 0) {
            painter.setPen(QPen(Grid, u.line));
            painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        painter.setPen(QPen(Ink, u.line));
        painter.drawLine(QPointF(plot.left() - u.em * 0.25, y), QPointF(plot.left(), y));
        painter.drawText(QRectF(rect.left() + u.pad, y - u.em / 2, g.labelWidth, u.em),
                         Qt::AlignRight | Qt::AlignVCenter, countText(v));
    }

    // The bars: trips at the foot, faults on top of them.
    const qreal slot = plot.width() / n;
    // Once a slot is at least 3 pixels wide, bars take 70% of it, up to 2.5 em; narrower slots are
    // filled completely, with at least one pixel.
    const bool gaps = slot >= 3 * u.px;
    const qreal barWidth = gaps ? std::min(slot * 0.7, u.em * 2.5) : std::max(slot, u.px);
    std::vector<QRectF> tripBars, faultBars;
    qint64 dated = 0;
    for (int i = 0; i < n; ++i) {
        const qint64 trips = tripsAt(h, i), faults = faultsAt(h, i);
        dated += trips + faults;
        const qreal x = plot.left() + (i + 0.5) * slot - barWidth / 2;
        qreal tripHeight = trips ? std::max(least, double(trips) / double(g.top) * height) : 0;
        qreal faultHeight = faults ? std::max(least, double(faults) / double(g.top) * height) : 0;
        // Two least heights can overshoot the plot; the taller part then shrinks. With a height of
        // 100, trips needing 99 and faults raised to 3, the trips become 97.
        if (tripHeight + faultHeight > height) { // a least height on top of a full bar
            if (tripHeight >= faultHeight)
                tripHeight = std::max<qreal>(0, height - faultHeight);
            else
                faultHeight = std::max<qreal>(0, height - tripHeight);
        }
        if (trips)
            tripBars.emplace_back(x, base - tripHeight, barWidth, tripHeight);
        if (faults)
            faultBars.emplace_back(x, base - tripHeight - faultHeight, barWidth, faultHeight);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(TripFill);
    if (!tripBars.empty())
        painter.drawRects(tripBars.data(), int(tripBars.size()));
    // Hatching needs bars at least 0.6 em wide, and the legend uses the same flag.
    const bool hatched = barWidth >= u.em * 0.6;
    paintFaultBars(painter, faultBars, hatched, u);

    // The axes.
    painter.setPen(QPen(Ink, u.line));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft(), plot.bottomLeft());

    // The buckets' times: every k-th bucket, and a second line with the date (hours) or the
    // year (days) where it begins.
    const QString sample = h.step == EventHistogram::Step::Hour  ? u"00:00"_s
                           : h.step == EventHistogram::Step::Day ? u"00.00"_s
                                                                 : u"00.0000"_s;
    // Label spacing is sized from an all-zero sample of the label's format plus a gap of 0.8 em.
    const int k = labelEvery(h.step, slot, fm.horizontalAdvance(sample) + u.em * 0.8);
    std::vector<AxisLabel> labels, dates;
    for (int i = 0; i < n; ++i) {
        const QDateTime start = h.bucketStart(i);
        const qreal x = plot.left() + (i + 0.5) * slot;
        if (labelled(h, i, k, start)) {
            labels.push_back({x, bucketLabel(h.step, start)});
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + u.em * 0.25));
        }
        const QDate d = start.date();
        // Hours get the full date at the first bucket and at each midnight; days get the year at
        // the first bucket and on each 1 January; months get none. Dates start at the bucket's
        // left edge.
        if (h.step == EventHistogram::Step::Hour && (i == 0 || start.time().hour() == 0))
            dates.push_back({plot.left() + i * slot, d.toString(u"dd.MM.yyyy"_s)});
        else if (h.step == EventHistogram::Step::Day && (i == 0 || d.dayOfYear() == 1))
            dates.push_back({plot.left() + i * slot, d.toString(u"yyyy"_s)});
    }
    // For example, hours with k = 6 covering only 01:00 to 05:00 label no bucket.
    if (labels.empty()) // no bucket on a round time: the first one
        labels.push_back({plot.left() + 0.5 * slot, bucketLabel(h.step, h.bucketStart(0))});
    // The first bucket's date gives way to the next day's when both do not fit.
    if (dates.size() > 1 && dates[0].x + fm.horizontalAdvance(dates[0].text) + u.em > dates[1].x)
        dates.erase(dates.begin());
    painter.setPen(Ink);
    const qreal labelTop = plot.bottom() + u.em * 0.3;
    // Time labels are kept 0.4 em apart and dates 1 em apart, both within the rectangle's padded
    // width.
    drawAxisLabels(painter, labels, true, labelTop, rect.left() + u.pad, rect.right() - u.pad, fm,
                   u.em * 0.4);
    painter.setPen(Muted);
    drawAxisLabels(painter, dates, false, labelTop + u.em, rect.left() + u.pad,
                   rect.right() - u.pad, fm, u.em);

    // The legend fills the top strip and starts under the plot's left edge.
    paintLegend(
        painter,
        QRectF(rect.left() + u.pad, rect.top() + u.pad, rect.width() - 2 * u.pad, u.em * 1.3),
        plot.left(), hatched, undated, t, fm, u);

    // Buckets exist but all are zero: "no dated records" when undated records exist, "no records"
    // otherwise.
    if (dated == 0) {
        const QString text = h.undated > 0 ? t.noDated : t.noRecords;
        painter.setPen(Ink);
        painter.drawText(plot, Qt::AlignCenter, text);
    }
    painter.restore();
}

// With a centre, the span is the centre plus or minus the minutes, and negative minutes count as
// 0; 5 minutes gives 300 s on each side. Without a centre, the span runs from the earliest to the
// latest valid event, and both ends are invalid when no event is valid.
std::pair<QDateTime, QDateTime> soeSpan(const SoeData& data)
{
    if (data.centre.isValid()) {
        const qint64 s = qint64(std::max(data.minutes, 0)) * 60;
        return {data.centre.addSecs(-s), data.centre.addSecs(s)};
    }
    QDateTime first, last;
    for (const SoeEvent& e : data.events) {
        if (!e.at.isValid())
            continue;
        if (!first.isValid() || e.at < first)
            first = e.at;
        if (!last.isValid() || e.at > last)
            last = e.at;
    }
    return {first, last};
}

std::vector<SoeLane> soeLanes(const SoeData& data)
{
    // Language 0, so lane names use the Russian texts.
    return soeLanes(data, 0);
}

std::vector<SoeLane> soeLanes(const SoeData& data, int language)
{
    const Texts& t = texts(language);
    const auto [from, to] = soeSpan(data);
    if (!from.isValid())
        return {};
    // Events without a valid time are left out. The stable sort keeps the input order of equal
    // times, which the RUN/STOP pairing and firstEvent depend on.
    std::vector<size_t> order;
    for (size_t i = 0; i < data.events.size(); ++i)
        if (data.events[i].at.isValid())
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return data.events[a].at < data.events[b].at; });

    std::map<std::pair<int, int>, Work> trips;
    SoeLane faults;
    faults.faults = true;
    faults.name = t.faults;
    for (size_t p = 0; p < order.size(); ++p) {
        const SoeEvent& e = data.events[order[p]];
        const bool inside = e.at >= from && e.at <= to;
        // Fault events become marks on the single faults lane, and only inside the span; they
        // never open or close bars.
        if (e.log == UnitMap::FaultLog) {
            if (inside) {
                faults.marks.push_back(e.at);
                faults.chosen = faults.chosen || e.chosen;
            }
            continue;
        }
        // The map's nodes do not move, so shown can hold pointers into it, and lanes are visited
        // in block, then signal order.
        auto [it, added] = trips.try_emplace({e.block, e.signal});
        Work& w = it->second;
        if (added) {
            w.firstEvent = int(p);
            w.lane.block = e.block;
            w.lane.signal = e.signal;
        }
        // The lane is named after the first of its events that carries a lane text.
        if (w.lane.name.isEmpty())
            w.lane.name = e.lane;
        // A lane counts as chosen only when its chosen event falls inside the span.
        w.lane.chosen = w.lane.chosen || (e.chosen && inside);
        // A RUN while one is already open keeps the earlier start.
        if (e.run) {
            if (!w.open) {
                w.open = true;
                w.run = e.at;
            }
            continue;
        }
        // A STOP with no RUN open: the signal came on after it last went off, or before the
        // picture's start.
        const QDateTime start = w.open ? w.run : w.lastEnd.isValid() ? w.lastEnd : from;
        addBar(w, start, e.at, from, to);
        w.open = false;
        w.lastEnd = e.at;
    }

    std::vector<Work*> shown;
    for (auto& [key, w] : trips) {
        // A RUN never stopped runs to the span's end.
        if (w.open)
            addBar(w, w.run, to, from, to);
        // Lanes whose bars all fell outside the span are dropped.
        if (w.lane.bars.empty())
            continue;
        if (w.lane.name.isEmpty())
            w.lane.name = t.lane.arg(key.first).arg(key.second);
        shown.push_back(&w);
    }
    // Lanes are ordered by the first time they show, then by first event, instead of by block and
    // signal.
    std::sort(shown.begin(), shown.end(), [](const Work* a, const Work* b) {
        return a->shows != b->shows ? a->shows < b->shows : a->firstEvent < b->firstEvent;
    });
    std::vector<SoeLane> lanes;
    lanes.reserve(shown.size() + 1);
    for (Work* w : shown)
        lanes.push_back(std::move(w->lane));
    // The faults lane always comes last, and only when it has marks.
    if (!faults.marks.empty())
        lanes.push_back(std::move(faults));
    return lanes;
}

void paintSoe(QPainter& painter, const QRectF& rect, const SoeData& data, int language)
{
    const Texts& t = texts(language);
    const QFontMetricsF fm(painter.font(), painter.device());
    const Units u = unitsFor(fm, devicePixel(painter));
    const std::vector<SoeLane> lanes = soeLanes(data, language);

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (lanes.empty()) {
        drawFrame(painter, rect, u);
        painter.setPen(Ink);
        painter.drawText(rect, Qt::AlignCenter, t.noEvents);
        painter.restore();
        return;
    }
    const auto [from, to] = soeSpan(data);
    // At least one second, so xOf never divides by zero and a single instant still has a width.
    const qint64 spanMs = std::max<qint64>(from.msecsTo(to), 1000);
    // The date under the names is the centre's, or the span start's when there is no centre.
    const QString date = (data.centre.isValid() ? data.centre : from).toString(u"dd.MM.yyyy"_s);
    const QFont base = painter.font();
    QFont italic = base;
    italic.setItalic(true);
    const QFontMetricsF fmItalic(italic, painter.device());

    // The names' column: as wide as the longest name, at most a third of the picture.
    qreal nameWidth = fm.horizontalAdvance(date);
    for (const SoeLane& l : lanes)
        nameWidth = std::max(nameWidth, (l.faults ? fmItalic : fm).horizontalAdvance(l.name));
    nameWidth = std::min(nameWidth + u.em * 0.2, rect.width() / 3);
    const qreal headerHeight = u.em * 1.3, axisHeight = u.em * 0.35 + u.em;
    const qreal left = rect.left() + u.pad + nameWidth + u.em * 0.5;
    const qreal right = rect.right() - u.pad - u.em * 0.3;
    const qreal top = rect.top() + u.pad + headerHeight;
    const qreal room = rect.bottom() - u.pad - axisHeight - top;
    // Too small: only the frame is drawn, with no text.
    if (room < u.em || right - left < u.em * 4) {
        drawFrame(painter, rect, u);
        painter.restore();
        return;
    }

    // Lanes as high as there is room for, within a line and a bit and two and a half lines;
    // those that still do not fit give way, the chosen record's and the faults' last.
    const int count = int(lanes.size());
    const qreal minLane = u.em * 1.15, maxLane = u.em * 2.5;
    // Lanes share the room up to 2.5 em each. Below 1.15 em, the lane height is fixed at 1.15 em
    // and only fit lanes are drawn, leaving one row for "+N".
    qreal laneHeight = std::min(room / count, maxLane);
    std::vector<int> drawn;
    int hidden = 0;
    if (laneHeight >= minLane) {
        for (int i = 0; i < count; ++i)
            drawn.push_back(i);
    } else {
        laneHeight = minLane;
        const int fit = std::max(0, int(room / minLane) - 1); // a line for "+N"
        std::vector<bool> keep(size_t(count), false);
        int kept = 0;
        // The first pass keeps chosen and fault lanes, and the second fills the remaining places
        // in order. With 5 rows of room, fit is 4: 10 lanes ending with the faults lane keep the
        // faults lane and lanes 0 to 2, and 6 are hidden. drawn keeps the original order.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < count && kept < fit; ++i) {
                const bool first = lanes[size_t(i)].chosen || lanes[size_t(i)].faults;
                if (!keep[size_t(i)] && (pass == 1 || first)) {
                    keep[size_t(i)] = true;
                    ++kept;
                }
            }
        for (int i = 0; i < count; ++i)
            if (keep[size_t(i)])
                drawn.push_back(i);
        hidden = count - kept;
    }
    // The "+N" line adds one row.
    const int rows = int(drawn.size()) + (hidden > 0 ? 1 : 0);
    const QRectF plot(QPointF(left, top), QPointF(right, top + rows * laneHeight));
    // Linear from the span start: in a 600 s span on a width of 300, an event 120 s in lies 60
    // units right of the plot's left edge.
    auto xOf = [&](const QDateTime& at) {
        return plot.left() + double(from.msecsTo(at)) / double(spanMs) * plot.width();
    };

    // Stripes behind every other lane, across the names and the plot.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Stripe);
    // Every odd drawn row is striped; the "+N" row never is.
    for (int r = 1; r < int(drawn.size()); r += 2)
        painter.drawRect(QRectF(rect.left() + u.pad, top + r * laneHeight,
                                plot.right() - rect.left() - u.pad, laneHeight));

    // The time axis: round steps of the clock, light lines up through the lanes.
    const qint64 spanSecs = std::max<qint64>(spanMs / 1000, 1);
    const qint64 step =
        timeStep(spanSecs, plot.width(), fm.horizontalAdvance(u"00:00:00"_s) + u.em * 1.2);
    // Ticks fall on multiples of step counted from midnight of the start day: a start of 10:07:13
    // with a step of 300 puts the first tick at 10:10:00.
    const QDateTime day(from.date(), QTime(0, 0));
    const qint64 offset = day.secsTo(from);
    std::vector<AxisLabel> times;
    for (qint64 s = (offset + step - 1) / step * step;; s += step) {
        const QDateTime at = day.addSecs(s);
        // Stops past the span's end, or when addSecs yields an invalid time.
        if (!at.isValid() || at > to)
            break;
        const qreal x = xOf(at);
        painter.setPen(QPen(Grid, u.line));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(QPen(Ink, u.line));
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + u.em * 0.25));
        times.push_back({x, at.toString(u"HH:mm:ss"_s)});
    }
    painter.setPen(Ink);
    // Time labels may start 0.4 em left of the plot, into the names' column.
    drawAxisLabels(painter, times, true, plot.bottom() + u.em * 0.3, plot.left() - u.em * 0.4,
                   rect.right() - u.pad, fm, u.em * 0.5);
    painter.setPen(Muted);
    painter.drawText(QRectF(rect.left() + u.pad, plot.bottom() + u.em * 0.3, nameWidth, u.em),
                     Qt::AlignLeft | Qt::AlignTop, fm.elidedText(date, Qt::ElideRight, nameWidth));

    // The lanes: names, RUN-to-STOP bars, fault marks.
    const qreal barHeight = std::min(laneHeight * 0.62, u.em * 0.9);
    const qreal minBar = u.em * 0.25;
    for (int r = 0; r < int(drawn.size()); ++r) {
        const SoeLane& lane = lanes[size_t(drawn[size_t(r)])];
        const qreal rowTop = top + r * laneHeight, middle = rowTop + laneHeight / 2;
        painter.setFont(lane.faults ? italic : base);
        const QFontMetricsF& names = lane.faults ? fmItalic : fm;
        painter.setPen(Ink);
        painter.drawText(QRectF(rect.left() + u.pad, rowTop, nameWidth, laneHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         names.elidedText(lane.name, Qt::ElideRight, nameWidth));
        painter.setPen(QPen(Ink, u.line));
        painter.setBrush(BarFill);
        for (const auto& [a, b] : lane.bars) {
            qreal x0 = xOf(a), x1 = xOf(b);
            // Bars narrower than a quarter em are widened to that width around their centre and
            // shifted back inside the plot at either edge.
            if (x1 - x0 < minBar) {
                const qreal c = (x0 + x1) / 2;
                x0 = std::max(plot.left(), c - minBar / 2);
                x1 = std::min(plot.right(), x0 + minBar);
                x0 = x1 - minBar;
            }
            // Inset by half a stroke so the outline stays inside the bar's extent.
            const qreal h = u.line / 2;
            painter.drawRect(
                QRectF(x0 + h, middle - barHeight / 2 + h, x1 - x0 - u.line, barHeight - u.line));
        }
        if (!lane.marks.empty()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(MarkFill);
            // Each diamond is s above and below the lane's middle and 0.8 s to each side, drawn
            // antialiased in a saved state.
            const qreal s = std::min(barHeight, u.em * 0.85) / 2;
            for (const QDateTime& at : lane.marks) {
                const qreal x = xOf(at);
                const QPointF diamond[] = {
                    {x, middle - s}, {x + s * 0.8, middle}, {x, middle + s}, {x - s * 0.8, middle}};
                painter.drawPolygon(diamond, 4);
            }
            painter.restore();
        }
    }
    if (hidden > 0) {
        painter.setPen(Muted);
        painter.setFont(italic);
        // The "+N" note goes in the row after the drawn lanes, in muted italic.
        painter.drawText(QRectF(rect.left() + u.pad, top + int(drawn.size()) * laneHeight,
                                nameWidth, laneHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         fmItalic.elidedText(t.more.arg(hidden), Qt::ElideRight, nameWidth));
    }
    // The lane loop switches fonts, so the base font is restored for the header.
    painter.setFont(base);

    // The axes: the lanes' left edge and the time line.
    painter.setPen(QPen(Ink, u.line));
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    // The chosen record: a dashed line through the lanes, its time and text above them.
    const auto chosen =
        std::find_if(data.events.begin(), data.events.end(), [&](const SoeEvent& e) {
            return e.chosen && e.at.isValid() && e.at >= from && e.at <= to;
        });
    if (chosen != data.events.end()) {
        const qreal x = xOf(chosen->at);
        QPen dashed(Ink, u.line * 1.5, Qt::DashLine);
        painter.setPen(dashed);
        painter.drawLine(QPointF(x, top - u.em * 0.15), QPointF(x, plot.bottom()));
        QFont bold = base;
        bold.setBold(true);
        painter.setFont(bold);
        const QFontMetricsF fb(bold, painter.device());
        const QString whole = chosen->at.toString(u"HH:mm:ss"_s) + u"  "_s +
                              (chosen->text.isEmpty() ? chosen->lane : chosen->text);
        const qreal widest = rect.right() - u.pad - left;
        const QString text = fb.elidedText(whole.trimmed(), Qt::ElideRight, widest);
        const qreal w = fb.horizontalAdvance(text);
        const qreal x0 = std::max(left, std::min(x - w / 2, rect.right() - u.pad - w));
        painter.setPen(Ink);
        painter.drawText(QRectF(x0, rect.top() + u.pad, w + 1, headerHeight - u.em * 0.2),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.restore();
}
} // namespace EventPictures
