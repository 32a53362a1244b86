/*
 * Builds a fixed-size dialog around a three-row preview grid. Row 0 repeats the trip grids'
 * header, and rows 1 and 2 show a sample date and time with the RUN and STOP marks, each painted
 * in the colour being edited. The two caller-owned colours are copied into working values on
 * creation (in language 0 only) and again on each program-driven show. A double click opens the
 * colour picker for the row last selected. OK writes the working colours back through the pointers
 * and into the settings, and every close emits gridsRepaintDue.
 */
#include "log/TColorGridDlg.h"

#include "files/Settings.h"
#include "formkit/FormKit.h"
#include "formkit/Prompts.h"
#include "log/Reccord.h"
#include "log/TripCellDelegate.h"
#include "unit/RecordText.h"

#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <array>

using namespace Qt::StringLiterals;

namespace
{

// One set of texts per language, picked with language() as the index each time the dialog is
// filled.
struct ColourTexts {
    QString run;
    QString stop;
    QString ok;
    QString cancel;
    QString caption;
};

// 0 Russian, 1 English. "Аpply" begins with the Cyrillic capital А.
const std::array<ColourTexts, 2> Texts = {{
    {u"ПУСК."_s, u"СТОП."_s, u"Применить"_s, u"Отмена"_s,
     u"Выбор цвета фона таблицы срабатываний"_s},
    {u"RUN."_s, u"STOP."_s, u"\u0410pply"_s, u"Cancel"_s, u"Set color trips"_s},
}};

// A fixed sample moment shown in both preview rows, so the two rows differ only in mark and
// colour.
const QString SampleDate = u"01.05.2014"_s;
const QString SampleTime = u"12:14:15"_s;
const QString DesignHint = u"Выбор цвета срабатываний"_s;
const QString DesignOk = u"OK"_s;

// Widths are in pixels. Column 3 is hidden, so the current cell that makeColumn3Current puts there
// is never drawn.
constexpr int GridColumns = 4;
constexpr int GridRows = 3;
constexpr std::array<int, GridColumns> ColumnWidths = {83, 85, 314, 79};

} // namespace

// The language flag is held by reference and read at each use. Either colour pointer may be null.
// The caption and Cancel text start in language 0 and are replaced at each show.
TColorGridDlg::TColorGridDlg(const int8_t& languageFlag, uint32_t* runColour, uint32_t* stopColour,
                             QWidget* parent)
    : QDialog(parent), m_languageFlag(languageFlag), m_runColour(runColour),
      m_stopColour(stopColour)
{
    setObjectName(u"ColorGridDlg"_s);
    setFont(msSansSerif(11));
    setWindowTitle(Texts[0].caption);
    setToolTip(DesignHint);
    setFixedSize(572, 278);

    ColorGrid = new QTableWidget(GridRows, GridColumns, this);
    ColorGrid->setObjectName(u"ColorGrid"_s);
    ColorGrid->setGeometry(50, 49, 491, 112);
    ColorGrid->setToolTip(DesignHint);
    ColorGrid->setFont(timesFont(15, true));
    ColorGrid->horizontalHeader()->hide();
    ColorGrid->verticalHeader()->hide();
    ColorGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ColorGrid->verticalHeader()->setDefaultSectionSize(30);
    // Fixed section sizes with hidden headers keep the preview from being resized by the user.
    ColorGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < GridColumns; ++c)
        ColorGrid->setColumnWidth(c, ColumnWidths[size_t(c)]);
    ColorGrid->setColumnHidden(3, true); // width -1
    ColorGrid->setShowGrid(true);
    // Cells are read-only, so a double click only picks a colour.
    ColorGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ColorGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ColorGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    ColorGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ColorGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = ColorGrid->palette();
    pal.setColor(QPalette::Base, Qt::white);
    ColorGrid->setPalette(pal);
    // ColorGridDrawCell: row 1 on the working RUN colour, row 2 on the working STOP colour,
    // row 0 on the grid's header colour; the text centred.
    ColorGrid->setItemDelegate(new CentredCellDelegate(
        [this](const QModelIndex& index) {
            // The colours are read when a cell is painted, so a viewport update after a pick shows
            // the new colour without touching any item.
            if (index.row() == 1)
                return colourFromWindows(m_workingRun);
            if (index.row() == 2)
                return colourFromWindows(m_workingStop);
            return ColorGrid->palette().color(QPalette::Button);
        },
        this));
    // Every cell gets an item up front, so setCell always finds one to write into.
    for (int r = 0; r < GridRows; ++r)
        for (int c = 0; c < GridColumns; ++c) {
            auto* item = new QTableWidgetItem;
            // Row 0 is the fixed header row: it never becomes the current cell.
            item->setFlags(r == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            ColorGrid->setItem(r, c, item);
        }
    // currentCellChanged passes (row, column) while ColorGridSelectCell takes (column, row), so
    // the lambda swaps them.
    connect(ColorGrid, &QTableWidget::currentCellChanged, this,
            [this](int row, int column) { ColorGridSelectCell(column, row); });
    // A double click edits the colour of m_selectedRow, not necessarily the row under the mouse. A
    // click on row 0 leaves that value unchanged.
    connect(ColorGrid, &QTableWidget::cellDoubleClicked, this, &TColorGridDlg::ColorGridDblClick);

    OKBtn = new QPushButton(DesignOk, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(119, 212, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TColorGridDlg::OKBtnClick);

    CancelBtn = new QPushButton(Texts[0].cancel, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(311, 212, 75, 25);
    CancelBtn->setAutoDefault(false);
    // reject ends with finished, so Cancel and Esc also reach FormClose.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject); // Esc as well

    // finished fires for OK, Cancel and Esc alike, so the grids are asked to repaint after every
    // close.
    connect(this, &QDialog::finished, this, &TColorGridDlg::FormClose);

    // Called last because it writes cells and sets the current cell, which needs the grid and its
    // items to exist.
    FormCreate();
}

TColorGridDlg::~TColorGridDlg() = default;

// Takes (column, row), the reverse of QTableWidget's order. A cell without an item is skipped.
void TColorGridDlg::setCell(int column, int row, const QString& text)
{
    if (QTableWidgetItem* item = ColorGrid->item(row, column))
        item->setText(text);
}

void TColorGridDlg::setHeaderRow()
{
    // The header of the trip grids.
    const QStringList header = RecordText::tripHeader(language());
    // value(c) gives an empty string when the header list has fewer than four entries.
    for (int c = 0; c < GridColumns; ++c)
        setCell(c, 0, header.value(c));
}

int TColorGridDlg::language() const
{
    // Any non-zero flag counts as 1. For example, flags 2 and -1 both give 1, which keeps the
    // Texts index within 0..1.
    return m_languageFlag != 0 ? 1 : 0;
}

// A null pointer leaves the matching working colour as it was.
void TColorGridDlg::takeTripColours()
{
    if (m_runColour)
        m_workingRun = *m_runColour;
    if (m_stopColour)
        m_workingStop = *m_stopColour;
}

void TColorGridDlg::makeColumn3Current()
{
    // Any selected row other than 2 falls back to row 1.
    const int row = (m_selectedRow == 2) ? 2 : 1;
    ColorGrid->setCurrentCell(row, 3);
}

// Only language 0 fills the sample rows and takes the colours here. In language 1 they stay empty
// until FormShow.
void TColorGridDlg::FormCreate()
{
    ColorGrid->setColumnHidden(3, true);
    const ColourTexts& t = Texts[size_t(language())];
    setHeaderRow();
    if (language() == 0) {
        for (int r = 1; r <= 2; ++r) {
            setCell(0, r, SampleDate);
            setCell(1, r, SampleTime);
        }
        setCell(2, 1, t.run);
        setCell(2, 2, t.stop);
        makeColumn3Current();
        takeTripColours();
    }
}

// Refills every text from the current language, so a language change between openings shows at the
// next opening.
void TColorGridDlg::FormShow()
{
    const ColourTexts& t = Texts[size_t(language())];
    setHeaderRow();
    setCell(2, 1, t.run);
    setCell(2, 2, t.stop);
    OKBtn->setText(t.ok);
    CancelBtn->setText(t.cancel);
    setWindowTitle(t.caption);
    makeColumn3Current();
    for (int r = 1; r <= 2; ++r) {
        setCell(0, r, SampleDate);
        setCell(1, r, SampleTime);
    }
    // Earlier unconfirmed picks are lost.
    takeTripColours();
    ColorGrid->viewport()->update();
}

void TColorGridDlg::showEvent(QShowEvent* e)
{
    // Only program-driven shows re-place and refill the dialog. Spontaneous ones, coming from the
    // window system, do not.
    if (!e->spontaneous()) {
        placeDialog(this, DialogPlace::OnScreen);
        FormShow();
    }
    QDialog::showEvent(e);
}

void TColorGridDlg::ColorGridSelectCell(int /*column*/, int row)
{
    if (row == 1 || row == 2)
        m_selectedRow = row;
}

void TColorGridDlg::ColorGridDblClick()
{
    // Any selected row other than 2 edits the RUN colour.
    const bool run = m_selectedRow != 2;
    QColor colour = colourFromWindows(run ? m_workingRun : m_workingStop);
    // A cancelled picker leaves both working colours unchanged.
    if (!Prompts::pickColour(this, colour))
        return;
    (run ? m_workingRun : m_workingStop) = colourToWindows(colour);
    ColorGrid->viewport()->update();
}

void TColorGridDlg::OKBtnClick()
{
    if (m_runColour)
        *m_runColour = m_workingRun;
    if (m_stopColour)
        *m_stopColour = m_workingStop;
    Settings settings;
    // Stored as signed 32-bit decimal text.
    settings.setValue(Stored::ColorRun.name, QString::number(int32_t(m_workingRun)));
    settings.setValue(Stored::ColorStop.name, QString::number(int32_t(m_workingStop)));
    // accept also ends in finished, which leads to FormClose.
    accept();
}

void TColorGridDlg::FormClose()
{
    Q_EMIT gridsRepaintDue();
}
