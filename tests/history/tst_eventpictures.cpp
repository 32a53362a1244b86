// The event history's pictures: the lanes of the sequence of events (bars from RUN to STOP,
// faults as marks, clipped to the picture's span), the chart painted offscreen (ink where a
// bucket has records, none where it has none, nothing outside its rectangle, whatever the
// counts and the number of buckets), the chart's x positions mapped back to its buckets, and a
// drag across the chart's widget choosing a range. With LVU_SCREENSHOT_DIR set, both pictures
// in both languages are also written there as PNG files to be looked at.
#include "history/EventPictures.h"
#include "history/EventViews.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using Step = EventHistogram::Step;

// Registered so the data-driven slots can carry histograms, event sets and steps as QTest columns.
Q_DECLARE_METATYPE(EventHistogram)
Q_DECLARE_METATYPE(SoeData)
Q_DECLARE_METATYPE(EventHistogram::Step)

namespace
{
// Every event soe() builds falls on this one day, so rows can write their times as HH:mm:ss alone.
const QDate Day(2024, 3, 14);

QDateTime at(const QString& hms)
{
    return QDateTime(Day, QTime::fromString(hms, u"HH:mm:ss"_s));
}

// Events written as "HH:mm:ss RUN|STOP|FAULT [block.signal] [name] [*]" separated by ';'
// ('*': the chosen record), around 10:00:00 (minutes < 0: no centre).
SoeData soe(const QString& events, int minutes = 5)
{
    SoeData d;
    // With minutes below zero, centre stays a default QDateTime, which the "no centre" rows rely
    // on.
    if (minutes >= 0)
        d.centre = at(u"10:00:00"_s);
    d.minutes = minutes;
    // Each ';'-separated item is read word by word: the time, the kind, then an optional "*" taken
    // from the end and an optional block.signal taken from the front, so the words left make the
    // lane name. For example, "10:00:00 STOP 1.2 Pump *" gives a chosen trip record on block 1,
    // signal 2, lane "Pump", text "STOP Pump".
    for (const QString& item : events.split(u';', Qt::SkipEmptyParts)) {
        QStringList w = item.split(u' ', Qt::SkipEmptyParts);
        SoeEvent e;
        e.at = at(w.takeFirst());
        const QString kind = w.takeFirst();
        // Only FAULT goes to the fault log; RUN and STOP are both trip-log records, told apart by
        // run.
        e.log = kind == u"FAULT"_s ? UnitMap::FaultLog : UnitMap::TripLog;
        e.run = kind == u"RUN"_s;
        if (!w.isEmpty() && w.last() == u"*"_s) {
            e.chosen = true;
            w.removeLast();
        }
        if (!w.isEmpty() && w.first().contains(u'.')) {
            const QStringList bs = w.takeFirst().split(u'.');
            e.block = bs[0].toInt();
            e.signal = bs[1].toInt();
        }
        e.lane = w.join(u' ');
        // For "09:59:00 FAULT" the lane is empty, and trimmed() drops the trailing space, leaving
        // the text "FAULT".
        e.text = (kind + u' ' + e.lane).trimmed();
        d.events.push_back(e);
    }
    return d;
}

// Lanes written as "block.signal'name'[from-to]{mark}*" (F for the faults' lane).
QString describe(const std::vector<EventPictures::SoeLane>& lanes)
{
    // Lanes are joined in the order soeLanes returns them, so each expected string also checks
    // lane order.
    QStringList out;
    for (const auto& l : lanes) {
        QString s = l.faults ? u"F"_s : u"%1.%2"_s.arg(l.block).arg(l.signal);
        s += u"'"_s + l.name + u"'"_s;
        // Bars come before marks and "*" comes last, so a chosen fault lane reads like
        // "F'Faults'{09:59:00}*".
        for (const auto& [a, b] : l.bars)
            s += u"[%1-%2]"_s.arg(a.toString(u"HH:mm:ss"_s), b.toString(u"HH:mm:ss"_s));
        for (const QDateTime& m : l.marks)
            s += u"{%1}"_s.arg(m.toString(u"HH:mm:ss"_s));
        if (l.chosen)
            s += u"*"_s;
        out << s;
    }
    return out.join(u' ');
}

EventHistogram histogram(Step step, std::vector<int> trips, std::vector<int> faults,
                         qint64 undated = 0)
{
    // Every histogram starts at the same fixed first moment, so the drag rows can give their
    // expected ranges as fixed date-times.
    EventHistogram h;
    h.step = step;
    h.first = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
    h.trips = std::move(trips);
    h.faults = std::move(faults);
    h.undated = undated;
    return h;
}

// Darker than the chart's light lines: what bars, axes and texts are drawn with.
bool ink(QRgb p)
{
    return qGray(p) < 160;
}

const QRect Inner(10, 10, 700, 200); // where a picture goes within its image

QImage painted(const std::function<void(QPainter&, const QRectF&)>& paint, QSize size = {})
{
    // With an invalid size the picture fills Inner; otherwise it keeps Inner's top-left and takes
    // the given size, so QSize(30, 12) gives a 30×12 rectangle at (10, 10).
    const QRect r = size.isValid() ? QRect(Inner.topLeft(), size) : Inner;
    // The image is 20 pixels larger each way than the rectangle, leaving a white border of 10 on
    // every side where onlyInside looks for stray paint.
    QImage image(r.size() + QSize(20, 20), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    paint(p, QRectF(r));
    p.end();
    return image;
}

// Nothing painted outside the picture's rectangle.
bool onlyInside(const QImage& image, const QRect& rect)
{
    // Any pixel outside rect that is not pure white fails, so even faint anti-aliased spill past
    // the rectangle is caught.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!rect.contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}
} // namespace

class TestEventPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lanes_data()
    {
        // Each row gives events, the span in minutes either side of 10:00:00, the language (0 for
        // the Russian texts, 1 for the English ones, as the rows show) and the expected lanes.
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("lanes");
        QTest::newRow("RUN then STOP") << u"09:58:00 RUN 1.2 Pump; 09:59:00 STOP 1.2 Pump"_s << 5
                                       << 0 << u"1.2'Pump'[09:58:00-09:59:00]"_s;
        // A STOP with no RUN before it means the signal was on from before the span, so its bar
        // starts at the span's start: 10:00:00 minus 5 minutes is 09:55:00.
        QTest::newRow("STOP without RUN starts at the picture's start")
            << u"09:59:00 STOP 1.2 Pump"_s << 5 << 0 << u"1.2'Pump'[09:55:00-09:59:00]"_s;
        QTest::newRow("RUN without STOP runs to the picture's end")
            << u"10:01:00 RUN 1.2 Pump"_s << 5 << 0 << u"1.2'Pump'[10:01:00-10:05:00]"_s;
        QTest::newRow("two signals, in the order they first show")
            << u"09:57:00 RUN 3.1 Fan; 09:58:00 RUN 1.2 Pump; 09:59:00 STOP 3.1 Fan;"
               u"10:00:00 STOP 1.2 Pump"_s
            << 5 << 0 << u"3.1'Fan'[09:57:00-09:59:00] 1.2'Pump'[09:58:00-10:00:00]"_s;
        // Valve's only record is a STOP, so it was on from the span's start, and it is listed
        // before Pump even though Pump's records come first.
        QTest::newRow("a signal on since before the start shows first")
            << u"09:56:00 RUN 1.2 Pump; 09:57:00 STOP 1.2 Pump; 10:02:00 STOP 2.5 Valve"_s << 5 << 0
            << u"2.5'Valve'[09:55:00-10:02:00] 1.2'Pump'[09:56:00-09:57:00]"_s;
        // The second RUN while on closes the first bar and opens another at 09:58:00, giving
        // 09:56–09:58 and 09:58–09:59; the STOP at 09:59 while already off adds no bar.
        QTest::newRow("RUN while on, STOP while off")
            << u"09:56:00 RUN 1.2 P; 09:57:00 RUN 1.2 P; 09:58:00 STOP 1.2 P; 09:59:00 STOP 1.2 P"_s
            << 5 << 0 << u"1.2'P'[09:56:00-09:58:00][09:58:00-09:59:00]"_s;
        QTest::newRow("faults as marks in one lane, last")
            << u"09:56:00 FAULT; 09:58:00 RUN 1.2 Pump; 10:03:00 FAULT"_s << 5 << 0
            << u"1.2'Pump'[09:58:00-10:05:00] F'Неисправности'{09:56:00}{10:03:00}"_s;
        // The span is 09:55–10:05. The 09:40 and 10:06 faults and Z's RUN at 10:06 fall outside
        // and disappear. X's bar from 09:50 to 09:52 ends before the span and is dropped. Pump's
        // bar is clipped to start at 09:55, and Y's to end at 10:05.
        QTest::newRow("outside the span clipped or dropped")
            << u"09:40:00 FAULT; 09:50:00 RUN 1.2 Pump; 09:50:00 RUN 2.1 X; 09:52:00 STOP 2.1 X;"
               u"09:56:00 STOP 1.2 Pump; 10:04:00 RUN 4.4 Y; 10:06:00 RUN 5.5 Z;"
               u"10:06:00 FAULT; 10:10:00 STOP 4.4 Y"_s
            << 5 << 0 << u"1.2'Pump'[09:55:00-09:56:00] 4.4'Y'[10:04:00-10:05:00]"_s;
        QTest::newRow("on all through the span")
            << u"09:50:00 RUN 1.2 Pump"_s << 5 << 0 << u"1.2'Pump'[09:55:00-10:05:00]"_s;
        // The same bar comes out as for sorted records, so lanes are built in time order rather
        // than input order.
        QTest::newRow("records out of time order")
            << u"09:59:00 STOP 1.2 Pump; 09:58:00 RUN 1.2 Pump"_s << 5 << 0
            << u"1.2'Pump'[09:58:00-09:59:00]"_s;
        // The chosen record's lane is listed first, ahead of Fan, whose RUN appears earlier.
        QTest::newRow("chosen trip kept")
            << u"09:57:00 RUN 3.1 Fan; 10:00:00 STOP 1.2 Pump *; 10:01:00 STOP 3.1 Fan"_s << 5 << 0
            << u"1.2'Pump'[09:55:00-10:00:00]* 3.1'Fan'[09:57:00-10:01:00]"_s;
        QTest::newRow("chosen fault kept")
            << u"10:00:00 FAULT *; 10:00:00 RUN 1.2 Pump"_s << 5 << 0
            << u"1.2'Pump'[10:00:00-10:05:00] F'Неисправности'{10:00:00}*"_s;
        QTest::newRow("no name: block and signal, Russian")
            << u"09:58:00 RUN 7.3"_s << 5 << 0 << u"7.3'блок 7, сигнал 3'[09:58:00-10:05:00]"_s;
        QTest::newRow("no name: block and signal, English")
            << u"09:58:00 RUN 7.3; 09:59:00 FAULT"_s << 5 << 1
            << u"7.3'block 7, signal 3'[09:58:00-10:05:00] F'Faults'{09:59:00}"_s;
        // With no centre the span runs from the first event to the last, here 09:40 to 10:20.
        QTest::newRow("no centre: the first to the last event")
            << u"09:40:00 RUN 1.2 Pump; 10:20:00 FAULT"_s << -1 << 0
            << u"1.2'Pump'[09:40:00-10:20:00] F'Неисправности'{10:20:00}"_s;
        // With zero minutes the span is the single instant 10:00:00: the bar of no length is kept,
        // and the fault one second later is outside and dropped.
        QTest::newRow("a span of no time")
            << u"10:00:00 RUN 1.2 Pump; 10:00:00 STOP 1.2 Pump; 10:00:01 FAULT"_s << 0 << 0
            << u"1.2'Pump'[10:00:00-10:00:00]"_s;
        QTest::newRow("nothing") << QString() << 5 << 0 << QString();
    }
    void lanes()
    {
        QFETCH(QString, events);
        QFETCH(int, minutes);
        QFETCH(int, language);
        QFETCH(QString, lanes);
        QCOMPARE(describe(EventPictures::soeLanes(soe(events, minutes), language)), lanes);
    }

    void chart_data()
    {
        QTest::addColumn<EventHistogram>("histogram");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("language");
        // The rows vary the bucket count, the size of the counts, undated records and the
        // rectangle size; language changes only the labels.
        QTest::newRow("empty") << histogram(Step::Day, {}, {}) << QSize() << 0;
        QTest::newRow("one bucket") << histogram(Step::Day, {3}, {2}) << QSize() << 1;
        QTest::newRow("hours") << histogram(Step::Hour, {0, 4, 0, 0, 1, 0, 9, 0, 0, 0, 2, 0},
                                            {0, 1, 0, 3, 0, 0, 2, 0, 0, 0, 0, 0})
                               << QSize() << 0;
        // 3000 month buckets with just three non-zero, so slots are well under a pixel wide and
        // the neighbourhood test in chart() decides which empty buckets get checked.
        std::vector<int> trips(3000), faults(3000);
        trips[100] = 5;
        faults[1500] = 7;
        trips[2999] = 1;
        QTest::newRow("many buckets") << histogram(Step::Month, trips, faults) << QSize() << 0;
        // INT_MAX counts sit beside counts of 1, and chart() still expects ink down the middle of
        // each bucket holding a 1.
        QTest::newRow("huge counts")
            << histogram(Step::Day, {INT_MAX, 1, 0, 0, INT_MAX, 0}, {INT_MAX, 0, 0, 1, 0, 0})
            << QSize() << 1;
        QTest::newRow("undated only") << histogram(Step::Day, {}, {}, 7) << QSize() << 0;
        QTest::newRow("undated, dated buckets empty")
            << histogram(Step::Day, {0, 0, 0}, {0, 0, 0}, 123456789) << QSize() << 1;
        // chart() reads faults only where the index is below its size and treats the missing
        // buckets as zero.
        QTest::newRow("fewer fault counts than buckets")
            << histogram(Step::Day, {1, 2, 3}, {4}) << QSize() << 0;
        // The plot in a 30×12 rectangle may come out empty, and then only the containment check
        // applies.
        QTest::newRow("tiny") << histogram(Step::Day, {1, 2}, {3, 4}) << QSize(30, 12) << 0;
    }
    void chart()
    {
        QFETCH(EventHistogram, histogram);
        QFETCH(QSize, size);
        QFETCH(int, language);
        const QImage image =
            painted([&](QPainter& p,
                        const QRectF& r) { EventPictures::paintChart(p, r, histogram, language); },
                    size);
        const QRect rect(Inner.topLeft(), size.isValid() ? size : Inner.size());
        QVERIFY(onlyInside(image, rect));
        // The ink checks rely on paintChart placing its plot where chartPlot says for the same
        // rectangle and a default QFont.
        const QRectF plot = EventPictures::chartPlot(QRectF(rect), histogram, QFont());
        // Summed as qint64, because two INT_MAX buckets would overflow an int.
        qint64 dated = 0;
        for (int i = 0; i < histogram.buckets(); ++i)
            dated += qint64(histogram.trips[size_t(i)]) +
                     (size_t(i) < histogram.faults.size() ? histogram.faults[size_t(i)] : 0);
        // With no plot area or no dated records there are no bars to look for.
        if (plot.isEmpty() || dated == 0)
            return;
        const int n = histogram.buckets();
        // For example, a plot 600 wide with 12 buckets gives a slot of 50, so bucket 3's middle is
        // at plot.left() + 175.
        const qreal slot = plot.width() / n;
        auto records = [&](int i) {
            return i >= 0 && i < n &&
                   (histogram.trips[size_t(i)] != 0 ||
                    (size_t(i) < histogram.faults.size() && histogram.faults[size_t(i)] != 0));
        };
        // Down a bucket's middle, from the top of the plot to just above the axis.
        auto inkDown = [&](int i) {
            const int x = int(plot.left() + (i + 0.5) * slot);
            // The scan starts one pixel below the top and stops two above the bottom, so the
            // plot's edge lines are not taken for a bar.
            for (int y = int(plot.top()) + 1; y < int(plot.bottom()) - 1; ++y)
                if (ink(image.pixel(x, y)))
                    return true;
            return false;
        };
        // With 3000 buckets in about 600 pixels the slot is 0.2, so near is ceil(10) + 1 = 11
        // buckets each side; with a slot of 50 it is ceil(0.04) + 1 = 2.
        const int near = int(std::ceil(2 / slot)) + 1; // buckets within two pixels
        for (int i = 0; i < n; ++i) {
            if (records(i)) {
                QVERIFY2(inkDown(i), qPrintable(u"bucket %1 has records"_s.arg(i)));
                continue;
            }
            // Clear of the count axis at the plot's left edge, and of bars nearby.
            bool alone = plot.left() + (i + 0.5) * slot > plot.left() + 2;
            for (int j = i - near; j <= i + near && alone; ++j)
                alone = !records(j);
            if (alone)
                QVERIFY2(!inkDown(i), qPrintable(u"bucket %1 has none"_s.arg(i)));
        }
    }

    void bucketAt_data()
    {
        // The rows run from one bucket to 3000, where slots are a fraction of a pixel, plus a
        // "gaps" row with isolated buckets that have records.
        QTest::addColumn<EventHistogram>("histogram");
        QTest::newRow("one") << histogram(Step::Day, {1}, {0});
        QTest::newRow("a day of hours")
            << histogram(Step::Hour, std::vector<int>(24, 2), std::vector<int>(24, 1));
        QTest::newRow("400 days") << histogram(Step::Day, std::vector<int>(400, 1),
                                               std::vector<int>(400, 0));
        QTest::newRow("3000 months")
            << histogram(Step::Month, std::vector<int>(3000, 1), std::vector<int>(3000, 1));
        std::vector<int> trips(12, 0), faults(12, 0);
        trips[2] = 5;
        faults[3] = 4;
        trips[7] = 100;
        faults[7] = 100;
        trips[11] = 1;
        QTest::newRow("gaps") << histogram(Step::Month, trips, faults);
    }
    void bucketAt()
    {
        QFETCH(EventHistogram, histogram);
        const QRectF rect(Inner);
        const QRectF plot = EventPictures::chartPlot(rect, histogram, QFont());
        QVERIFY(!plot.isEmpty());
        const int n = histogram.buckets();
        const qreal slot = plot.width() / n;
        // Each bucket's middle must map back to its own index, even when slots are fractions of a
        // pixel.
        for (int i = 0; i < n; ++i)
            QCOMPARE(EventPictures::chartBucketAt(rect, histogram, plot.left() + (i + 0.5) * slot),
                     i);
        // Points left of the plot, at its right edge and at the rectangle's left edge all give -1,
        // so the right edge counts as outside.
        QCOMPARE(EventPictures::chartBucketAt(rect, histogram, plot.left() - 1), -1);
        QCOMPARE(EventPictures::chartBucketAt(rect, histogram, plot.right()), -1);
        QCOMPARE(EventPictures::chartBucketAt(rect, histogram, rect.left()), -1);

        // Where the painted bars stand, just above the axis, the buckets with records are.
        if (slot < 3)
            return;
        const QImage image = painted(
            [&](QPainter& p, const QRectF& r) { EventPictures::paintChart(p, r, histogram, 0); });
        std::vector<bool> inked(size_t(n), false);
        // Two pixels above the plot's bottom, just above the axis, where every bar is expected to
        // reach.
        const int y = int(plot.bottom()) - 2;
        for (int x = int(plot.left()) + 1; x < int(plot.right()); ++x) {
            if (!ink(image.pixel(x, y)))
                continue;
            // x + 0.5 takes the middle of the pixel column.
            const int i = EventPictures::chartBucketAt(rect, histogram, x + 0.5);
            QVERIFY2(i >= 0, qPrintable(u"ink at x %1 beside the buckets"_s.arg(x)));
            inked[size_t(i)] = true;
        }
        // faults is indexed directly because every row here gives trips and faults of equal
        // length.
        for (int i = 0; i < n; ++i)
            QCOMPARE(inked[size_t(i)],
                     histogram.trips[size_t(i)] != 0 || histogram.faults[size_t(i)] != 0);
    }

    void soePicture_data()
    {
        QTest::addColumn<SoeData>("data");
        QTest::addColumn<QSize>("size");
        // drawn is false where nothing dark is expected: with no events, or in a rectangle too
        // small to show a bar.
        QTest::addColumn<bool>("drawn"); // bars or marks show
        QTest::newRow("no events") << soe(QString()) << QSize() << false;
        QTest::newRow("a bar and a fault")
            << soe(u"09:58:00 RUN 1.2 Pump; 10:00:00 FAULT *; 10:01:00 STOP 1.2 Pump"_s) << QSize()
            << true;
        QString many;
        // 100 lanes with long names and times cycling through 09:56–09:59 test crowding: the
        // picture must still stay inside and show a bar.
        for (int i = 0; i < 100; ++i)
            many += u"09:%1:00 RUN %2.1 Signal number %2 with a rather long name;"_s.arg(56 + i % 4)
                        .arg(i);
        many += u"10:00:00 STOP 99.1 Signal number 99 with a rather long name *; 10:01:00 FAULT"_s;
        QTest::newRow("100 lanes") << soe(many) << QSize() << true;
        // A zero span with a chosen RUN must still draw something dark.
        QTest::newRow("a span of no time")
            << soe(u"10:00:00 RUN 1.2 Pump *"_s, 0) << QSize() << true;
        QTest::newRow("no centre")
            << soe(u"09:40:00 RUN 1.2 Pump; 10:20:00 FAULT"_s, -1) << QSize() << true;
        QTest::newRow("tiny") << soe(u"09:58:00 RUN 1.2 Pump"_s) << QSize(40, 15) << false;
    }
    void soePicture()
    {
        QFETCH(SoeData, data);
        QFETCH(QSize, size);
        QFETCH(bool, drawn);
        const QImage image = painted(
            [&](QPainter& p, const QRectF& r) { EventPictures::paintSoe(p, r, data, 0); }, size);
        const QRect rect(Inner.topLeft(), size.isValid() ? size : Inner.size());
        QVERIFY(onlyInside(image, rect));
        if (!drawn)
            return;
        // The bars' dark fill: three pixels by three, thicker than any letter's stroke.
        auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
        bool bar = false;
        // The loops start one pixel in and stop before the right and bottom edges, so the 3×3
        // neighbourhood stays inside the image.
        for (int y = rect.top() + 1; y < rect.bottom() && !bar; ++y)
            for (int x = rect.left() + 1; x < rect.right() && !bar; ++x)
                bar = dark(x - 1, y - 1) && dark(x, y - 1) && dark(x + 1, y - 1) &&
                      dark(x - 1, y) && dark(x, y) && dark(x + 1, y) && dark(x - 1, y + 1) &&
                      dark(x, y + 1) && dark(x + 1, y + 1);
        QVERIFY(bar);
    }

    void drag_data()
    {
        // start and end are measured in buckets, so 2.5 is the middle of the third bucket;
        // endPixels nudges the release point by whole pixels.
        QTest::addColumn<Step>("step");
        QTest::addColumn<qreal>("start"); // in buckets from the plot's left
        QTest::addColumn<qreal>("end");
        QTest::addColumn<int>("endPixels"); // added to end
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        auto d = [](int day, int h, int m, int s) {
            return QDateTime(QDate(2024, 1, day), QTime(h, m, s));
        };
        // 2.5 falls in the third bucket and 5.5 in the sixth, and the range runs from the first
        // one's start to the last second of the other's, whichever way the drag goes.
        QTest::newRow("days, to the right")
            << Step::Day << 2.5 << 5.5 << 0 << d(3, 0, 0, 0) << d(6, 23, 59, 59);
        QTest::newRow("days, to the left")
            << Step::Day << 5.5 << 2.5 << 0 << d(3, 0, 0, 0) << d(6, 23, 59, 59);
        QTest::newRow("within one bucket")
            << Step::Day << 2.1 << 2.9 << 0 << d(3, 0, 0, 0) << d(3, 23, 59, 59);
        // 12.0 lies past the ten buckets, so the end is held to the last bucket; -0.5 in the next
        // row is held to the first in the same way.
        QTest::newRow("past the last bucket")
            << Step::Day << 7.5 << 12.0 << 0 << d(8, 0, 0, 0) << d(10, 23, 59, 59);
        QTest::newRow("from before the first bucket")
            << Step::Day << -0.5 << 1.5 << 0 << d(1, 0, 0, 0) << d(2, 23, 59, 59);
        QTest::newRow("hours") << Step::Hour << 1.5 << 3.5 << 0 << d(1, 1, 0, 0) << d(1, 3, 59, 59);
        // The range ends on the last day of the second month, so month lengths come from the
        // calendar and not from a fixed number of days.
        QTest::newRow("months, into February") << Step::Month << 0.5 << 1.5 << 0 << d(1, 0, 0, 0)
                                               << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59));
        // A press and release at one point, or a move of only two pixels, must not emit
        // rangeChosen.
        QTest::newRow("click") << Step::Day << 3.5 << 3.5 << 0 << QDateTime() << QDateTime();
        QTest::newRow("a tremble") << Step::Day << 3.5 << 3.5 << 2 << QDateTime() << QDateTime();
    }
    void drag()
    {
        QFETCH(Step, step);
        QFETCH(qreal, start);
        QFETCH(qreal, end);
        QFETCH(int, endPixels);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        EventChartView view;
        // Ten buckets, all with records, and the window is exposed before any mouse event is sent.
        view.resize(view.sizeHint());
        view.setHistogram(histogram(step, std::vector<int>(10, 1), std::vector<int>(10, 1)), 0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy spy(&view, &EventChartView::rangeChosen);
        // The plot is taken from the widget's own rectangle and font, so the press points line up
        // with what it paints.
        const QRectF plot =
            EventPictures::chartPlot(QRectF(view.rect()), view.histogram(), view.font());
        QVERIFY(!plot.isEmpty());
        const qreal slot = plot.width() / 10;
        const int y = int(plot.center().y());
        const QPoint a(int(plot.left() + start * slot), y);
        const QPoint b(int(plot.left() + end * slot) + endPixels, y);
        QTest::mousePress(&view, Qt::LeftButton, {}, a);
        // A move halfway and then one to b, so the widget sees the drag in progress before the
        // release.
        QTest::mouseMove(&view, (a + b) / 2);
        QTest::mouseMove(&view, b);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, b);
        // An invalid from marks the rows where no range is expected.
        if (!from.isValid()) {
            QCOMPARE(spy.count(), 0);
            return;
        }
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toDateTime(), from);
        QCOMPARE(spy[0][1].toDateTime(), to);
    }

    // The pictures as PNG files, to be looked at.
    void shots()
    {
        const QString dir = qEnvironmentVariable("LVU_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("LVU_SCREENSHOT_DIR not set");
        std::vector<int> hours(72), hourFaults(72);
        for (int i = 0; i < 72; ++i) {
            // Hours are non-zero only when (i * 7) % 11 > 6: for i = 1 that gives 7, so the count
            // is 13 % 9 = 4, while i = 0 gives 0 and an empty hour.
            hours[size_t(i)] = (i * 7) % 11 > 6 ? (i * 13) % 9 : 0;
            hourFaults[size_t(i)] = i % 5 == 0 ? 2 : 0;
        }
        std::vector<int> days(120), dayFaults(120);
        for (int i = 0; i < 120; ++i) {
            days[size_t(i)] = (i * 37) % 23 > 15 ? (i * 17) % 40 : 0;
            dayFaults[size_t(i)] = (i * 11) % 13 > 10 ? 1 + i % 6 : 0;
        }
        const QString soeEvents =
            u"09:55:40 STOP 2.4 Насос подпитки; 09:56:10 RUN 1.1 Защита от перегрузки;"
            u"09:57:20 FAULT; 09:58:00 RUN 3.2 Вентилятор секции 3 с очень длинным названием;"
            u"09:59:05 STOP 1.1 Защита от перегрузки; 10:00:00 STOP 3.2 Вентилятор секции 3 с "
            u"очень длинным названием *; 10:02:30 RUN 1.1 Защита от перегрузки; 10:03:10 FAULT;"
            u"10:03:12 FAULT; 10:04:00 RUN 5.7"_s;
        // On the screen, and as on paper at 300 dpi (the same size in inches).
        auto save = [&](const QString& name, QSize size, int dpi,
                        const std::function<void(QPainter&, const QRectF&)>& paint) {
            // Sizes are given in 96-dpi pixels and scaled up, so 600×160 at 300 dpi becomes
            // 1875×500 (integer division), the same size in inches.
            QImage image(size * dpi / 96, QImage::Format_RGB32);
            // 300 / 0.0254 is about 11811 dots per metre, stored so the PNG carries its
            // resolution.
            image.setDotsPerMeterX(qRound(dpi / 0.0254));
            image.setDotsPerMeterY(qRound(dpi / 0.0254));
            image.fill(Qt::white);
            QPainter p(&image);
            p.setFont(QFont(QFont().family(), 9));
            paint(p, QRectF(QPointF(0, 0), QSizeF(image.size())));
            p.end();
            // Files are named like "chart-days-en-300dpi.png".
            QVERIFY(image.save(u"%1/%2-%3dpi.png"_s.arg(dir, name).arg(dpi)));
        };
        QString many;
        for (int i = 0; i < 40; ++i)
            many += u"09:%1:%2 RUN %3.1 Signal %3;"_s.arg(55 + i % 5)
                        .arg(i % 60, 2, 10, QChar(u'0'))
                        .arg(i);
        many += u"10:00:00 FAULT *"_s;
        for (int language = 0; language < 2; ++language) {
            const QString lang = language ? u"en"_s : u"ru"_s;
            const std::vector<std::pair<QString, EventHistogram>> charts = {
                {u"chart-hours"_s, histogram(Step::Hour, hours, hourFaults, 3)},
                {u"chart-days"_s, histogram(Step::Day, days, dayFaults)},
                {u"chart-months"_s,
                 histogram(Step::Month, {4, 10, 0, 25, 7, 1, 0, 0, 3, 15, 8, 2, 9},
                           {1, 2, 0, 6, 0, 0, 0, 0, 1, 3, 3, 0, 4})},
                {u"chart-empty"_s, histogram(Step::Day, {}, {})},
                {u"chart-undated"_s, histogram(Step::Day, {0, 0}, {0, 0}, 42)}};
            for (const auto& [name, h] : charts)
                for (int dpi : {96, 300})
                    save(name + u'-' + lang, {600, 160}, dpi,
                         [&, h = h](QPainter& p, const QRectF& r) {
                             EventPictures::paintChart(p, r, h, language);
                         });
            // The day chart squeezed into 240×100, to show how the labels fit in little room.
            save(u"chart-small-"_s + lang, {240, 100}, 96, [&](QPainter& p, const QRectF& r) {
                EventPictures::paintChart(p, r, charts[1].second, language);
            });
            // The widget while a range is dragged.
            EventChartView view;
            view.resize(view.sizeHint());
            view.setHistogram(charts[2].second, language);
            const QRectF plot =
                EventPictures::chartPlot(QRectF(view.rect()), view.histogram(), view.font());
            const qreal slot = plot.width() / view.histogram().buckets();
            const int y = int(plot.center().y());
            // The press is at the middle of the fourth bucket and the move goes to the seventh,
            // with no release, so the grab shows the range while it is still being dragged.
            QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(int(plot.left() + 3.5 * slot), y));
            QTest::mouseMove(&view, QPoint(int(plot.left() + 6.5 * slot), y));
            QVERIFY(view.grab().save(u"%1/chart-drag-%2.png"_s.arg(dir, lang)));
            SoeData d = soe(soeEvents);
            for (SoeEvent& e : d.events)
                if (e.log == UnitMap::FaultLog)
                    e.text = language ? u"Fault: no answer from block 2"_s
                                      : u"Неисправность: нет ответа блока 2"_s;
            const std::vector<std::pair<QString, SoeData>> soes = {
                {u"soe"_s, d}, {u"soe-many"_s, soe(many)}, {u"soe-empty"_s, soe(QString())}};
            for (const auto& [name, data] : soes)
                for (int dpi : {96, 300})
                    save(name + u'-' + lang, {600, 220}, dpi,
                         [&, data = data](QPainter& p, const QRectF& r) {
                             EventPictures::paintSoe(p, r, data, language);
                         });
        }
    }
};

// QTEST_MAIN supplies main() and runs every private slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEventPictures)
#include "tst_eventpictures.moc"
