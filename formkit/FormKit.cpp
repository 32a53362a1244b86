/*
 * Builds the design's fonts from ordered family lists, converts colours between QColor and Windows
 * 0x00BBGGRR values, centres dialogs on their screen, and creates the log grids. The grid builder
 * uses logGridFont for both its cells and its column header, and uses LogGridRowHeight for both
 * the row height and the header height. A header therefore looks like one more row of the same
 * size.
 */
#include "formkit/FormKit.h"

#include <QHeaderView>
#include <QPalette>
#include <QScreen>
#include <QStringList>
#include <QTableView>
#include <QWidget>

QFont timesFont(int pixelSize, bool bold)
{
    QFont f;
    // The families are tried in this order and the first installed one is used; the style hint
    // lets the toolkit pick any serif font when none of them is present.
    f.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                   QStringLiteral("Nimbus Roman"), QStringLiteral("Tinos"),
                   QStringLiteral("Times")});
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QFont arialFont(int pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Nimbus Sans"), QStringLiteral("Arimo"),
                   QStringLiteral("Helvetica")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelSize);
    return f;
}

QFont msSansSerif(int pixelSize)
{
    QFont f = arialFont(pixelSize);
    // The two MS Sans Serif names are put in front of the Arial list, so a system without them
    // goes on down Arial's own fallback chain.
    f.setFamilies(
        QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")} +
        f.families());
    return f;
}

QColor colourFromWindows(uint32_t value)
{
    // The low byte is red, the next is green, the third is blue, and the top byte is ignored:
    // 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

uint32_t colourToWindows(const QColor& colour)
{
    // This is the inverse of colourFromWindows; alpha is dropped and the top byte is always zero.
    return uint32_t(colour.red()) | (uint32_t(colour.green()) << 8) |
           (uint32_t(colour.blue()) << 16);
}

void placeDialog(QWidget* dialog, DialogPlace place)
{
    if (place == DialogPlace::OnParent && dialog->parentWidget())
        return; // the toolkit centres it on its parent's window
    // The dialog is moved so that its middle sits at the middle of the available area: a 400x300
    // dialog on an area centred at (960,540) goes to (760,390). Without a screen, it is not moved.
    if (const QScreen* s = dialog->screen())
        dialog->move(s->availableGeometry().center() -
                     QPoint(dialog->width() / 2, dialog->height() / 2));
}

QFont logGridFont()
{
    return timesFont(15, true);
}

QTableView* logGrid(QWidget* parent, const char* name, QAbstractItemModel* model,
                    QAbstractItemDelegate* delegate)
{
    auto* g = new QTableView(parent);
    g->setObjectName(QLatin1String(name));
    g->setModel(model);
    g->setItemDelegate(delegate);
    g->setFont(logGridFont());
    g->verticalHeader()->hide();
    g->verticalHeader()->setMinimumSectionSize(1);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->verticalHeader()->setDefaultSectionSize(LogGridRowHeight);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header has the same fixed height as a data row.
    g->horizontalHeader()->setFixedHeight(LogGridRowHeight);
    g->horizontalHeader()->setFont(logGridFont());
    g->horizontalHeader()->setHighlightSections(false);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->horizontalHeader()->setStretchLastSection(false);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    g->setTextElideMode(Qt::ElideNone);
    g->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    g->setShowGrid(true);
    // Base is the background of the cells, so the grid stays white whatever the style's palette
    // is.
    QPalette pal = g->palette();
    pal.setColor(QPalette::Base, Qt::white);
    g->setPalette(pal);
    return g;
}
