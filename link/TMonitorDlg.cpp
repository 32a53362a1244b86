#include "link/TMonitorDlg.h"

TMonitorDlg::TMonitorDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MonitorDlg"));
}

TMonitorDlg::~TMonitorDlg() = default;

void TMonitorDlg::OKBtnClick() { accept(); }

void TMonitorDlg::CancelBtnClick() { reject(); }
