/*
 * Supplies the real dialogs behind the replaceable Prompts functions. Each static member starts
 * bound to a local function that opens the matching Qt dialog, and restoreDefaults binds all six
 * back after a test has swapped them. The two file questions turn the 1-based filter index into
 * the filter text that Qt's file dialogs take as the selected filter.
 */
#include "formkit/Prompts.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace
{
// Picks the 1-based entry of a ";;"-separated filter: "A (*.csv);;B (*.exe)" with index 2 gives "B
// (*.exe)". Index 0, a negative index or one past the last entry gives an empty text.
QString filterAt(const QString& filter, int index)
{
    const QStringList entries = filter.split(QStringLiteral(";;"));
    return (index >= 1 && index <= entries.size()) ? entries.at(index - 1) : QString();
}

QString realOpenFile(QWidget* parent, const QString& title, const QString& dir,
                     const QString& filter, int filterIndex)
{
    QString selected = filterAt(filter, filterIndex);
    return QFileDialog::getOpenFileName(parent, title, dir, filter, &selected);
}

QString realSaveFile(QWidget* parent, const QString& title, const QString& dir,
                     const QString& filter, int filterIndex)
{
    QString selected = filterAt(filter, filterIndex);
    // No question when an existing file is chosen: the caller replaces it.
    return QFileDialog::getSaveFileName(parent, title, dir, filter, &selected,
                                        QFileDialog::DontConfirmOverwrite);
}

void realError(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

// Every button gets AcceptRole, so the answer comes from the button's position in made, not from
// its role or from exec's result.
int realChoose(QWidget* parent, const QString& caption, const QString& text,
               const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> made;
    for (const QString& b : buttons)
        made << box.addButton(b, QMessageBox::AcceptRole);
    // With no button texts, no default is set, and any close gives -1.
    if (!made.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(made.first()));
    box.exec();
    // indexOf gives -1 when clickedButton is null or is not one of the added buttons.
    return int(made.indexOf(box.clickedButton()));
}

bool realPickColour(QWidget* parent, QColor& colour)
{
    // QColorDialog returns an invalid colour on cancel, and colour is then left as it was.
    const QColor c = QColorDialog::getColor(colour, parent);
    if (!c.isValid())
        return false;
    colour = c;
    return true;
}
bool realPrint(QWidget* parent, QPrinter& printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
} // namespace

Prompts::FileQuestion Prompts::openFile = realOpenFile;
Prompts::FileQuestion Prompts::saveFile = realSaveFile;
std::function<void(QWidget*, const QString&, const QString&)> Prompts::error = realError;
std::function<bool(QWidget*, QColor&)> Prompts::pickColour = realPickColour;
std::function<int(QWidget*, const QString&, const QString&, const QStringList&)> Prompts::choose =
    realChoose;
std::function<bool(QWidget*, QPrinter&)> Prompts::print = realPrint;

// Must bind the same functions as the initializers above, so that a test's replacements cannot
// outlive it.
void Prompts::restoreDefaults()
{
    openFile = realOpenFile;
    saveFile = realSaveFile;
    error = realError;
    pickColour = realPickColour;
    choose = realChoose;
    print = realPrint;
}
