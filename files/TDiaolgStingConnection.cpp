#include "files/TDiaolgStingConnection.h"

#include "formkit/Platform.h"

#include "formkit/FormKit.h"
#include "formkit/Prompts.h"
#include "link/LvuCore.h"
#include "taghub/LinkTransport.h"
#include "taghub/TagHub.h"
#include "unit/UnitText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <array>

using namespace Qt::StringLiterals;

namespace
{

struct ConnectionTexts {
    QString caption;
    QString label1;
    QString ftdi;
    QString cancel;
    QString ok;
    QString stopBits;
    QString parity;
    QString even;
    QString odd;
    QString errorCaption;
    QString writeFailed; // %1 path, %2 reason
};

// 0 Russian, 1 English. "Аpply" begins with the Cyrillic capital А; the doubled blanks are
// the system's.
const std::array<ConnectionTexts, 2> Texts = {{
    {u"Настройки подключения"_s, u"Адрес    Modbus"_s, u"Использовать FTDI  драйвер"_s, u"Отмена"_s,
     u"Применить"_s, u"Стоп бит"_s, u"Паритет"_s, u"Чет"_s, u"Нечет"_s, u"Ошибка"_s,
     u"Не удалось записать настройки подключения в файл \"%1\".\n%2"_s},
    {u"Connection settings"_s, u"Modbus  adaress"_s, u"Use FTDI  driver"_s, u"Cancel"_s,
     u"\u0410pply"_s, u"Stop bit"_s, u"Parity"_s, u"Even"_s, u"Odd"_s, u"Error"_s,
     u"Cannot write the connection settings to \"%1\".\n%2"_s},
}};

const QString DesignHint = u"Подключение"_s;
const QString DesignCancel = u"Cancel"_s;
const QStringList Speeds = {u"2400"_s,  u"4800"_s,  u"9600"_s,  u"19200"_s,
                            u"38400"_s, u"57600"_s, u"115200"_s};
constexpr int DefaultSpeedIndex = 3; // "19200"
const QString DemoPort = u"DEMO=DEMO"_s;

// A port name tavin.xml cannot hold whole (0 Russian, 1 English).
const std::array<QString, 2> UnusablePortTexts = {
    u"Имя порта \"%1\" не может быть использовано"_s,
    u"The port name \"%1\" cannot be used"_s,
};

// A port the system's list may not hold: HOST:PORT (Modbus TCP) or an absolute device path.
bool isKeptPortName(const QString& name)
{
    if (name.startsWith(u'/'))
        return true;
    const qsizetype colon = name.lastIndexOf(u':');
    bool number = false;
    const uint tcpPort = colon > 0 ? name.mid(colon + 1).toUInt(&number, 10) : 0;
    return number && tcpPort > 0 && tcpPort <= 65535;
}

// A text of the dialog as the 8-bit text of tavin.xml, cut to the field's capacity.
QByteArray fieldText(const QString& text, int capacity)
{
    return toUnit(text.left(capacity)); // Windows-1251: one byte per character
}

} // namespace

TDiaolgStingConnection::TDiaolgStingConnection(LvuCore* core, QWidget* parent)
    : QDialog(parent), m_core(core)
{
    setObjectName(u"DiaolgStingConnection"_s);
    setFont(msSansSerif(11));
    setWindowTitle(Texts[0].caption);
    setToolTip(DesignHint);
    setFixedSize(264, 231);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 16, 260, 170);
    Bevel1->setToolTip(DesignHint);

    ComPortChoise = new QComboBox(this);
    ComPortChoise->setObjectName(u"ComPortChoise"_s);
    ComPortChoise->setEditable(false);
    ComPortChoise->setFont(msSansSerif(13));
    ComPortChoise->setGeometry(27, 24, 86, 21);
    for (int i = 1; i <= 9; ++i)
        ComPortChoise->addItem(u"COM"_s + QString::number(i));

    SpedBox = new QComboBox(this);
    SpedBox->setObjectName(u"SpedBox"_s);
    SpedBox->setEditable(true);
    SpedBox->setInsertPolicy(QComboBox::NoInsert);
    SpedBox->setGeometry(153, 28, 84, 21);
    SpedBox->addItems(Speeds);
    SpedBox->setCurrentIndex(DefaultSpeedIndex);

    PariteBox = new QCheckBox(Texts[0].parity, this);
    PariteBox->setObjectName(u"PariteBox"_s);
    PariteBox->setGeometry(35, 71, 67, 17);

    AddBox = new QCheckBox(Texts[0].odd, this);
    AddBox->setObjectName(u"AddBox"_s);
    AddBox->setGeometry(35, 93, 59, 17);
    AddBox->setEnabled(false);

    RadioGroup1 = new QGroupBox(Texts[0].stopBits, this);
    RadioGroup1->setObjectName(u"RadioGroup1"_s);
    RadioGroup1->setGeometry(151, 67, 82, 41);
    auto* stopLayout = new QGridLayout(RadioGroup1);
    stopLayout->setContentsMargins(6, 0, 2, 0);
    stopLayout->setHorizontalSpacing(2);
    StopBits1 = new QRadioButton(u"1"_s, RadioGroup1);
    StopBits1->setObjectName(u"RadioGroup1Item0"_s);
    StopBits2 = new QRadioButton(u"2"_s, RadioGroup1);
    StopBits2->setObjectName(u"RadioGroup1Item1"_s);
    stopLayout->addWidget(StopBits1, 0, 0);
    stopLayout->addWidget(StopBits2, 0, 1);
    StopBits2->setChecked(true);

    Label1 = new QLabel(Texts[0].label1, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setFont(msSansSerif(13));
    Label1->move(40, 131);
    Label1->adjustSize();

    CSpinAdr = new QSpinBox(this);
    CSpinAdr->setObjectName(u"CSpinAdr"_s);
    CSpinAdr->setGeometry(168, 128, 43, 22);
    CSpinAdr->setRange(1, 247);
    CSpinAdr->setValue(1);

    CheckBoxFTDI = new QCheckBox(Texts[0].ftdi, this);
    CheckBoxFTDI->setObjectName(u"CheckBoxFTDI"_s);
    CheckBoxFTDI->setFont(msSansSerif(13));
    CheckBoxFTDI->setGeometry(30, 160, 211, 17);

    OKBtn = new QPushButton(Texts[0].ok, this);
    OKBtn->setObjectName(u"OKBtn"_s);
    OKBtn->setGeometry(30, 195, 80, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDiaolgStingConnection::OKBtnClick);

    CancelBtn = new QPushButton(DesignCancel, this);
    CancelBtn->setObjectName(u"CancelBtn"_s);
    CancelBtn->setGeometry(159, 195, 71, 25);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject); // Esc as well

    connect(PariteBox, &QCheckBox::toggled, this, &TDiaolgStingConnection::PariteBoxClick);
    connect(AddBox, &QCheckBox::toggled, this, &TDiaolgStingConnection::AddBoxClick);
    connect(CheckBoxFTDI, &QCheckBox::toggled, this, &TDiaolgStingConnection::CheckBoxFTDIClick);

    FormCreate();
}

TDiaolgStingConnection::~TDiaolgStingConnection() = default;

int TDiaolgStingConnection::language() const
{
    return (m_core && m_core->LanguageFlag != 0) ? 1 : 0;
}

QString TDiaolgStingConnection::configPath()
{
    const QString path = TagHub::instance().configPath();
    return path.isEmpty() ? defaultConfigPath() : path;
}

QStringList TDiaolgStingConnection::listSerialPorts()
{
    QStringList lines = Platform::serialPortLines();
    lines << DemoPort;
    return lines;
}

void TDiaolgStingConnection::FormCreate()
{
    SerialPorts = listSerialPorts();
    ConfigError.clear();
    const int result = ReadConfigFile(LinkSettings, configPath(), &ConfigError);
    if (result == 1) {
        LinkSettings = ::LinkSettings::defaults();
        AddBox->setChecked(false);
        PariteBox->setChecked(false);
        PariteBox->setEnabled(true);
        SettingsKnown = 0;
    } else if (result == 2) {
        // Start-up goes on; the settings count as not read, the defaults are not applied.
        SettingsKnown = 0;
        Prompts::error(this, Texts[size_t(language())].errorCaption, ConfigError);
    } else {
        SettingsKnown = 1;
    }
}

void TDiaolgStingConnection::FormShow()
{
    // 1. Ports: the text after the last "=" of each line; the stored one, else the first. A
    // stored HOST:PORT or device path the system does not list (a gateway, a link under
    // /dev/serial/by-id/) is kept as an item of its own, so confirming does not replace it.
    ComPortChoise->clear();
    const QString port = fromUnit(LinkSettings.PortName);
    int selected = -1;
    for (const QString& line : std::as_const(SerialPorts)) {
        const QString item = line.mid(line.lastIndexOf(u'=') + 1);
        ComPortChoise->addItem(item);
        if (selected < 0 && item == port)
            selected = ComPortChoise->count() - 1;
    }
    if (selected < 0 && isKeptPortName(port)) {
        ComPortChoise->addItem(port);
        selected = ComPortChoise->count() - 1;
    }
    ComPortChoise->setCurrentIndex(selected >= 0 ? selected : (ComPortChoise->count() ? 0 : -1));

    // 2. Speed: "19200" unless the stored speed is one of the items.
    SpedBox->setCurrentIndex(DefaultSpeedIndex);
    const int speed = SpedBox->findText(QString::fromLatin1(LinkSettings.Baud), Qt::MatchExactly);
    if (speed >= 0)
        SpedBox->setCurrentIndex(speed);
    SpedBox->setEditText(SpedBox->currentText());

    // 3. Parity.
    if (LinkSettings.Parity == "o") {
        AddBox->setChecked(false);
        PariteBox->setChecked(true);
    } else if (LinkSettings.Parity == "e") {
        AddBox->setChecked(true);
        PariteBox->setChecked(true);
    } else {
        AddBox->setChecked(false);
        PariteBox->setChecked(false);
    }

    // 4. - 6.
    (LinkSettings.StopBits == "1" ? StopBits1 : StopBits2)->setChecked(true);
    bool numeric = false;
    const int address = LinkSettings.ModbusAddress.trimmed().toInt(&numeric);
    CSpinAdr->setValue(numeric ? address : CSpinAdr->minimum());
    CheckBoxFTDI->setChecked(LinkSettings.UseFtdi == 1);

    // 7. Enabled states and the odd/even caption.
    PariteBoxClick();
    CheckBoxFTDIClick();
    AddBoxClick();

    // 8. Texts of the language.
    const ConnectionTexts& t = Texts[size_t(language())];
    setWindowTitle(t.caption);
    Label1->setText(t.label1);
    Label1->adjustSize();
    CheckBoxFTDI->setText(t.ftdi);
    CancelBtn->setText(t.cancel);
    OKBtn->setText(t.ok);
    RadioGroup1->setTitle(t.stopBits);
    PariteBox->setText(t.parity);
}

void TDiaolgStingConnection::showEvent(QShowEvent* e)
{
    if (!e->spontaneous()) {
        placeDialog(this, DialogPlace::OnParent);
        FormShow();
    }
    QDialog::showEvent(e);
}

void TDiaolgStingConnection::PariteBoxClick()
{
    AddBox->setEnabled(PariteBox->isChecked() && !CheckBoxFTDI->isChecked());
}

void TDiaolgStingConnection::AddBoxClick()
{
    const ConnectionTexts& t = Texts[size_t(language())];
    AddBox->setText(AddBox->isChecked() ? t.even : t.odd);
}

void TDiaolgStingConnection::CheckBoxFTDIClick()
{
    const bool on = !CheckBoxFTDI->isChecked();
    ComPortChoise->setEnabled(on);
    SpedBox->setEnabled(on);
    PariteBox->setEnabled(on);
    AddBox->setEnabled(on && PariteBox->isChecked());
    RadioGroup1->setEnabled(on);
    CSpinAdr->setEnabled(on);
}

void TDiaolgStingConnection::OKBtnClick()
{
    // A name that tavin.xml cannot hold whole is refused, never cut or changed.
    if (!usablePortName(ComPortChoise->currentText())) {
        const size_t l = size_t(language());
        Prompts::error(this, Texts[l].errorCaption,
                       UnusablePortTexts[l].arg(ComPortChoise->currentText()));
        return;
    }
    const ::LinkSettings stored = LinkSettings;
    LinkSettings.PortName =
        fieldText(ComPortChoise->currentText(), ::LinkSettings::PortNameCapacity);
    // The speed as typed or chosen, cut to the field's capacity.
    LinkSettings.Baud = fieldText(SpedBox->currentText(), ::LinkSettings::BaudCapacity);
    if (!PariteBox->isChecked())
        LinkSettings.Parity = "N";
    else
        LinkSettings.Parity = AddBox->isChecked() ? "e" : "o";
    LinkSettings.StopBits = StopBits1->isChecked() ? "1" : "2";
    LinkSettings.UseFtdi = CheckBoxFTDI->isChecked() ? 1 : 0;
    LinkSettings.ModbusAddress = QByteArray::number(CSpinAdr->value());

    // A file that cannot be written is reported and changes nothing: the settings stay those
    // of the file (which is left as it was), no connect follows, and the dialog stays open
    // with the user's choices, to try again or cancel.
    QString reason;
    if (WriteConfigFile(LinkSettings, configPath(), &reason) != 0) {
        LinkSettings = stored;
        const ConnectionTexts& t = Texts[size_t(language())];
        Prompts::error(this, t.errorCaption,
                       t.writeFailed.arg(QDir::toNativeSeparators(configPath()), reason));
        return;
    }
    SettingsKnown = 1;

    // The connect command follows 20 ms after the dialog's work. The core issues it at once
    // when no command is outstanding, else right after the outstanding one (a poll's answer
    // is never taken for the connect's). The download button is enabled in the same turn,
    // before the connect's notice can be handled: the notice (which reports the connection
    // and enables or disables the button) keeps the last word.
    if (m_core) {
        QTimer::singleShot(20, m_core, [core = m_core] {
            core->connectRequested();
            if (core->view)
                core->view->setDownloadEnabled(true);
        });
    }
    accept();
}
