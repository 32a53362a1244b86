#include "app/Windows.h"

#include "app/TAboutBox.h"
#include "app/TMainForm.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "link/TMonitorDlg.h"
#include "link/TReadLvuBottom.h"
#include "log/TColorGridDlg.h"
#include "log/TSetTimeFilter.h"

#include <QLabel>
#include <array>

TMainForm* MainForm = nullptr;
TAboutBox* AboutBox = nullptr;
TDiaolgStingConnection* DiaolgStingConnection = nullptr;
TReadLvuBottom* ReadLvuBottom = nullptr;
TSaveDlg* SaveDlg = nullptr;
TSetTimeFilter* SetTimeFilter = nullptr;
TMonitorDlg* MonitorDlg = nullptr;
TColorGridDlg* ColorGridDlg = nullptr;

namespace
{
// What the dialogs change on the main window arrives by their signals.
void wireWindows()
{
    TMainForm* main = MainForm;
    // Through the main window's own text of panel 1, which keeps its notices.
    auto toPanel1 = [main](const QString& text) { main->setStatusPanel(text); };
    QObject::connect(ReadLvuBottom, &TReadLvuBottom::statusPanelText, main, toPanel1);
    QObject::connect(SaveDlg, &TSaveDlg::statusPanelText, main, toPanel1);
    QObject::connect(SaveDlg, &TSaveDlg::monitoringChoiceDue, MonitorDlg, &TMonitorDlg::OKBtnClick);
    QObject::connect(SaveDlg, &TSaveDlg::summaryCleared, main, [main](int table) {
        for (QLabel* l : table == 1 ? std::array{main->ErrorPanelLabel, main->ErrorLabel1}
                                    : std::array{main->EventPanelLabel1, main->EventLabel1})
            if (l)
                l->setText(QString());
    });
    QObject::connect(SaveDlg, &TSaveDlg::tableLoaded, main, &TMainForm::enableSaveCommands);
    QObject::connect(ColorGridDlg, &TColorGridDlg::gridsRepaintDue, main, &TMainForm::repaintGrids);
}
} // namespace

void createWindows()
{
    // The main window first: its FormCreate runs before the others exist. The others are
    // its children, so they are centred on it. Each is given the main window's core (and the
    // colour dialog the trip colours) when created, and wired to it.
    MainForm = new TMainForm;
    LvuCore* core = &MainForm->Core;
    AboutBox = new TAboutBox(MainForm);
    DiaolgStingConnection = new TDiaolgStingConnection(core, MainForm);
    ReadLvuBottom = new TReadLvuBottom(core, MainForm);
    SaveDlg = new TSaveDlg(core, MainForm);
    SetTimeFilter = new TSetTimeFilter(core->Filter, core->Tables, MainForm);
    MonitorDlg = new TMonitorDlg(core, MainForm);
    ColorGridDlg = new TColorGridDlg(core->LanguageFlag, &MainForm->RunColour,
                                     &MainForm->StopColour, MainForm);
    wireWindows();
}

namespace
{
template <typename T> void destroy(T*& window)
{
    T* w = window;
    delete w;
    window = nullptr;
}
} // namespace

void destroyWindows()
{
    destroy(ColorGridDlg);
    destroy(MonitorDlg);
    destroy(SetTimeFilter);
    destroy(SaveDlg);
    destroy(ReadLvuBottom);
    destroy(DiaolgStingConnection);
    destroy(AboutBox);
    destroy(MainForm);
}
