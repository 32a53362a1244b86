// The manual beside the program, opened in an external viewer (on the platform lookups of
// formkit/Platform).
#pragma once

#include "link/StatusTexts.h"

#include <QString>
#include <QStringList>

class QWidget;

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
