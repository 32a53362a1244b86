// What differs between the platforms, kept in one place: the viewer the system associates
// with PDF documents and the program filter of the viewer choice, the serial port list, the
// file dialogs' every-file mask.
#pragma once

#include <QString>
#include <QStringList>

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
