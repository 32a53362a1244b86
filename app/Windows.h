// The eight windows of the program, each reachable through one global reference, created in
// this order by createWindows() and cleared when destroyed.
#pragma once

class TMainForm;
class TAboutBox;
class TDiaolgStingConnection;
class TReadLvuBottom;
class TSaveDlg;
class TSetTimeFilter;
class TMonitorDlg;
class TColorGridDlg;

extern TMainForm* MainForm;
extern TAboutBox* AboutBox;
extern TDiaolgStingConnection* DiaolgStingConnection;
extern TReadLvuBottom* ReadLvuBottom;
extern TSaveDlg* SaveDlg;
extern TSetTimeFilter* SetTimeFilter;
extern TMonitorDlg* MonitorDlg;
extern TColorGridDlg* ColorGridDlg;

// Creates the eight windows in order (MainForm's FormCreate runs first, before the others
// exist). destroyWindows() deletes them in reverse order; a test can build and tear down
// the whole set.
void createWindows();
void destroyWindows();
