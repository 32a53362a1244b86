/*
 * Holds the lookups that differ by system, each branch chosen at compile time by Q_OS_WIN. These
 * cover the PDF viewer command (registry association on Windows, xdg-open elsewhere) and the
 * viewer choice's file filter. They also list the serial ports as "name=value" lines and map the
 * "*.*" mask.
 */
#include "formkit/Platform.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardPaths>

namespace
{
// The file dialog of the help viewer choice: programs named *.exe (Windows), or any file
// (programs without an extension, all but Windows); it opens on the program entry.
const QString HelpViewerFilter =
    QStringLiteral("Event Files (*.csv);;Fault Files (*.csv);;App Files (*.exe);;All Files (*)");
// Outside Windows, programs carry no extension, so the App Files entry matches any file; the entry
// order stays the same, keeping the same filter index.
const QString HelpViewerFilterAnyProgram =
    QStringLiteral("Event Files (*.csv);;Fault Files (*.csv);;App Files (*);;All Files (*)");
} // namespace

QString Platform::associatedPdfViewer()
{
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("HKEY_CLASSES_ROOT\\");
    // A registry key counts as present when it has at least one value or subkey.
    auto opens = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return !k.childKeys().isEmpty() || !k.childGroups().isEmpty();
    };
    auto defaultValue = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return k.value(QStringLiteral("Default")).toString();
    };
    if (!opens(QStringLiteral(".pdf")))
        return {};
    // The chain runs .pdf to its class name, then to that class's CLSID, then to its LocalServer32
    // command, with the 32-bit view under Wow6432Node tried before the native one. An empty CLSID
    // skips both lookups.
    const QString className = defaultValue(QStringLiteral(".pdf"));
    const QString id = defaultValue(className + QStringLiteral("\\CLSID"));
    const QString wow =
        QStringLiteral("Wow6432Node\\CLSID\\") + id + QStringLiteral("\\LocalServer32");
    if (!id.isEmpty() && opens(wow))
        return defaultValue(wow);
    const QString native = QStringLiteral("CLSID\\") + id + QStringLiteral("\\LocalServer32");
    if (!id.isEmpty() && opens(native))
        return defaultValue(native);
    return {};
#else
    // This returns the full path of xdg-open, or an empty string when it is not on the search
    // path, which makes the caller fall back to asking the user.
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
}

QString Platform::helpViewerFilter()
{
#ifdef Q_OS_WIN
    return HelpViewerFilter;
#else
    return HelpViewerFilterAnyProgram;
#endif
}

QStringList Platform::serialPortLines()
{
    QStringList lines;
#ifdef Q_OS_WIN
    // Opened for reading only; a missing key leaves the list empty.
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM"),
                  QSettings::NativeFormat);
    for (const QString& name : key.childKeys()) {
        const QString data = key.value(name).toString();
        if (!data.isEmpty())
            lines << name + QLatin1Char('=') + data;
    }
#else
    // Each line is the device's system location, "=", then its port name; ports with an empty name
    // are left out.
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        if (!port.portName().isEmpty())
            lines << port.systemLocation() + QLatin1Char('=') + port.portName();
    }
#endif
    return lines;
}

QString Platform::fileMask(const QString& mask)
{
#ifndef Q_OS_WIN
    // Outside Windows, a "*.*" glob matches only names containing a dot, so it is widened to "*"
    // to match every file.
    if (mask == QLatin1String("*.*"))
        return QStringLiteral("*");
#endif
    return mask;
}
