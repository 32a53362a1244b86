// The monitoring dialog: the polling interval in seconds and the switch of monitoring. Its
// choice is applied 30 ms after it has closed (RunTimerTimer), by the polling cycle of the core
// it is given.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;
class QSpinBox;
class LvuCore;

class TMonitorDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TMonitorDlg(LvuCore* core, QWidget* parent = nullptr);
    ~TMonitorDlg() override;

    // Components (objectName the same).
    QLabel* Label1 = nullptr;
    QSpinBox* pinEditTime = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QTimer RunTimer; // 30 ms, single shot, off at start

public slots:
    void FormCreate();
    void FormShow();
    void OKBtnClick();
    void RunTimerTimer();
    void CancelBtnClick();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override; // Esc clicks CancelBtn

private:
    LvuCore* core() const { return m_core; }

    LvuCore* m_core = nullptr;
};
