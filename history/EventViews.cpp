/*
 * Shows EventPictures' drawings as widgets on a white background, and turns mouse drags over the
 * chart into a chosen time range. On the chart, a left press anchors the nearest bucket. Moving
 * past the platform's start-drag distance turns the press into a drag that tracks the current
 * bucket and paints a band. The release emits rangeChosen for the covered buckets and clears the
 * drag state. setHistogram also clears any drag under way, and a tooltip names the bucket under
 * the cursor with its trip and fault counts.
 */
#include "history/EventViews.h"

#include "history/EventPictures.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

EventChartView::EventChartView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void EventChartView::setHistogram(const EventHistogram& histogram, int language)
{
    m_histogram = histogram;
    m_language = language;
    m_pressed = m_dragging = false;
    m_anchor = m_current = -1;
    update();
}

int EventChartView::bucketAt(int x) const
{
    // Adding 0.5 asks about the centre of the pixel column, not its left edge.
    return EventPictures::chartBucketAt(QRectF(rect()), m_histogram, x + 0.5, font());
}

int EventChartView::nearestBucket(qreal x) const
{
    const QRectF plot = EventPictures::chartPlot(QRectF(rect()), m_histogram, font());
    if (plot.isEmpty())
        return -1;
    // Clamping maps an x left or right of the plot to the first or last bucket. The upper limit is
    // the value just below plot.right(), since the right edge itself lies one slot past the last
    // bucket's start.
    const qreal inside = std::clamp(x, plot.left(), std::nextafter(plot.right(), plot.left()));
    return EventPictures::chartBucketAt(QRectF(rect()), m_histogram, inside, font());
}

bool EventChartView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int i = bucketAt(help->pos().x());
        // Returning true with the tooltip hidden keeps any default tooltip from showing over gaps
        // and axes.
        if (i < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const bool ru = m_language == 0;
        // faults may hold fewer entries than there are buckets; a bucket without one shows 0.
        const int faults =
            size_t(i) < m_histogram.faults.size() ? m_histogram.faults[size_t(i)] : 0;
        const QString text =
            EventPictures::chartBucketTitle(m_histogram, i) + u'\n' +
            (ru ? u"Срабатывания: %1"_s : u"Trips: %1"_s).arg(m_histogram.trips[size_t(i)]) +
            u'\n' + (ru ? u"Неисправности: %1"_s : u"Faults: %1"_s).arg(faults);
        QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void EventChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    EventPictures::paintChart(painter, QRectF(rect()), m_histogram, m_language);
    // Only a real drag with a bucket at both ends gets a band; a plain press paints nothing extra.
    if (!m_dragging || m_anchor < 0 || m_current < 0)
        return;
    // The buckets the drag covers, in the selection's colour over the bars.
    const QRectF plot = EventPictures::chartPlot(QRectF(rect()), m_histogram, font());
    // Every bucket has an equal slot. With a width of 600 and 24 buckets, slot is 25, so anchor 5
    // and current 2 give a band from left+50 that is 4*25=100 wide.
    const qreal slot = plot.width() / m_histogram.buckets();
    const int first = std::min(m_anchor, m_current), last = std::max(m_anchor, m_current);
    const QRectF band(plot.left() + first * slot, plot.top(), (last - first + 1) * slot,
                      plot.height());
    QColor fill = palette().color(QPalette::Highlight);
    // An alpha of 70 out of 255 leaves the bars visible under the band.
    fill.setAlpha(70);
    painter.fillRect(band, fill);
    painter.setPen(palette().color(QPalette::Highlight));
    // Shrinking by one pixel keeps the outline's right and bottom lines inside the band.
    painter.drawRect(band.adjusted(0, 0, -1, -1));
}

void EventChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    // The press position is what the drag distance is measured from, in both move and release.
    m_pressedAt = event->position().toPoint();
    // The nearest bucket is used, so a press beside the plot still anchors; -1 means there is no
    // plot to drag over.
    m_anchor = m_current = nearestBucket(event->position().x());
}

void EventChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || m_anchor < 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Until the pointer travels the start-drag distance the press counts as a click. Once
    // dragging, even small moves update the current bucket.
    if (!m_dragging && (at - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    m_current = nearestBucket(event->position().x());
    update();
}

void EventChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // A release away from the press is a drag even when no move was reported.
    const QPoint at = event->position().toPoint();
    if ((at - m_pressedAt).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging)
        m_current = nearestBucket(event->position().x());
    const bool chosen = m_dragging && m_anchor >= 0 && m_current >= 0;
    // These are computed before the state is cleared below, which resets anchor and current to -1.
    const int first = std::min(m_anchor, m_current), last = std::max(m_anchor, m_current);
    m_pressed = m_dragging = false;
    m_anchor = m_current = -1;
    update();
    // The signal is emitted after the reset, so a receiver that calls setHistogram finds clean
    // state. Buckets 2..5 give bucketStart(2) to bucketStart(6) minus one second.
    if (chosen)
        Q_EMIT rangeChosen(m_histogram.bucketStart(first),
                           m_histogram.bucketStart(last + 1).addSecs(-1));
}

SoeView::SoeView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SoeView::setData(const SoeData& data, int language)
{
    m_data = data;
    m_language = language;
    update();
}

void SoeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    EventPictures::paintSoe(painter, QRectF(rect()), m_data, m_language);
}
