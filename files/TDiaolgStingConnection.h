// The connection dialog: the serial-line settings written to tavin.xml.
#pragma once

#include "files/ConfigFile.h"

#include <QDialog>
#include <QStringList>
#include <cstdint>

class TDiaolgStingConnection : public QDialog {
    Q_OBJECT
public:
    explicit TDiaolgStingConnection(QWidget* parent = nullptr);
    ~TDiaolgStingConnection() override;

    uint8_t SettingsKnown = 0;
    ::LinkSettings LinkSettings;
    QStringList SerialPorts;
};
