// Drawing of the log grids: every cell is filled with its background and its text is centred.
// Trip rows take the RUN or STOP colour by the mark in column 3 (DrawTripCell); fault rows take
// the plain row colour (DrawPlainCell). The header row is drawn by the grid's header itself and
// stays as the grid prepares it. The colour dialog's preview uses CentredCellDelegate with its
// own colours.
#pragma once

#include "formkit/FormKit.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

class QPainter;

// Offset of a text of the given size centred in a cell: (cell − text) / 2, truncated toward
// zero, never negative (a text wider than its cell starts at the left edge).
QPoint centredTextOffset(const QSize& cell, const QSize& text);

// A cell draws at most the first MaxDrawnChars characters of its text: far wider than any
// cell, while a text of millions of characters (a loaded file's long line) would take
// seconds to measure and draw at every repaint. The cell keeps its whole text.
constexpr qsizetype MaxDrawnChars = 4000;
// The part of a text a cell draws (never a lone half of a surrogate pair).
QString drawnText(const QString& text);

// Centred text: fills the rectangle with the brush colour, then draws the text (as far as a
// cell draws it) in the painter's font with its top-left corner at the centred offset,
// clipped to the rectangle.
void drawCentredCell(QPainter* painter, const QRect& rect, const QColor& brush,
                     const QString& text);

// The background of a trip row: RunColour for "RUN" or "ПУСК" in column 3, StopColour for
// "STOP" or "СТОП" (exact, case-sensitive), otherwise RowColour. The trip delegate gives a
// row whose first three cells are blank the RowColour whatever its mark.
uint32_t tripRowColour(const QString& mark, uint32_t rowColour, uint32_t runColour,
                       uint32_t stopColour);

// Paints each cell itself: background from a function of the cell, then centred text; a
// selected cell gets a focus frame.
class CentredCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using Background = std::function<QColor(const QModelIndex&)>;
    explicit CentredCellDelegate(Background background, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    Background m_background;
};

// DrawTripCell: the trip grids. The colours are read at every paint, so a change of the
// window's colours shows at the next repaint.
class TripCellDelegate : public CentredCellDelegate
{
    Q_OBJECT
public:
    TripCellDelegate(const uint32_t* rowColour, const uint32_t* runColour,
                     const uint32_t* stopColour, QObject* parent = nullptr);
};

// DrawPlainCell: the fault grids, every data row in RowColour.
class PlainCellDelegate : public CentredCellDelegate
{
    Q_OBJECT
public:
    explicit PlainCellDelegate(const uint32_t* rowColour, QObject* parent = nullptr);
};
