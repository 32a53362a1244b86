/*
 * Lets the user set the polling interval (1 to 1000 seconds) and switch monitoring of the core on
 * or off. The constructor lays out fixed widgets and then runs FormCreate, which brings the core's
 * stored interval into the spin box's range and writes it back in milliseconds. On each show that
 * the program asks for, the dialog is placed over its parent and FormShow sets the texts of the
 * core's language and a caption and button text that depend on whether polling is on. OK starts
 * the 30 ms single-shot RunTimer and then accepts. When RunTimer fires, the spin value goes to the
 * core's Poller through applyChoice. Cancel, or a plain Esc, calls Poller.cancel and rejects.
 */
#include "link/TMonitorDlg.h"

#include "formkit/FormKit.h"
#include "link/LvuCore.h"
#include "link/Monitor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace
{

// One language's texts. FormShow picks a set and uses both OK texts, depending on the core's
// PollingOn.
struct MonitorTexts {
    QString label1;
    QString label2;
    QString captionOn;
    QString captionOff;
    QString okOn;  // monitoring on: the button switches it off
    QString okOff; // monitoring off: the button switches it on
    QString cancel;
};

// 0 Russian, 1 English. "cекунд" begins with the Latin c.
const std::array<MonitorTexts, 2> Texts = {{
    {u"Опрос через каждые "_s, u"c\u0435кунд"_s, u"Опрос включен"_s, u"Опрос выключен"_s,
     u"ВЫКЛЮЧИТЬ"_s, u"ВКЛЮЧИТЬ"_s, u"Отмена"_s},
    {u"Read every "_s, u"seconds"_s, u"Monitoring on"_s, u"Monitoring off"_s, u" OFF "_s,
     u"  ON  "_s, u"Cancel"_s},
}};

// Shown only until FormShow runs, which replaces the window title with the on or off caption. The
// tooltip keeps this text.
const QString DesignCaption = u"Параметры опроса"_s;

constexpr int MinSeconds = 1;
constexpr int MaxSeconds = 1000;

} // namespace

TMonitorDlg::TMonitorDlg(LvuCore* core, QWidget* parent) : QDialog(parent), m_core(core)
{
    setObjectName(u"MonitorDlg"_s);
    setFont(msSansSerif(11));
    setWindowTitle(DesignCaption);
    setToolTip(DesignCaption);
    setFixedSize(313, 189);

    const QFont labelFont = timesFont(16, false);

    Label1 = new QLabel(Texts[0].label1, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setFont(labelFont);
    Label1->move(6, 69);
    Label1->adjustSize();

    pinEditTime = new QSpinBox(this);
    pinEditTime->setObjectName(u"pinEditTime"_s);
    pinEditTime->setGeometry(159, 69, 41, 22);
    pinEditTime->setRange(MinSeconds, MaxSeconds);
    pinEditTime->setValue(1);
    pinEditTime->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

    Label2 = new QLabel(Texts[0].label2, this);
    Label2->setObjectName(u"Label2"_s);
    Label2->setFont(labelFont);
    Label2->move(219, 70);
    Label2->adjustSize();
    // The box shows its largest value whole: wider than designed where the style needs it,
    // with the unit label moved along.
    const int boxWidth = qMax(pinEditTime->width(), pinEditTime->sizeHint().width());
    // The box only ever grows, and Label2 only moves right, 8 px past the box's right edge. If the
    // style's box fits the designed 41 px, the design stays as it is.
    pinEditTime->resize(boxWidth, pinEditTime->height());
    Label2->move(qMax(Label2->x(), pinEditTime->geometry().right() + 8), Label2->y());

    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(39, 140, 90, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TMonitorDlg::OKBtnClick);

    CancelBtn = new QPushButton(Texts[0].cancel, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(185, 139, 88, 25);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &TMonitorDlg::CancelBtnClick);

    RunTimer.setObjectName(u"RunTimer"_s);
    RunTimer.setInterval(30);
    RunTimer.setSingleShot(true);
    connect(&RunTimer, &QTimer::timeout, this, &TMonitorDlg::RunTimerTimer);

    // Runs once here, with the core given to the constructor. A null core leaves the spin box at 1
    // and changes nothing in the core.
    FormCreate();
}

TMonitorDlg::~TMonitorDlg() = default;

void TMonitorDlg::FormCreate()
{
    LvuCore* c = core();
    if (!c)
        return;
    // The spin edit holds 1 to 1000 only: a stored interval outside is brought into range.
    pinEditTime->setValue(std::clamp(c->PollSeconds, MinSeconds, MaxSeconds));
    // Derived from the clamped value, not the stored one. A stored 0 shows 1 and gives 1000 ms,
    // and a stored 5000 shows 1000 and gives 1,000,000 ms. PollSeconds itself is left as it was.
    c->PollIntervalMs = pinEditTime->value() * 1000;
}

void TMonitorDlg::FormShow()
{
    // If the dialog is shown again before an earlier OK's timer has fired, that choice is dropped
    // and never applied.
    RunTimer.stop();
    LvuCore* c = core();
    const bool english = c && c->LanguageFlag != 0;
    // Only the value 1 counts as on; any other value shows the off caption and the ON button.
    const bool on = c && c->PollingOn == 1;
    const MonitorTexts& t = Texts[english ? 1 : 0];
    Label1->setText(t.label1);
    Label1->adjustSize();
    Label2->setText(t.label2);
    Label2->adjustSize();
    setWindowTitle(on ? t.captionOn : t.captionOff);
    OKBtn->setText(on ? t.okOn : t.okOff);
    CancelBtn->setText(t.cancel);
}

void TMonitorDlg::showEvent(QShowEvent* e)
{
    // Shows that the window system sends on its own, such as a restore, neither move the dialog
    // nor reset its texts.
    if (!e->spontaneous()) {
        placeDialog(this, DialogPlace::OnParent);
        FormShow();
    }
    QDialog::showEvent(e);
}

void TMonitorDlg::keyPressEvent(QKeyEvent* e)
{
    // Only a bare Esc goes through Cancel and so reaches Poller.cancel. An Esc with modifiers is
    // left to QDialog, which rejects without telling the Poller.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CancelBtn->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMonitorDlg::OKBtnClick()
{
    // The choice takes effect after the dialog has gone.
    RunTimer.start();
    // The timer belongs to the dialog, so the dialog must still exist 30 ms after it closes. If it
    // is deleted sooner, the choice is never applied.
    accept();
}

void TMonitorDlg::RunTimerTimer()
{
    RunTimer.stop();
    if (LvuCore* c = core())
        c->Poller.applyChoice(pinEditTime->value());
    update();
}

void TMonitorDlg::CancelBtnClick()
{
    if (LvuCore* c = core())
        c->Poller.cancel();
    reject();
}
