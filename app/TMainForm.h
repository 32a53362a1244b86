// The main window: the two table views, menus, tool bar and status bar; it owns the core
// (log store, tables, link) and reports for it.
#pragma once

#include "link/LvuCore.h"

#include <QMainWindow>
#include <cstdint>

class ArchiveRecorder;
class HelpViewer;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class QStatusBar;
class QTimer;

class TMainForm : public QMainWindow, public CoreView
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    LvuCore Core;

    // Settings held in memory (mirrors of the persisted values).
    int8_t ViewMode = 2;
    int32_t HEIGHT = 700, WIDTH_1 = 570, WIDTH_2 = 1110, TOP = 3, LEFT = 3;
    uint32_t RowColour = 16777215, RunColour = 16777215, StopColour = 16777215;
    TagArea* Tags = nullptr;

    // Components (their objectName is the same).
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton9 = nullptr; // download
    QToolButton* ToolButton1 = nullptr; // open
    QToolButton* ToolButton2 = nullptr; // save
    QPushButton* LangButton = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* EventSheet = nullptr;
    QWidget* ErrorSheet = nullptr;
    QWidget* Panel1 = nullptr;
    QTableView* EventGrid = nullptr;
    QTableView* ErrorGrid = nullptr;
    QTableView* EventPanelGrid = nullptr;
    QTableView* ErrorGridPanel = nullptr;
    QLabel* EventLabel1 = nullptr;
    QLabel* ErrorLabel1 = nullptr;
    QLabel* EventPanelLabel1 = nullptr;
    QLabel* ErrorPanelLabel = nullptr;
    QStatusBar* InfoBar = nullptr;
    QTimer* Timer1 = nullptr;

    // The two main menus (one installed at a time: MainMenu1 English, MainMenu2 Russian) and
    // the two pop-up menus of the grids.
    QMenuBar* MainMenu1 = nullptr;
    QMenuBar* MainMenu2 = nullptr;
    QMenu* EventPopupMenu = nullptr;
    QMenu* PopupMenuError = nullptr;

    // Where the program looks for the manual: its own folder.
    QString ProgramFolder;

    // Actions and the items other windows enable.
    QAction* FileNew1 = nullptr;
    QAction* FileOpen1 = nullptr;
    QAction* FileSave1 = nullptr;
    QAction* FileSaveAs1 = nullptr;
    QAction* FileExit1 = nullptr;
    QAction* HelpAbout1 = nullptr;
    QAction* FileSaveItem = nullptr;
    QAction* FileSaveAsItem = nullptr;
    QAction* MenuItem4 = nullptr;
    QAction* MenuItem5 = nullptr;

    // Status bar panel texts (0 hint, 1 messages, 2 clock).
    QString statusPanel(int panel) const;
    void setStatusPanelText(int panel, const QString& text);
    // A notice that matters (a password removed from the settings, the archive file opened
    // anew): shown in panel 1 before its text, and kept there while later texts arrive, for
    // ms milliseconds.
    void holdNotice(const QString& text, int ms = NoticeHoldMs);
    static constexpr int NoticeHoldMs = 15000;
    // The archive the records go to (nullptr: switched off).
    ArchiveRecorder* archive() const;
    // How long closing the window waits for the archive when records wait and the user
    // chose to wait; the question comes again if they still wait then.
    int ArchiveWaitMs = 30000;
    // Enables ToolButton2, FileSaveItem, FileSaveAsItem, MenuItem4 and MenuItem5.
    void enableSaveCommands();
    // Repaints all four grids.
    void repaintGrids();
    // Makes a column the current column of a grid (its current row stays).
    static void setCurrentColumn(QTableView* grid, int column);
    // A menu item or pop-up item by its component name (nullptr when there is none).
    QAction* item(const QString& name) const;
    // Width of a status bar panel.
    int statusPanelWidth(int panel) const;
    // True once FormCreate has attached FormResize.
    bool formResizeAttached() const;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormResize();
    void N17Click();
    void N18Click();
    void PageControl1Resize();
    void Panel1Resize();
    void Timer1Timer();
    void LangButtonClick();
    void languageSwitch();
    // Installs the toolkit's translation for the language (0 Russian) or removes it.
    void useToolkitTexts(int languageFlag);
    void FileNew1Execute();
    void FileOpen1Execute();
    void FileSave1Execute();
    void MenuItem5Click();
    void FileExit1Execute();
    void HelpAbout1Execute();
    void SatingErrClick();
    void N7Click();
    void N4Click();
    void N6Click();
    void N3Click();
    void N5Click();
    void N2Click();
    void N8Click();
    void FileReaderClick();
    void ArchiveClick(); // View menu: the archive window
    void ShowHelpDocument(const QString& viewerPath);
    void ErrorSheetShow();
    void EventPanelGridClick();
    void ErrorGridPanelClick();
    void FormClose();

    // CoreView
    void setInfoText(const QString& text) override;
    void ShowAnimation(int kind) override;
    void showFailureText(const QString& text) override;
    void showFinishedText(const QString& text) override;
    void openProgress() override;
    void closeProgress() override;
    void setStatusPanel(const QString& text) override;
    void setDownloadEnabled(bool on) override;
    void setSummary(int table, const QString& text) override;
    QString summary(int table) const override;

protected:
    bool event(QEvent* e) override;             // completion notices (type 1024) go to LinkNotice
    void closeEvent(QCloseEvent* e) override;   // FormClose
    void showEvent(QShowEvent* e) override;     // FormShow, once
    void resizeEvent(QResizeEvent* e) override; // FormResize once attached
    bool eventFilter(QObject* watched, QEvent* e) override; // container resizes

private:
    void placeStatusPanels();
    void keepOnScreen();
    void showPanelText(int panel);
    // Brings the table's current row into sight in the grid, at once or, for a grid out of
    // sight, when it is shown.
    void scrollToCurrentRow(QTableView* grid);
    bool currentRowInSight(QTableView* grid) const;
    void attachArchive(); // the record sink the settings ask for
    // Closing with records that wait for the archive: says how many and asks whether to wait
    // for the archive or to quit. True when the window may close now.
    bool archiveLetsClose();
    // The wait for the archive before closing ended (the records written, or the time up):
    // the window closes, or asks again; not while a dialog of the program is open on it.
    void archiveWaitEnded();
    // Panel 1: the held notice, the last text given, and the archive's note while records
    // wait.
    void showPanel1();
    void fitCountLabels();
    void installMenu(QMenuBar* bar);
    void setupUi();                // builds the widgets as designed (MainFormUi.cpp)
    HelpViewer helpViewer() const; // the manual, messages in the current language

    struct Private;
    Private* d = nullptr;
    QString m_heldNotice;
    QTimer* m_noticeHold = nullptr;  // ends the held notice
    QTimer* m_archiveWait = nullptr; // the time closing waits for the archive
    bool m_waitingToClose = false;   // the user chose to wait for the archive, then close
};
