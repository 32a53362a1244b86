// The modal questions the program asks: file dialogs, message boxes, the colour picker.
// Each is a replaceable function so that tests can answer them without a user.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;
class QWidget;

struct Prompts {
    // Returns the chosen file, or an empty text when the user cancels. filterIndex counts
    // from 1, as the filter entries of the program's file dialogs are numbered.
    using FileQuestion =
        std::function<QString(QWidget* parent, const QString& title, const QString& directory,
                              const QString& filter, int filterIndex)>;
    static FileQuestion openFile;
    static FileQuestion saveFile;
    // A message box with the stop icon and an OK button.
    static std::function<void(QWidget* parent, const QString& caption, const QString& text)> error;
    // The system colour picker; false when cancelled.
    static std::function<bool(QWidget* parent, QColor& colour)> pickColour;
    // A question with the question icon and buttons with the given texts (the first is the
    // default): the index of the button chosen, -1 when the box was closed without one.
    static std::function<int(QWidget* parent, const QString& caption, const QString& text,
                             const QStringList& buttons)>
        choose;

    // The system's print dialog for a printer; false when cancelled.
    static std::function<bool(QWidget* parent, QPrinter& printer)> print;

    // Back to the real dialogs.
    static void restoreDefaults();
};
