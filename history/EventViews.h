// The event history window's pictures as widgets: the chart, over which a range of buckets is
// chosen with the mouse, and the sequence of events around the chosen record. Both paint the
// pictures of EventPictures on white, as the report prints them.
#pragma once

#include "history/EventQuery.h"

#include <QWidget>

class EventChartView : public QWidget
{
    Q_OBJECT
public:
    explicit EventChartView(QWidget* parent = nullptr);

    // The chart to show, its texts in the language (0 Russian, else English).
    void setHistogram(const EventHistogram& histogram, int language);
    const EventHistogram& histogram() const { return m_histogram; }
    // The bucket under an x position of the widget; -1 outside the buckets.
    int bucketAt(int x) const;

    QSize sizeHint() const override { return {600, 160}; }
    QSize minimumSizeHint() const override { return {240, 100}; }

Q_SIGNALS:
    // Dragging across the chart chose its buckets: from the start of the first to the last
    // second of the last (a plain click chooses nothing).
    void rangeChosen(const QDateTime& from, const QDateTime& to);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The bucket under x, or the nearest one when x is beside them; -1 with no buckets.
    int nearestBucket(qreal x) const;

    EventHistogram m_histogram;
    int m_language = 0;
    QPoint m_pressedAt;
    bool m_pressed = false, m_dragging = false;
    int m_anchor = -1, m_current = -1; // the buckets where the drag began and where it is
};

class SoeView : public QWidget
{
    Q_OBJECT
public:
    explicit SoeView(QWidget* parent = nullptr);

    // The events to show, texts in the language (0 Russian, else English).
    void setData(const SoeData& data, int language);
    const SoeData& data() const { return m_data; }

    QSize sizeHint() const override { return {600, 220}; }
    QSize minimumSizeHint() const override { return {240, 100}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SoeData m_data;
    int m_language = 0;
};
