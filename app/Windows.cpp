#include "app/Windows.h"

#include "app/TAboutBox.h"
#include "app/TMainForm.h"
#include "files/TDiaolgStingConnection.h"
#include "files/TSaveDlg.h"
#include "link/TMonitorDlg.h"
#include "link/TReadLvuBottom.h"
#include "log/TColorGridDlg.h"
#include "log/TSetTimeFilter.h"

TMainForm* MainForm = nullptr;
TAboutBox* AboutBox = nullptr;
TDiaolgStingConnection* DiaolgStingConnection = nullptr;
TReadLvuBottom* ReadLvuBottom = nullptr;
TSaveDlg* SaveDlg = nullptr;
TSetTimeFilter* SetTimeFilter = nullptr;
TMonitorDlg* MonitorDlg = nullptr;
TColorGridDlg* ColorGridDlg = nullptr;

void createWindows()
{
    // The main window first: its FormCreate runs before the others exist. The others are
    // its children, so they are centred on it; they may read its state while created.
    MainForm = new TMainForm;
    AboutBox = new TAboutBox(MainForm);
    DiaolgStingConnection = new TDiaolgStingConnection(MainForm);
    ReadLvuBottom = new TReadLvuBottom(MainForm);
    SaveDlg = new TSaveDlg(MainForm);
    SetTimeFilter = new TSetTimeFilter(MainForm);
    MonitorDlg = new TMonitorDlg(MainForm);
    ColorGridDlg = new TColorGridDlg(MainForm);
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
