// The state the main window holds for the unit and its logs, without widgets: the log store,
// the two table models, the link, the download and the polling cycle. The main window and
// lvu-read each own one and implement CoreView, through which the state machines report.
#pragma once

#include "files/Settings.h"
#include "link/LinkCommands.h"
#include "link/RecordSink.h"
#include "link/StatusTexts.h"
#include "log/LogTable.h"
#include "log/Reccord.h"
#include "log/TimeFilter.h"
#include "unit/LogStore.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>

class Download;
class Monitor;

class CoreView
{
public:
    virtual ~CoreView() = default;
    // Progress window.
    virtual void setInfoText(const QString& text) = 0;      // Infostring caption
    virtual void ShowAnimation(int kind) = 0;               // 0 search, 1 file copy
    virtual void showFailureText(const QString& text) = 0;  // text, animation off, OK shown
    virtual void showFinishedText(const QString& text) = 0; // same, and save commands enabled
    virtual void openProgress() = 0;  // shows the progress window modally (may return at once)
    virtual void closeProgress() = 0; // OKBtnClick of the progress window, then close it
    // Main window.
    virtual void setStatusPanel(const QString& text) = 0; // status bar panel 1
    virtual void setDownloadEnabled(bool on) = 0;         // ToolButton9
    // Both summary labels of a table (0 trips, 1 faults), made visible.
    virtual void setSummary(int table, const QString& text) = 0;
    virtual QString summary(int table) const = 0;
};

class LvuCore : public QObject
{
    Q_OBJECT
public:
    explicit LvuCore(QObject* parent = nullptr);
    ~LvuCore() override;

    CoreView* view = nullptr;
    // Gets every record read from the unit (nullptr: none). Not owned.
    RecordSink* recordSink = nullptr;

    std::unique_ptr<LogStore> store = std::make_unique<LogStore>(); // large: on the heap
    LogStore& Store = *store;
    LogTable TripTable;  // EventGrid and EventPanelGrid
    LogTable FaultTable; // ErrorGrid and ErrorGridPanel
    LinkCommands Link;
    TimeFilter Filter;

    int8_t LanguageFlag = 0; // 0 Russian, 1 English
    int32_t PollSeconds = 1;
    int32_t PollingOn = 0;
    int32_t PollIntervalMs = 1000;

    Reccord Tables{Store, TripTable, FaultTable, Filter, LanguageFlag};
    // The two state machines, on the heap so that a user of the core includes only the one
    // it uses (link/Download.h, link/Monitor.h).
    std::unique_ptr<Download> loader;
    std::unique_ptr<Monitor> poller;
    Download& Loader;
    Monitor& Poller;
    QTimer MonitoringTimer;

    const StatusTextTable& StatusTexts() const { return statusTextsFor(LanguageFlag); }

    // Start-up, the same for the main window, lvu-read and the tests: the tag area, step 0,
    // nothing held, notices to the download, bound to `notices` (nullptr: the core itself).
    // connectUnit() then issues the start-up connect, whose notice step 0 handles.
    void start(QObject* notices = nullptr);
    void connectUnit();
    // The tag area is no longer used; notices still on their way find nobody.
    void stop();
    // The stored start-up values (written first on the first start); the core takes the
    // language and the monitoring values, the rest is the window's.
    StartSettings readSettings();
    // The core's part of the language switch: the other language, stored at once.
    void switchLanguage();

    // Nothing held: the four counts 0, both tables' next rows 1.
    void resetCounts();
    // The summary line of a table (0 trips, 1 faults) in the current language: the count
    // part ("Считано 25  записей срабатываний") and the since-reset part
    // (", после последнего сброса  3.").
    QString summaryCount(int table) const;
    QString summarySinceReset(int table) const;
    QString summaryText(int table) const { return summaryCount(table) + summarySinceReset(table); }

    // One completion notice: to the download while DownloadMode is 1, else to polling. The
    // notice of a connect issued by connectRequested() goes to step 0 whatever the mode.
    void LinkNotice();

    // The connect command of the connection dialog. Issued at once when no command is
    // outstanding; otherwise when the outstanding command's notice has been handled (a poll
    // stops there and resumes one interval after the connect). Its notice is reported as
    // step 0 does (status bar, download button); then, when polling was on, the unit is
    // checked to be the one downloaded and polling goes on where it was.
    void connectRequested();
    bool connectPending() const { return m_connectPending; }
    bool connectOutstanding() const { return m_connectOut; }

protected:
    void issueConnect();
    // Issues what waited for the notice just handled: a download's first command, a connect.
    void issueWaiting();

    bool m_connectPending = false; // asked for, not yet issued
    bool m_connectOut = false;     // issued, notice not yet arrived
    bool m_resumePolling = false;  // polling was armed when the connect was issued

    // Takes the notices when the core itself is bound (programs without a main window).
    bool event(QEvent* e) override;
};
