/*
 * Implements the platform functions and the help viewer that builds on them. open reads the stored
 * viewer path from Settings. If that path names no existing file, open starts the system's PDF
 * association. If there is no association, it asks the user through Prompts::openFile, stores the
 * answer, and then shows whatever path is stored. Every launch goes through start, which first
 * checks that the manual exists and reports failures through Prompts::error with status texts 19
 * to 21.
 */
#include "gui/Platform.h"

#include "files/Settings.h"
#include "gui/Prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardPaths>

namespace
{
// documentPath looks this name up in the program folder.
const QString HelpDocument = QStringLiteral("help_lvu.pdf");

// The file dialog of the help viewer choice: programs named *.exe (Windows), or any file
// (programs without an extension, all but Windows); it opens on the program entry.
const QString HelpViewerFilter =
    QStringLiteral("Event Files (*.csv);;Fault Files (*.csv);;App Files (*.exe);;All Files (*)");
const QString HelpViewerFilterAnyProgram =
    QStringLiteral("Event Files (*.csv);;Fault Files (*.csv);;App Files (*);;All Files (*)");
// 1-based, so both filters open on their "App Files" entry.
constexpr int HelpViewerFilterIndex = 3;

// A path cannot end in a blank: the stored path is used without its trailing blanks.
QString withoutTrailingBlanks(QString path)
{
    // Only spaces are removed: "viewer.exe  " becomes "viewer.exe", while tabs are kept.
    while (path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    return path;
}
} // namespace

QString Platform::associatedPdfViewer()
{
#ifdef Q_OS_WIN
    const QString root = QStringLiteral("HKEY_CLASSES_ROOT\\");
    // A key counts as present when it has any value or any subkey; QSettings over a missing
    // registry key reports neither.
    auto opens = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return !k.childKeys().isEmpty() || !k.childGroups().isEmpty();
    };
    // On native registry settings, "Default" reads the key's unnamed default value.
    auto defaultValue = [&](const QString& key) {
        QSettings k(root + key, QSettings::NativeFormat);
        return k.value(QStringLiteral("Default")).toString();
    };
    if (!opens(QStringLiteral(".pdf")))
        return {};
    // The chain is: the default of ".pdf" gives a class name, the class's CLSID key gives an id,
    // and that id's LocalServer32 default is the command line.
    const QString className = defaultValue(QStringLiteral(".pdf"));
    const QString id = defaultValue(className + QStringLiteral("\\CLSID"));
    const QString wow =
        QStringLiteral("Wow6432Node\\CLSID\\") + id + QStringLiteral("\\LocalServer32");
    // The 32-bit registration view is tried first, then the native one; an empty id is looked up
    // in neither.
    if (!id.isEmpty() && opens(wow))
        return defaultValue(wow);
    const QString native = QStringLiteral("CLSID\\") + id + QStringLiteral("\\LocalServer32");
    if (!id.isEmpty() && opens(native))
        return defaultValue(native);
    return {};
#else
    // Gives xdg-open's full path, or an empty text when it is not on PATH.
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

HelpViewer::HelpViewer(QWidget* parent, const QString& programFolder, const StatusTextTable& texts)
    : m_parent(parent), m_folder(programFolder), m_texts(texts)
{
}

void HelpViewer::open()
{
    QString viewer;
    {
        Settings s;
        viewer = s.value(Stored::PathHelp.name);
    }
    // The stored path counts only when, without its trailing blanks, it names an existing regular
    // file.
    if (!QFileInfo(withoutTrailingBlanks(viewer)).isFile()) {
        const QString associated = Platform::associatedPdfViewer();
        if (!associated.isEmpty()) {
            // The association's command is used unchanged: its program, then its own
            // switches, then the document.
            QStringList parts = QProcess::splitCommand(associated);
            // splitCommand gives nothing for a blank command, and the whole text is then tried as
            // the program.
            if (parts.isEmpty())
                parts << associated;
            const QString program = parts.takeFirst();
            start(program, parts);
            return;
        }
        // If the user cancels, the value read back is the old one, and show is still called with
        // it.
        choose();
        Settings s;
        viewer = s.value(Stored::PathHelp.name);
    }
    show(viewer);
}

void HelpViewer::show(const QString& viewerPath)
{
    start(withoutTrailingBlanks(viewerPath), {});
}

QString HelpViewer::documentPath() const
{
    // With folder "C:/prog" on Windows this gives "C:\prog\help_lvu.pdf".
    return QDir::toNativeSeparators(QDir(m_folder).filePath(HelpDocument));
}

void HelpViewer::start(const QString& program, const QStringList& switches)
{
    const QString document = documentPath();
    // Text 19 is the caption; text 20 is followed by two spaces and the path that was looked for.
    if (!QFileInfo::exists(document)) {
        Prompts::error(m_parent, m_texts[19], m_texts[20] + QStringLiteral("  ") + document);
        return;
    }
    // Program and document travel as separate arguments; no shell sees them.
    if (program.isEmpty() || !QProcess::startDetached(program, switches + QStringList{document}))
        Prompts::error(m_parent, m_texts[19], m_texts[21]);
}

void HelpViewer::choose()
{
    // The title is status text 21, the same text start shows when a launch fails; the directory is
    // left empty.
    const QString file = Prompts::openFile(m_parent, m_texts[21], QString(),
                                           Platform::helpViewerFilter(), HelpViewerFilterIndex);
    if (file.isEmpty())
        return;
    Settings s;
    // Stored with native separators, in the same entry that open reads.
    s.setValue(Stored::PathHelp.name, QDir::toNativeSeparators(file));
}

QStringList Platform::serialPortLines()
{
    QStringList lines;
#ifdef Q_OS_WIN
    // Opened for reading only; a missing key leaves the list empty.
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM"),
                  QSettings::NativeFormat);
    // Each line is the value's name, "=", then its data; values with empty data are left out.
    for (const QString& name : key.childKeys()) {
        const QString data = key.value(name).toString();
        if (!data.isEmpty())
            lines << name + QLatin1Char('=') + data;
    }
#else
    // Elsewhere each line is the system location, "=", then the port name, for example
    // "/dev/ttyS0=ttyS0"; ports with no name are skipped.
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
    // Only the exact mask "*.*" is replaced; on Windows every mask is returned unchanged.
    if (mask == QLatin1String("*.*"))
        return QStringLiteral("*");
#endif
    return mask;
}
