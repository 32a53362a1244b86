// The table file dialog: save the selected table to a file, or open a file into it.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class TSaveDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSaveDlg(QWidget* parent = nullptr);
    ~TSaveDlg() override;

    uint8_t DialogMode = 0;
    QString TripFileName;
    QString FaultFileName;
};
