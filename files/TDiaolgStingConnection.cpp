#include "files/TDiaolgStingConnection.h"

TDiaolgStingConnection::TDiaolgStingConnection(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DiaolgStingConnection"));
}

TDiaolgStingConnection::~TDiaolgStingConnection() = default;
