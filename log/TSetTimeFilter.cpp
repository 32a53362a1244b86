/*
 * Builds a fixed dialog with an "all" check box and from/to time and date pickers, whose values
 * are mirrored into the shared TimeFilter on every change. The constructor creates all controls
 * first and connects them only afterwards. It ends with AllBoxClick so that the pickers' enabled
 * state and the filter match the controls, and each program-driven show repeats that. OK copies
 * the controls once more, refills either the fault or the trip table through Reccord, and closes.
 */
#include "log/TSetTimeFilter.h"

#include "formkit/FormKit.h"
#include "log/Reccord.h"
#include "log/TimeFilter.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeEdit>

using namespace Qt::StringLiterals;

namespace
{

// The dialog's texts: the same in both interface languages. "C" is the Latin capital C.
struct FilterTexts {
    // One object serves both interface languages.
    QString caption = u"Фильтр срабатываний"_s;
    QString all = u"    Выводить всё"_s;
    QString from = u"C"_s;
    QString to = u"по"_s;
    QString ok = u"OK"_s;
    QString cancel = u"Cancel"_s;
};
const FilterTexts Texts;

const QTime InitialFromTime(10, 0, 0);
const QDate InitialFromDate(2014, 4, 18);

QString shortDateFormat()
{
    // The system's short date as digits with a four-digit year (18.04.2014); where the
    // system spells the month out, the Russian short date.
    QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    // A spelled-out month or weekday gives the fixed dd.MM.yyyy. Otherwise a two-digit year is
    // widened: "dd.MM.yy" becomes "dd.MM.yyyy", and "d/M/yy" becomes "d/M/yyyy".
    if (format.contains(u"MMM"_s) || format.contains(u"ddd"_s))
        return u"dd.MM.yyyy"_s;
    if (!format.contains(u"yyyy"_s))
        format.replace(u"yy"_s, u"yyyy"_s);
    return format;
}

} // namespace

// Both references are kept, so the filter and the Reccord must outlive the dialog.
TSetTimeFilter::TSetTimeFilter(TimeFilter& filter, Reccord& tables, QWidget* parent)
    : QDialog(parent), m_filter(filter), m_tables(tables)
{
    setObjectName(u"SetTimeFilter"_s);
    setFont(msSansSerif(11));
    setWindowTitle(Texts.caption);
    // Dialog border without system menu or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(313, 214);

    const QFont font = timesFont(16, false);

    AllBox = new QCheckBox(Texts.all, this);
    AllBox->setObjectName(u"AllBox"_s);
    AllBox->setGeometry(95, 24, 137, 17);
    AllBox->setFont(font);
    AllBox->setChecked(true);

    Label1 = new QLabel(Texts.from, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setFont(font);
    Label1->move(48, 51);
    Label1->adjustSize();

    Label2 = new QLabel(Texts.to, this);
    Label2->setObjectName(u"Label2"_s);
    Label2->setFont(font);
    Label2->move(243, 51);
    Label2->adjustSize();

    // The to-pickers start at the moment the dialog is built, and the from-pickers at the fixed
    // initial moment.
    const QDateTime now = QDateTime::currentDateTime();
    const QString dateFormat = shortDateFormat();
    auto makeTime = [this](const char* name, int left, int top, QTime value) {
        auto* e = new QTimeEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, top, 97, 21);
        e->setDisplayFormat(u"HH:mm:ss"_s);
        e->setTime(value);
        return e;
    };
    auto makeDate = [this, &dateFormat](const char* name, int left, int top, QDate value) {
        auto* e = new QDateEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, top, 97, 21);
        e->setDisplayFormat(dateFormat);
        e->setCalendarPopup(true);
        e->setDate(value);
        return e;
    };
    // No signal is connected yet, so setting these values calls nothing. copyToFilter reads all
    // five controls and would reach ones not yet created.
    DateTimePicker3 = makeTime("DateTimePicker3", 16, 80, InitialFromTime);
    DateTimePicker4 = makeDate("DateTimePicker4", 16, 120, InitialFromDate);
    DateTimePicker2 = makeTime("DateTimePicker2", 208, 80, now.time());
    DateTimePicker1 = makeDate("DateTimePicker1", 208, 120, now.date());

    OKBtn = new QPushButton(Texts.ok, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(47, 172, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TSetTimeFilter::OKBtnClick);

    CancelBtn = new QPushButton(Texts.cancel, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(183, 168, 75, 25);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject); // Esc as well

    // Every change of a control is a change of the filter.
    connect(AllBox, &QCheckBox::toggled, this, &TSetTimeFilter::AllBoxClick);
    // Connected only after every control exists, for the reason above.
    for (QTimeEdit* e : {DateTimePicker3, DateTimePicker2})
        connect(e, &QTimeEdit::timeChanged, this, &TSetTimeFilter::copyToFilter);
    for (QDateEdit* e : {DateTimePicker4, DateTimePicker1})
        connect(e, &QDateEdit::dateChanged, this, &TSetTimeFilter::copyToFilter);

    AllBoxClick(); // enabled states, and the filter equal to the controls from the start
}

TSetTimeFilter::~TSetTimeFilter() = default;

// Copies all five values each time, not only the one that changed.
void TSetTimeFilter::copyToFilter()
{
    TimeFilter& f = m_filter;
    f.all = AllBox->isChecked();
    f.fromTime = DateTimePicker3->time();
    f.fromDate = DateTimePicker4->date();
    f.toTime = DateTimePicker2->time();
    f.toDate = DateTimePicker1->date();
}

void TSetTimeFilter::AllBoxClick()
{
    // The pickers are enabled only while All is unchecked. Their values are still copied, but
    // Accepts ignores them while all is set.
    const bool pickers = !AllBox->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(DateTimePicker3), static_cast<QWidget*>(DateTimePicker4),
          static_cast<QWidget*>(DateTimePicker2), static_cast<QWidget*>(DateTimePicker1)})
        w->setEnabled(pickers);
    copyToFilter();
}

void TSetTimeFilter::FormShow()
{
    // Overwrites the filter from the controls, so any change made to the filter elsewhere since
    // the last show is replaced.
    AllBoxClick();
}

void TSetTimeFilter::showEvent(QShowEvent* e)
{
    // Placement and re-sync happen only for program-driven shows.
    if (!e->spontaneous()) {
        placeDialog(this, DialogPlace::OnParent);
        FormShow();
    }
    QDialog::showEvent(e);
}

void TSetTimeFilter::OKBtnClick()
{
    copyToFilter();
    // Target 1 refills the faults and any other value the trips. Either refill returns without
    // touching the grids when its record count is zero or less.
    if (Target == 1)
        m_tables.RefillFaults();
    else
        m_tables.RefillTrips();
    // Called after the refill, so the dialog closes only once the table is rebuilt.
    accept();
}
