/*
 * Paints table cells with a background chosen per cell, the text centred and clipped, and a dotted
 * frame on selected cells. CentredCellDelegate takes the background as a function of the index.
 * TripCellDelegate picks the RUN or STOP colour from column 3's mark unless columns 0 to 2 are
 * blank, and PlainCellDelegate paints every cell in one colour. Colours are read through pointers
 * at each paint, so a changed colour shows at the next repaint.
 */
#include "log/TripCellDelegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>

// Example: an 83-pixel cell and 40-pixel text give dx 21. Text wider than the cell clamps to 0, so
// it starts at the left edge and the clip cuts the rest.
QPoint centredTextOffset(const QSize& cell, const QSize& text)
{
    // C++ division truncates toward zero, as the drawing rule asks.
    const int dx = (cell.width() - text.width()) / 2;
    const int dy = (cell.height() - text.height()) / 2;
    return QPoint(dx < 0 ? 0 : dx, dy < 0 ? 0 : dy);
}

QString drawnText(const QString& text)
{
    if (text.size() <= MaxDrawnChars)
        return text;
    // Keeps MaxDrawnChars UTF-16 units. If the last kept unit is a high surrogate it is dropped
    // too, so no half pair is drawn.
    qsizetype n = MaxDrawnChars;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

void drawCentredCell(QPainter* painter, const QRect& rect, const QColor& brush,
                     const QString& whole)
{
    const QString text = drawnText(whole);
    painter->fillRect(rect, brush);
    const QFontMetrics metrics(painter->font());
    const QSize textSize(metrics.horizontalAdvance(text), metrics.height());
    const QPoint at = rect.topLeft() + centredTextOffset(rect.size(), textSize);
    painter->save();
    // The clip keeps long text from painting into neighbouring cells.
    painter->setClipRect(rect, Qt::IntersectClip);
    // drawText takes the baseline, hence the top plus the ascent.
    painter->drawText(at.x(), at.y() + metrics.ascent(), text);
    painter->restore();
}

uint32_t tripRowColour(const QString& mark, uint32_t rowColour, uint32_t runColour,
                       uint32_t stopColour)
{
    // A whole-string, exact match: any other text, including one with extra spaces or a period,
    // gets rowColour.
    if (mark == QStringLiteral("RUN") || mark == QStringLiteral("ПУСК"))
        return runColour;
    if (mark == QStringLiteral("STOP") || mark == QStringLiteral("СТОП"))
        return stopColour;
    return rowColour;
}

CentredCellDelegate::CentredCellDelegate(Background background, QObject* parent)
    : QStyledItemDelegate(parent), m_background(std::move(background))
{
}

void CentredCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    // With no background function, the palette's base colour is used.
    const QColor brush = m_background ? m_background(index) : option.palette.base().color();
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Active, QPalette::Text));
    drawCentredCell(painter, option.rect, brush, index.data(Qt::DisplayRole).toString());
    // Selection adds only a frame and no highlight fill.
    if (option.state & QStyle::State_Selected) {
        // The selected cell shows a focus frame; its colours stay those of its row.
        QPen pen(option.palette.color(QPalette::Active, QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The frame is inset by one pixel so it stays inside the cell's edges.
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

TripCellDelegate::TripCellDelegate(const uint32_t* rowColour, const uint32_t* runColour,
                                   const uint32_t* stopColour, QObject* parent)
    : CentredCellDelegate(
          [rowColour, runColour, stopColour](const QModelIndex& index) {
              // A blank row (a loaded file's blank line keeps the mark the row held) is never
              // coloured.
              // Looked at up to the first character that is not a blank: a long text is
              // never copied.
              auto isBlank = [](const QString& text) {
                  return std::all_of(text.cbegin(), text.cend(),
                                     [](QChar c) { return c.isSpace(); });
              };
              bool blank = true;
              // A row counts as blank only if columns 0, 1 and 2 all hold nothing but whitespace.
              // An empty text counts as blank.
              for (int column = 0; column < 3 && blank; ++column)
                  blank = isBlank(index.siblingAtColumn(column).data(Qt::DisplayRole).toString());
              if (blank)
                  return colourFromWindows(*rowColour);
              const QString mark = index.siblingAtColumn(3).data(Qt::DisplayRole).toString();
              return colourFromWindows(tripRowColour(mark, *rowColour, *runColour, *stopColour));
          },
          parent)
{
}

// Every cell gets the same colour, read at each paint.
PlainCellDelegate::PlainCellDelegate(const uint32_t* rowColour, QObject* parent)
    : CentredCellDelegate([rowColour](const QModelIndex&) { return colourFromWindows(*rowColour); },
                          parent)
{
}
