// Private parts of the main window shared by its files: the design constants, the fonts,
// hints, the widget state behind TMainForm and the clock text.
#pragma once

#include "app/TMainForm.h"

#include <QAction>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class ArchiveRecorder;
class CentredCellDelegate;
class QLabel;
class QTableView;
class QTime;
class QTranslator;
class THistoryForm;

namespace MainFormDesign
{

constexpr int MinimumTwoTableWidth = 1025;
constexpr int GridRows = 35;
constexpr int HiddenColumn = 3;
constexpr int Panel0Width = 150;
constexpr int Panel2Width = 100;
// Design places of the tab-page count labels, the gap kept at a label's right, and the
// smallest font a count label shrinks to.
constexpr int EventLabel1Left = 89;
constexpr int ErrorLabel1Left = 82;
constexpr int GridGap = 3;
constexpr int MinimumLabelPixels = 10;
constexpr int LabelSlack = 2; // pixels beyond the text's bounds (bold glyphs overhang)
const QString ClockBlanks = QStringLiteral("   ");

QFont labelFont();
void setHint(QWidget* w, const QString& hint);
void setHint(QAction* a, const QString& hint);
// The clock panel's text: three blanks and the time in the locale's long format.
QString clockText(const QTime& time);
} // namespace MainFormDesign

struct TMainForm::Private {
    bool resizeAttached = false;
    bool startupSizePending = false;
    QSize startupSize;
    bool shown = false;
    QWidget* tableArea = nullptr;
    QWidget* aligned = nullptr; // the container that fills the table area
    QLabel* panels[3] = {nullptr, nullptr, nullptr};
    QString panelTexts[3]; // whole texts; a panel shows as much as fits
    int panel1Width = 500;
    int panel2Width = MainFormDesign::Panel2Width;
    QHash<QString, QAction*> items;
    QSet<const QObject*> gridViewports;
    QTranslator* toolkitTexts = nullptr; // the toolkit's Russian texts while installed
    CentredCellDelegate* tripDelegate = nullptr;
    CentredCellDelegate* plainDelegate = nullptr;
    QSet<QTableView*> scrollDue;              // grids whose current row changed while out of sight
    std::unique_ptr<ArchiveRecorder> archive; // nullptr: the archive is switched off
    QString panel1;                           // panel 1 without the archive's note
    QPointer<THistoryForm> history;           // the event history window, once opened
};
