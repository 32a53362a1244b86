#include "files/TSaveDlg.h"

TSaveDlg::TSaveDlg(QWidget* parent) : QDialog(parent) { setObjectName(QStringLiteral("SaveDlg")); }

TSaveDlg::~TSaveDlg() = default;
