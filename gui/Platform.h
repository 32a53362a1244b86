// What differs between the platforms, kept in one place: the viewer the system associates
// with PDF documents and the program filter of the viewer choice, the serial port list, the
// file dialogs' every-file mask; and the help viewer built
// on them, which opens the manual beside the program in an external viewer.
#pragma once

#include "link/StatusTexts.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace Platform
{
// The viewer registered for PDF documents: on Windows the local server of the class of
// ".pdf"; elsewhere xdg-open stands for the association. Empty when there is none.
QString associatedPdfViewer();
// The file filter of the viewer choice (its third entry lists the programs).
QString helpViewerFilter();
// The serial ports as "name=device" lines: on Windows the values of the registry's
// SERIALCOMM key; elsewhere the ports the system reports.
QStringList serialPortLines();
// A file dialog's mask as the system needs it: where file names need no dot, every file is
// "*", since "*.*" would hide the names without one.
QString fileMask(const QString& mask);
} // namespace Platform

// The manual "help_lvu.pdf" in the program's folder, shown by the viewer named in PATH_HELP,
// else by the associated one, else by one the user chooses. Messages and the choice's title
// come from the status texts given.
class HelpViewer
{
public:
    HelpViewer(QWidget* parent, const QString& programFolder, const StatusTextTable& texts);

    void open();                          // the manual command
    void show(const QString& viewerPath); // starts the viewer on the document
    void choose();                        // asks for the viewer and stores it
    QString documentPath() const;         // the manual beside the program

private:
    void start(const QString& program, const QStringList& switches);

    QWidget* m_parent;
    QString m_folder;
    const StatusTextTable& m_texts;
};
