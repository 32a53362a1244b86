#include "formkit/HelpViewer.h"

#include "files/Settings.h"
#include "formkit/Platform.h"
#include "formkit/Prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace
{
const QString HelpDocument = QStringLiteral("help_lvu.pdf");

// The viewer choice opens on the program entry of Platform::helpViewerFilter().
constexpr int HelpViewerFilterIndex = 3;

// A path cannot end in a blank: the stored path is used without its trailing blanks.
QString withoutTrailingBlanks(QString path)
{
    while (path.endsWith(QLatin1Char(' ')))
        path.chop(1);
    return path;
}
} // namespace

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
    if (!QFileInfo(withoutTrailingBlanks(viewer)).isFile()) {
        const QString associated = Platform::associatedPdfViewer();
        if (!associated.isEmpty()) {
            // The association's command is used unchanged: its program, then its own
            // switches, then the document.
            QStringList parts = QProcess::splitCommand(associated);
            if (parts.isEmpty())
                parts << associated;
            const QString program = parts.takeFirst();
            start(program, parts);
            return;
        }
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
    return QDir::toNativeSeparators(QDir(m_folder).filePath(HelpDocument));
}

void HelpViewer::start(const QString& program, const QStringList& switches)
{
    const QString document = documentPath();
    if (!QFileInfo::exists(document)) {
        Prompts::error(m_parent, m_texts[ErrorText],
                       m_texts[NoHelpFileText] + QStringLiteral("  ") + document);
        return;
    }
    // Program and document travel as separate arguments; no shell sees them.
    if (program.isEmpty() || !QProcess::startDetached(program, switches + QStringList{document}))
        Prompts::error(m_parent, m_texts[ErrorText], m_texts[HelpViewerPathText]);
}

void HelpViewer::choose()
{
    const QString file = Prompts::openFile(m_parent, m_texts[HelpViewerPathText], QString(),
                                           Platform::helpViewerFilter(), HelpViewerFilterIndex);
    if (file.isEmpty())
        return;
    Settings s;
    s.setValue(Stored::PathHelp.name, QDir::toNativeSeparators(file));
}
