#include "log/TColorGridDlg.h"

TColorGridDlg::TColorGridDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ColorGridDlg"));
}

TColorGridDlg::~TColorGridDlg() = default;
