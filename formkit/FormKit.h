// What the forms share: the design's fonts, Windows colour values and where a dialog opens.
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QTableView;
class QWidget;

// The fonts of the design: Times New Roman and Arial, or the first installed font with the same
// metrics (so that texts fit the designed column widths), else any serif or sans-serif font.
QFont timesFont(int pixelSize, bool bold);
QFont arialFont(int pixelSize);
// The forms' font: MS Sans Serif 8 pt (11 pixels), or the nearest installed sans serif.
QFont msSansSerif(int pixelSize);

// A Windows colour value 0x00BBGGRR as a colour, and back.
QColor colourFromWindows(uint32_t value);
uint32_t colourToWindows(const QColor& colour);

// Where a dialog opens, called as it is shown. OnParent: centred on the window it belongs to,
// as the toolkit places a dialog with a parent by itself; a dialog without one is centred on
// its screen. OnScreen: centred on its screen whatever its parent.
enum class DialogPlace { OnParent, OnScreen };
void placeDialog(QWidget* dialog, DialogPlace place);

// A log table drawn as the main window's grids: the grid font, rows of a fixed height without
// a row header, fixed centred column headers, one cell selected at a time, nothing edited,
// wrapped or elided, a white background. The caller sets the column widths.
constexpr int LogGridRowHeight = 30;
QFont logGridFont();
QTableView* logGrid(QWidget* parent, const char* name, QAbstractItemModel* model,
                    QAbstractItemDelegate* delegate);
