// The monitoring dialog: the polling interval and the switch of monitoring.
#pragma once

#include <QDialog>

class TMonitorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TMonitorDlg(QWidget* parent = nullptr);
    ~TMonitorDlg() override;

public slots:
    void OKBtnClick();
    void CancelBtnClick();
};
