// Texts of the unit and of table files are Windows-1251 bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

QString fromUnit(const char* bytes, qsizetype size);
inline QString fromUnit(const QByteArray& bytes)
{
    return fromUnit(bytes.constData(), bytes.size());
}
// Characters without a Windows-1251 byte become '?'.
QByteArray toUnit(const QString& text);
// The same, appended to out (no allocation per text when out has room).
void appendToUnit(QByteArray& out, QStringView text);
