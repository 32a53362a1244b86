// The texts of the main window: the language table set by the language switch (Russian and
// English), the two main menus (each in one language), the design texts the switch leaves
// alone, the captions the menu commands give the dialogs, and the About window.
#pragma once

#include <QString>
#include <QStringList>

// Texts set by the language switch.
struct MainLanguageTexts {
    QString LangButton;
    QString Caption;
    QString LangButtonHint;
    QString ToolButton9Hint;
    QString ToolButton1Hint;
    QString ToolButton2Hint;
    QString ToolBar1Hint;
    QString EventSheet;
    QString ErrorSheet;
    QString EventPanelGridHint;
    QString ErrorGridPanelHint;
    QString EventLabel1; // null: the switch leaves the label as it is
    // Pop-up menu items.
    QString N5, N2, N3, N7, SatingErr, N6, N4, N9;
    // Captions the file commands give the table file dialog.
    QString OpenTableCaption, SaveTableCaption, SaveTableAsCaption;
    // Closing the window while records wait for the archive: the question (%1 records, %2
    // seconds of waiting), its two buttons, and the notice while the window waits.
    QString ArchiveWaitQuestion, ArchiveWaitButton, ArchiveQuitButton, ArchiveWaiting;
};

extern const MainLanguageTexts MainTextsRu;
extern const MainLanguageTexts MainTextsEn;
// 0 Russian, anything else English.
const MainLanguageTexts& mainTextsFor(int languageFlag);

// One item of a main menu: caption and hint ("short|long"; empty = none).
struct MenuItemText {
    QString caption;
    QString hint;
};

// A main menu. Both menus have the same shape; the English one has no manual item.
struct MainMenuTexts {
    MenuItemText File, Download, Open, Save, SaveAs, Exit;
    MenuItemText View, OneGrid, TwoGrids;
    MenuItemText Settings, Connection, HelpReader, Filter, Monitoring, Colour;
    MenuItemText Help, About, Manual; // Manual: empty caption = no item
};

extern const MainMenuTexts MainMenu1Texts; // English
extern const MainMenuTexts MainMenu2Texts; // Russian

// Hints of the actions (taken by menu items that have none of their own).
namespace ActionHints
{
extern const QString FileNew1;
extern const QString FileOpen1;
extern const QString FileSave1;
extern const QString FileSaveAs1;
extern const QString FileExit1;
extern const QString HelpAbout1;
} // namespace ActionHints

// Design texts the language switch does not touch.
namespace DesignTexts
{
extern const QString InfoBarHint;
extern const QString EventGridHint;
extern const QString ErrorGridHint;
// Pop-up items as designed (before the first switch).
extern const QString N5, N9, N3, N7, N6, N2, SatingErr, N4;
// Captions the filter commands give the time filter dialog (Russian in both languages).
extern const QString TripFilterCaption;
extern const QString FaultFilterCaption;
} // namespace DesignTexts

// The About window (the same in both languages).
namespace AboutTexts
{
extern const QString Caption;
extern const QString WebAddress;
extern const QString Title;
extern const QString Version;
extern const QString OK;
extern const QString PictureTitle;
extern const QString PictureSubtitle;
} // namespace AboutTexts

// Short hint ("a|b" → "a") and long hint ("a|b" → "b"; no bar → the whole hint).
QString shortHint(const QString& hint);
QString longHint(const QString& hint);
