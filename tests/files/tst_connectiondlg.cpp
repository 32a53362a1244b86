// The connection dialog: how it shows the settings of tavin.xml, what it writes back on
// confirmation, its click rules and texts, and what Cancel and a broken file leave behind.
#include "app/TMainForm.h"
#include "app/Windows.h"
#include "common/FileLimit.h"
#include "files/TDiaolgStingConnection.h"
#include "formkit/Prompts.h"
#include "taghub/TagHub.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace
{

// Builds the port line in the writer's own layout, two blanks before stop included, so expected
// files compare byte for byte.
QByteArray portLine(const QByteArray& name, const QByteArray& baud, const QByteArray& parity,
                    const QByteArray& stop)
{
    return "<port name=\"" + name + "\" baud=\"" + baud + "\" parity=\"" + parity + "\"  stop=\"" +
           stop + "\" </port>";
}
QByteArray modbusLine(const QByteArray& address)
{
    // Three blanks after modbus and one before the quote, as the writer puts them.
    return "<modbus   adres= \"" + address + "\" </modbus>";
}
QByteArray ftdiLine(const QByteArray& use)
{
    return "<ftdi_device use=\"" + use + "\" </ftdi_device>";
}

QByteArray configText(const QByteArray& port, const QByteArray& modbus, const QByteArray& ftdi)
{
    // The declaration and three lines, each ending in CR LF, as the dialog writes the whole file.
    return "<?xml version=\"1.0\" encoding=\"cp1251\"?>\r\n" + port + "\r\n" + modbus + "\r\n" +
           ftdi + "\r\n";
}

// Port list entries are "system name=shown name"; the combo shows the part after '=', here COM1
// and COM3.
const QStringList ComOneThree{u"\\Device\\Serial0=COM1"_s, u"\\Device\\Serial1=COM3"_s};

} // namespace

class TestConnectionDlg : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the current run's tavin.xml, set by start().
    QString m_config;
    // Texts collected by the replaced Prompts::error, cleared before each test.
    QStringList m_errors;
    // Counts starts so that each run gets its own folder (run1, run2, …) and never sees a file an
    // earlier test wrote.
    int m_run = 0;

    // A fresh start: tavin.xml holding `file` (none when null), the windows created, the
    // dialog shown with the given port list and language.
    void start(const QByteArray& file, const QStringList& ports, int language = 0)
    {
        // A fresh folder per run, so with a null file there is really no tavin.xml.
        m_config = m_dir.filePath(u"run%1/tavin.xml"_s.arg(++m_run));
        QVERIFY(QDir().mkpath(QFileInfo(m_config).path()));
        // Set before createWindows: unreadableKindsReported shows that the file is read while the
        // windows are created.
        TagHub::instance().setConfigPath(m_config);
        if (!file.isNull()) {
            QFile f(m_config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        // The windows are made anew each time; cleanup() destroys them after every test.
        createWindows();
        QVERIFY(DiaolgStingConnection);
        // Language and port list are set before FormShow, which uses both to fill the controls and
        // set their texts.
        MainForm->Core.LanguageFlag = int8_t(language);
        DiaolgStingConnection->SerialPorts = ports;
        DiaolgStingConnection->FormShow();
    }
    QByteArray configBytes() const
    {
        QFile f(m_config);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The controls that a ticked FTDI box disables together; the odd/even box among them also
    // follows parity.
    static QList<QWidget*> sixControls(const TDiaolgStingConnection& d)
    {
        return {d.ComPortChoise, d.SpedBox, d.PariteBox, d.AddBox, d.RadioGroup1, d.CSpinAdr};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Messages are recorded instead of shown, so no modal box stops the test, and each test
        // can count and read them.
        Prompts::error = [this](QWidget*, const QString&, const QString& text) {
            m_errors << text;
        };
    }
    void init() { m_errors.clear(); }
    void cleanup() { destroyWindows(); }

    void portListEndsWithDemoUnit()
    {
        const QStringList ports = TDiaolgStingConnection::listSerialPorts();
        // The last entry is the built-in unit, and every entry has a shown name after '='.
        QCOMPARE(ports.value(ports.size() - 1), u"DEMO=DEMO"_s);
        for (const QString& line : ports)
            QVERIFY2(line.contains(u'=') && !line.endsWith(u'='), qPrintable(line));
    }

    void showsStoredSettings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("language");
        // SettingsKnown: 1 once a file was read or written, 0 when there was none or it could not
        // be read.
        QTest::addColumn<int>("known");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("speed");
        QTest::addColumn<bool>("parity");
        QTest::addColumn<bool>("even");
        QTest::addColumn<QString>("oddEven");
        QTest::addColumn<bool>("stop1");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("ftdi");

        const QByteArray none;
        // With no file COM1 is chosen wherever it is in the list; the defaults are 19200, parity
        // off, stop 2, address 1 and FTDI ticked.
        QTest::newRow("no file, COM1 listed")
            << none << QStringList{u"\\Device\\Serial0=COM3"_s, u"\\Device\\Serial1=COM1"_s} << 0
            << 0 << u"COM1"_s << u"19200"_s << false << false << u"Нечет"_s << false << 1 << true;
        // Without COM1 the first listed port is taken; English shows "Odd".
        QTest::newRow("no file, first listed port")
            << none << QStringList{u"a=COM4"_s, u"b=COM3"_s} << 1 << 0 << u"COM4"_s << u"19200"_s
            << false << false << u"Odd"_s << false << 1 << true;
        // A stored plain name that is not listed gives way to COM1, while the other stored values
        // are shown.
        QTest::newRow("COM7 not listed, even, English")
            << configText(portLine("COM7", "9600", "e", "1"), modbusLine("17"), ftdiLine("0"))
            << ComOneThree << 1 << 1 << u"COM1"_s << u"9600"_s << true << true << u"Even"_s << true
            << 17 << false;
        // A stored speed not among the combo's entries is replaced by 19200.
        QTest::newRow("speed not listed, odd")
            << configText(portLine("COM3", "1200", "o", "2"), modbusLine("247"), ftdiLine("0"))
            << ComOneThree << 0 << 1 << u"COM3"_s << u"19200"_s << true << false << u"Нечет"_s
            << false << 247 << false;
        // No parity attribute means parity off; a stored FTDI value of 2 leaves the box unticked,
        // since only 1 ticks it.
        QTest::newRow("no parity attribute, FTDI 2")
            << configText("<port name=\"COM3\" baud=\"115200\" stop=\"1\" </port>", modbusLine("5"),
                          ftdiLine("2"))
            << ComOneThree << 0 << 1 << u"COM3"_s << u"115200"_s << false << false << u"Нечет"_s
            << true << 5 << false;
        QTest::newRow("FTDI on with even parity")
            << configText(portLine("COM3", "4800", "e", "2"), modbusLine("2"), ftdiLine("1"))
            << ComOneThree << 0 << 1 << u"COM3"_s << u"4800"_s << true << true << u"Чет"_s << false
            << 2 << true;
        // With no port listed, the combo is empty and shows no text.
        QTest::newRow("no serial port")
            << none << QStringList{} << 0 << 0 << QString() << u"19200"_s << false << false
            << u"Нечет"_s << false << 1 << true;
    }
    void showsStoredSettings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, ports);
        QFETCH(int, language);
        QFETCH(bool, parity);
        QFETCH(bool, ftdi);
        start(file, ports, language);
        const TDiaolgStingConnection& d = *DiaolgStingConnection;
        QFETCH(int, known);
        QCOMPARE(int(d.SettingsKnown), known);
        QCOMPARE(d.ComPortChoise->count(), ports.size());
        QFETCH(QString, port);
        QCOMPARE(d.ComPortChoise->currentText(), port);
        QFETCH(QString, speed);
        QCOMPARE(d.SpedBox->currentText(), speed);
        QCOMPARE(d.PariteBox->isChecked(), parity);
        QFETCH(bool, even);
        QCOMPARE(d.AddBox->isChecked(), even);
        QFETCH(QString, oddEven);
        QCOMPARE(d.AddBox->text(), oddEven);
        QFETCH(bool, stop1);
        QCOMPARE(d.StopBits1->isChecked(), stop1);
        // Exactly one of the two stop-bit buttons is checked.
        QCOMPARE(d.StopBits2->isChecked(), !d.StopBits1->isChecked());
        QFETCH(int, address);
        QCOMPARE(d.CSpinAdr->value(), address);
        QCOMPARE(d.CheckBoxFTDI->isChecked(), ftdi);
        // FTDI ticked disables the six controls; otherwise the odd/even box follows parity.
        for (QWidget* w : sixControls(d)) {
            // A control is enabled only with FTDI off, and the odd/even box only when parity is on
            // as well.
            const bool expected = !ftdi && (w != d.AddBox || parity);
            QVERIFY2(w->isEnabled() == expected, qPrintable(w->objectName()));
        }
        // Reading a good file, or finding none, shows no message.
        QCOMPARE(m_errors, QStringList());
    }

    void writesControls_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("speed"); // typed into the box
        QTest::addColumn<bool>("parity");
        QTest::addColumn<bool>("even");
        QTest::addColumn<bool>("stop1");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("ftdi");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("shownSpeed"); // at the next showing

        // A typed speed is written as typed, but 1200 is not among the combo's entries, so the
        // next showing falls back to 19200.
        QTest::newRow("typed speed 1200")
            << ComOneThree << u"1200"_s << false << false << false << 1 << false
            << configText(portLine("COM1", "1200", "N", "2"), modbusLine("1"), ftdiLine("0"))
            << u"19200"_s;
        QTest::newRow("parity even")
            << ComOneThree << u"38400"_s << true << true << false << 1 << false
            << configText(portLine("COM1", "38400", "e", "2"), modbusLine("1"), ftdiLine("0"))
            << u"38400"_s;
        QTest::newRow("parity odd, stop 1")
            << ComOneThree << u"9600"_s << true << false << true << 1 << false
            << configText(portLine("COM1", "9600", "o", "1"), modbusLine("1"), ftdiLine("0"))
            << u"9600"_s;
        // With parity off, "N" is written whatever the odd/even box holds.
        QTest::newRow("parity off, even ticked")
            << ComOneThree << u"19200"_s << false << true << false << 1 << false
            << configText(portLine("COM1", "19200", "N", "2"), modbusLine("1"), ftdiLine("0"))
            << u"19200"_s;
        // A ticked FTDI box still writes the values of the disabled controls.
        QTest::newRow("address 17, FTDI keeps the disabled values")
            << ComOneThree << u"57600"_s << true << false << false << 17 << true
            << configText(portLine("COM1", "57600", "o", "2"), modbusLine("17"), ftdiLine("1"))
            << u"57600"_s;
        // A speed of 40 characters is written cut to 29.
        QTest::newRow("speed cut to 29 characters")
            << ComOneThree << QString(40, u'9') << false << false << false << 1 << false
            << configText(portLine("COM1", QByteArray(29, '9'), "N", "2"), modbusLine("1"),
                          ftdiLine("0"))
            << u"19200"_s;
        // With no port the name is written empty.
        QTest::newRow("no serial port")
            << QStringList{} << u"19200"_s << false << false << false << 1 << false
            << configText(portLine("", "19200", "N", "2"), modbusLine("1"), ftdiLine("0"))
            << u"19200"_s;
    }
    void writesControls()
    {
        QFETCH(QStringList, ports);
        QFETCH(bool, parity);
        start(QByteArray(), ports);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        // No file was given, so nothing is known yet.
        QCOMPARE(int(d.SettingsKnown), 0);
        // As a user would: FTDI off first, then the settings, then FTDI as wanted.
        d.CheckBoxFTDI->setChecked(false);
        // Parity is switched on first so that the odd/even box is enabled while it is set; then
        // parity is set as the row wants.
        d.PariteBox->setChecked(true);
        QFETCH(bool, even);
        d.AddBox->setChecked(even);
        d.PariteBox->setChecked(parity);
        QFETCH(QString, speed);
        d.SpedBox->setEditText(speed);
        QFETCH(bool, stop1);
        (stop1 ? d.StopBits1 : d.StopBits2)->setChecked(true);
        QFETCH(int, address);
        d.CSpinAdr->setValue(address);
        QFETCH(bool, ftdi);
        d.CheckBoxFTDI->setChecked(ftdi);

        QSignalSpy accepted(&d, &QDialog::accepted);
        // OK writes the file, accepts the dialog and marks the settings known.
        d.OKBtn->click();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(int(d.SettingsKnown), 1);
        QFETCH(QByteArray, expected);
        QCOMPARE(configBytes(), expected);

        // A new showing fills the controls again from the settings just written.
        d.FormShow();
        QFETCH(QString, shownSpeed);
        QCOMPARE(d.SpedBox->currentText(), shownSpeed);
    }

    // A stored Modbus TCP address or device path that the system does not list stays the
    // selected port and is written back whole on confirmation; a plain name that is not
    // listed gives way to the first listed port.
    void keepsUnlistedGatewayOrPath_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("HOST:PORT") << QByteArray("192.168.0.20:502") << u"192.168.0.20:502"_s;
        QTest::newRow("[v6]:PORT") << QByteArray("[::1]:1502") << u"[::1]:1502"_s;
        const QByteArray byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0-"
                                "of-the-protection-cabinet-number-twelve";
        // 103 characters: longer than a plain name, yet within the capacity of the file.
        QTest::newRow("device path of 103 characters") << byId << QString::fromLatin1(byId);
        QTest::newRow("COM7 not listed") << QByteArray("COM7") << u"COM1"_s;
    }
    void keepsUnlistedGatewayOrPath()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        start(configText(portLine(stored, "9600", "N", "2"), modbusLine("3"), ftdiLine("0")),
              ComOneThree);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        QCOMPARE(d.ComPortChoise->currentText(), shown);
        d.OKBtn->click();
        // The kept or substituted name is written back as shown, with the other values unchanged.
        QCOMPARE(configBytes(), configText(portLine(shown.toLatin1(), "9600", "N", "2"),
                                           modbusLine("3"), ftdiLine("0")));
        QCOMPARE(m_errors, QStringList());
    }

    // A port name tavin.xml cannot hold whole is refused with a message naming it; the
    // file stays as it was and the dialog stays open.
    void refusesUnusablePortName_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("language");
        // A quote or a line end would break the line-based file.
        QTest::newRow("quote, Russian") << u"/dev/tty\"x"_s << 0;
        QTest::newRow("line end, English") << u"/dev/tty\nx"_s << 1;
        // Characters that Windows-1251, the file's declared encoding, cannot hold.
        QTest::newRow("not in Windows-1251") << u"/dev/串口0"_s << 1;
        // 4105 characters: beyond the 4095 a name can have in the file.
        QTest::newRow("longer than any path") << u"/dev/"_s + QString(4100, u'p') << 0;
    }
    void refusesUnusablePortName()
    {
        QFETCH(QString, port);
        QFETCH(int, language);
        const QByteArray stored =
            configText(portLine("COM3", "9600", "o", "1"), modbusLine("9"), ftdiLine("0"));
        // The tested name is the second entry, shown after "x=", and is selected by index.
        start(stored, QStringList{u"\\Device\\Serial0=COM3"_s, u"x="_s + port}, language);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        d.ComPortChoise->setCurrentIndex(1);
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.OKBtn->click();
        // The dialog is not accepted and the file keeps its stored bytes.
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(configBytes(), stored);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(port), qPrintable(m_errors.first().left(200)));
        // The message starts with the sentence of the chosen language and contains the whole name.
        QVERIFY(m_errors.first().startsWith(language ? u"The port name"_s : u"Имя порта"_s));
    }

    void clearingParityDisablesOddEven()
    {
        start(configText(portLine("COM3", "9600", "e", "2"), modbusLine("1"), ftdiLine("0")),
              ComOneThree);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        QVERIFY(d.AddBox->isEnabled());
        d.PariteBox->click();
        QVERIFY(!d.AddBox->isEnabled());
        // Disabling leaves the check mark, but the parity written is still "N".
        QVERIFY(d.AddBox->isChecked()); // the check mark stays
        d.OKBtn->click();
        // The settings in memory follow the confirmed controls.
        QCOMPARE(d.LinkSettings.Parity, QByteArray("N"));
        QVERIFY(configBytes().contains("parity=\"N\""));
    }

    void clickRules()
    {
        start(QByteArray(), ComOneThree, 1);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        // With no file FTDI starts ticked, so this click turns it off.
        d.CheckBoxFTDI->click(); // off: all but the odd/even box (parity is off)
        for (QWidget* w : sixControls(d))
            QCOMPARE(w->isEnabled(), w != d.AddBox);
        d.PariteBox->click();
        QVERIFY(d.AddBox->isEnabled());
        d.AddBox->click();
        // The box text follows its check state: Even when ticked, Odd when not.
        QCOMPARE(d.AddBox->text(), u"Even"_s);
        d.AddBox->click();
        QCOMPARE(d.AddBox->text(), u"Odd"_s);
        d.CheckBoxFTDI->click(); // on again: all six disabled
        for (QWidget* w : sixControls(d))
            QVERIFY(!w->isEnabled());
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("button") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelChangesNothing()
    {
        QFETCH(bool, byEscape);
        const QByteArray stored =
            configText(portLine("COM3", "9600", "o", "1"), modbusLine("9"), ftdiLine("0"));
        start(stored, ComOneThree);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        // Every control is changed before cancelling, so any leak of a change into the file or the
        // settings would show.
        d.ComPortChoise->setCurrentIndex(0);
        d.SpedBox->setEditText(u"2400"_s);
        d.PariteBox->setChecked(false);
        d.CSpinAdr->setValue(100);
        d.CheckBoxFTDI->setChecked(true);
        QSignalSpy rejected(&d, &QDialog::rejected);
        if (byEscape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.CancelBtn->click();
        QCOMPARE(rejected.count(), 1);
        // Cancel writes nothing and leaves the settings in memory as read.
        QCOMPARE(configBytes(), stored);
        QCOMPARE(d.LinkSettings.ModbusAddress, QByteArray("9"));
        // A new showing brings back the stored values, not the cancelled edits.
        d.FormShow();
        QCOMPARE(d.ComPortChoise->currentText(), u"COM3"_s);
        QCOMPARE(d.SpedBox->currentText(), u"9600"_s);
        QVERIFY(d.PariteBox->isChecked());
        QCOMPARE(d.CSpinAdr->value(), 9);
        QVERIFY(!d.CheckBoxFTDI->isChecked());
    }

    void texts_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("texts");
        // caption, Label1, CheckBoxFTDI, CancelBtn, OKBtn, RadioGroup1, PariteBox
        QTest::newRow("Russian") << 0
                                 << QStringList{u"Настройки подключения"_s,
                                                u"Адрес    Modbus"_s,
                                                u"Использовать FTDI  драйвер"_s,
                                                u"Отмена"_s,
                                                u"Применить"_s,
                                                u"Стоп бит"_s,
                                                u"Паритет"_s};
        // The English texts are compared character for character as the program holds them.
        QTest::newRow("English") << 1
                                 << QStringList{u"Connection settings"_s,
                                                u"Modbus  adaress"_s,
                                                u"Use FTDI  driver"_s,
                                                u"Cancel"_s,
                                                u"\u0410pply"_s,
                                                u"Stop bit"_s,
                                                u"Parity"_s};
    }
    void texts()
    {
        QFETCH(int, language);
        start(QByteArray(), ComOneThree, language);
        const TDiaolgStingConnection& d = *DiaolgStingConnection;
        const QStringList shown{d.windowTitle(),     d.Label1->text(), d.CheckBoxFTDI->text(),
                                d.CancelBtn->text(), d.OKBtn->text(),  d.RadioGroup1->title(),
                                d.PariteBox->text()};
        QFETCH(QStringList, texts);
        QCOMPARE(shown, texts);
        // The dialog has a fixed size of 264 by 231.
        QCOMPARE(d.size(), QSize(264, 231));
    }

    void brokenFileReportedOnce()
    {
        // The "use" value is not an integer: reading stops there.
        start(configText(portLine("COM5", "4800", "o", "1"), modbusLine("3"), ftdiLine("x")),
              ComOneThree);
        const TDiaolgStingConnection& d = *DiaolgStingConnection;
        // The broken file gives exactly one message, the same text that ConfigError keeps.
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(m_errors[0], d.ConfigError);
        QVERIFY(!d.ConfigError.isEmpty());
        // A read error leaves the settings unknown, as with no file.
        QCOMPARE(int(d.SettingsKnown), 0);
        // The defaults are not applied: what was read before the error stays.
        QCOMPARE(d.LinkSettings.PortName, QByteArray("COM5"));
        QCOMPARE(d.LinkSettings.ModbusAddress, QByteArray("3"));
        // Reading stopped at the bad value, which sets UseFtdi to 0.
        QCOMPARE(d.LinkSettings.UseFtdi, uint8_t(0));
    }

    // tavin.xml that cannot be written (a disk that fills up: a file size limit here): the
    // message names the file and the reason, the file and the settings stay as they were and
    // the dialog stays open (no connect); with room again the same OK writes it.
    void unwritableFileReported_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("ru") << 0 << u"Не удалось записать настройки подключения в файл"_s;
        QTest::newRow("en") << 1 << u"Cannot write the connection settings to"_s;
    }
    void unwritableFileReported()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        start(configText(portLine("COM3", "9600", "N", "1"), modbusLine("5"), ftdiLine("0")),
              ComOneThree, language);
        TDiaolgStingConnection& d = *DiaolgStingConnection;
        const QByteArray old = configBytes();
        d.CSpinAdr->setValue(17);
        QSignalSpy accepted(&d, &QDialog::accepted);
        {
            // The limit is in force only inside this block, so the second click below runs without
            // it.
            filelimit::Scoped limit(60);
            QVERIFY(limit.ok());
            d.OKBtn->click();
        }
        // The failed write gives one message, in the chosen language.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].startsWith(text), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(m_config)), qPrintable(m_errors[0]));
        QVERIFY2(m_errors[0].contains(filelimit::reason()), qPrintable(m_errors[0]));
        QCOMPARE(configBytes(), old);
        // Only tavin.xml is in the folder, hidden files included: the failed write leaves no other
        // file.
        QCOMPARE(QDir(QFileInfo(m_config).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"tavin.xml"_s});
        // The settings in memory keep the old address 5, not the 17 set in the control.
        QCOMPARE(d.LinkSettings.ModbusAddress, QByteArray("5"));
        QCOMPARE(accepted.count(), 0);

        // Without the limit the same click writes the file and accepts the dialog.
        d.OKBtn->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(configBytes().contains(modbusLine("17")));
    }

    // A tavin.xml that is no regular file (a FIFO nobody writes to, a device without end) is a
    // file that cannot be read: start-up goes on with one message naming it.
    void unreadableKindsReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << u"fifo"_s;
        QTest::newRow("/dev/zero") << u"zero"_s;
    }
    void unreadableKindsReported()
    {
        QFETCH(QString, kind);
        // Prepared like start(), but the FIFO or link must be in place of a regular file before
        // the windows are created, and the dialog is not shown.
        m_config = m_dir.filePath(u"run%1/tavin.xml"_s.arg(++m_run));
        QVERIFY(QDir().mkpath(QFileInfo(m_config).path()));
        if (kind == u"fifo"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(m_config).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/zero"_s, m_config));
        TagHub::instance().setConfigPath(m_config);
        // Reading a FIFO without a writer must not block here: creating the windows returns and
        // reports.
        createWindows();
        QVERIFY(DiaolgStingConnection);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(QDir::toNativeSeparators(m_config)), qPrintable(m_errors[0]));
        // An unreadable file leaves the settings unknown.
        QCOMPARE(int(DiaolgStingConnection->SettingsKnown), 0);
    }

    void confirmationConnects()
    {
        // Only the built-in unit is listed, so confirming connects to it without hardware.
        start(QByteArray(), QStringList{u"DEMO=DEMO"_s});
        // Disabled first, so that its turning on can only come from the connection.
        MainForm->ToolButton9->setEnabled(false);
        // The count of commands done before the click; the connection must raise it.
        const quint64 before = TagHub::instance().commandsDone();
        DiaolgStingConnection->OKBtn->click();
        QCOMPARE(int(DiaolgStingConnection->SettingsKnown), 1);
        QVERIFY(configBytes().contains("name=\"DEMO\""));
        // QTRY_VERIFY runs the event loop until the condition holds or its timeout passes, since
        // the connection completes asynchronously.
        QTRY_VERIFY(TagHub::instance().commandsDone() > before);
        // Connected to the built-in unit: the download button is on.
        QTRY_VERIFY(MainForm->ToolButton9->isEnabled());
    }
};

QTEST_MAIN(TestConnectionDlg)
#include "tst_connectiondlg.moc"
