// The colour dialog: the background colours of trip rows of a run and of a stop.
#pragma once

#include <QDialog>

class TColorGridDlg : public QDialog {
    Q_OBJECT
public:
    explicit TColorGridDlg(QWidget* parent = nullptr);
    ~TColorGridDlg() override;
};
