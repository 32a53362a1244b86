// The connection dialog: serial port, speed, parity, stop bits, the unit's Modbus address and
// the FTDI driver. It reads tavin.xml once when created; on confirmation it writes the file
// anew and has the core it is given issue the connect command, with which the link takes the
// settings up.
#pragma once

#include "files/ConfigFile.h"

#include <QDialog>
#include <QStringList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class LvuCore;

class TDiaolgStingConnection : public QDialog
{
    Q_OBJECT
public:
    explicit TDiaolgStingConnection(LvuCore* core, QWidget* parent = nullptr);
    ~TDiaolgStingConnection() override;

    // 1 when tavin.xml was read at creation or the user has confirmed the dialog.
    uint8_t SettingsKnown = 0;
    ::LinkSettings LinkSettings;
    // One line per serial port the system lists ("name=port"), read at creation.
    QStringList SerialPorts;
    // The message of a tavin.xml that could not be read at creation ("" when none). It is
    // shown through Prompts::error once, when the dialog is created.
    QString ConfigError;

    // Components (objectName the same).
    QFrame* Bevel1 = nullptr;
    QComboBox* ComPortChoise = nullptr;
    QComboBox* SpedBox = nullptr;
    QCheckBox* PariteBox = nullptr;
    QCheckBox* AddBox = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* StopBits1 = nullptr; // RadioGroup1 item 0 ("1")
    QRadioButton* StopBits2 = nullptr; // RadioGroup1 item 1 ("2")
    QLabel* Label1 = nullptr;
    QSpinBox* CSpinAdr = nullptr;
    QCheckBox* CheckBoxFTDI = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The file the dialog reads and writes: the one the connect command reads.
    static QString configPath();
    // The system's serial ports as "name=port" lines, followed by the built-in DEMO unit.
    static QStringList listSerialPorts();

public slots:
    void FormCreate();
    void FormShow();
    void OKBtnClick();
    void PariteBoxClick();
    void AddBoxClick();
    void CheckBoxFTDIClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int language() const;

    LvuCore* m_core = nullptr;
};
