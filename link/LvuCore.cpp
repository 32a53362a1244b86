/*
 * Ties the link, the counts store, the download and the monitor together, and routes each link
 * notice, which arrives as a LinkNoticeEvent. A connect's answer goes to both machines; any other
 * answer goes to the download when DownloadMode is 1, else to polling. One command is out at a
 * time, so after each notice issueWaiting sends what was held back. start must come before any
 * command; stop unbinds the notices.
 */
#include "link/LvuCore.h"
#include "link/Download.h"
#include "link/Monitor.h"

#include "link/LinkSteps.h"
#include "taghub/TagHub.h"
#include "unit/UnitMap.h"

LvuCore::LvuCore(QObject* parent)
    : QObject(parent), loader(std::make_unique<Download>(*this)),
      poller(std::make_unique<Monitor>(*this)), Loader(*loader), Poller(*poller)
{
    // The timer repeats; each timeout runs one polling tick.
    MonitoringTimer.setSingleShot(false);
    connect(&MonitoringTimer, &QTimer::timeout, &Poller, &Monitor::MonitoringTimerTimer);
}

LvuCore::~LvuCore() = default;

void LvuCore::start(QObject* notices)
{
    Link.area = AcquireTagArea();
    Link.LinkStep = LinkSteps::Idle;
    Store.TripFillPos = 0;
    resetCounts();
    PollIntervalMs = 1000; // the monitoring dialog sets the chosen interval when created
    // The first notices go to the download, whose Idle step takes one as a connect's answer.
    Link.DownloadMode = 1;
    // With no window given, notices come to this object, whose event() handles them.
    BindNotifyWindow(notices ? notices : this);
}

void LvuCore::connectUnit()
{
    // The connect command, without the pauses of CmdConnect.
    WriteIntTag(UnitMap::CommandTag, UnitMap::Connect);
}

void LvuCore::stop()
{
    BindNotifyWindow(nullptr);
    MonitoringTimer.stop();
    // With no area, the link's status() and word() give 0.
    Link.area = nullptr;
}

StartSettings LvuCore::readSettings()
{
    const StartSettings v = StartSettings::readOrCreate();
    LanguageFlag = v.LanguageFlag;
    PollSeconds = v.PollSeconds;
    PollingOn = v.PollingOn;
    return v;
}

void LvuCore::switchLanguage()
{
    Settings s;
    if (LanguageFlag == 1) {
        LanguageFlag = 0;
        s.setValue(Stored::Language.name, QStringLiteral("1"));
    } else {
        LanguageFlag = 1;
        s.setValue(Stored::Language.name, QStringLiteral("0"));
    }
}

void LvuCore::resetCounts()
{
    Store.TripCount = 0;
    Store.FaultCount = 0;
    Store.TripsSinceReset = 0;
    Store.FaultsSinceReset = 0;
    Store.TripRow = 1;
    Store.FaultRow = 1;
}

// Table 0 gives trips, any other faults: TripCount 5 gives ReadText, "5", then TripRecordsText.
QString LvuCore::summaryCount(int table) const
{
    const StatusTextTable& t = StatusTexts();
    const bool trips = table == 0;
    return t[ReadText] + QString::number(trips ? Store.TripCount : Store.FaultCount) +
           t[trips ? TripRecordsText : FaultRecordsText];
}

QString LvuCore::summarySinceReset(int table) const
{
    const uint32_t since = table == 0 ? Store.TripsSinceReset : Store.FaultsSinceReset;
    return StatusTexts()[SinceResetText] + QString::number(since) + QLatin1Char('.');
}

void LvuCore::LinkNotice()
{
    // One command is outstanding at a time: this notice answers it.
    Poller.commandOut = false;
    // The download reports the connection; the monitor restarts polling if the timer ran when the
    // connect went out.
    if (m_connectOut) {
        m_connectOut = false;
        Loader.reportConnect();
        Poller.connectAnswered(m_resumePolling);
        m_resumePolling = false;
        issueWaiting();
        return;
    }
    // The monitor notes the download's answer before the download's step runs.
    if (Link.DownloadMode == 1) {
        Poller.noteDownloadAnswer();
        Loader.DownloadStep();
    } else
        Poller.MonitorStep();
    issueWaiting();
}

void LvuCore::issueWaiting()
{
    if (Poller.commandOut || m_connectOut)
        return;
    // A deferred download start goes before a pending connect; the connect also waits while the
    // download has a command out.
    if (Loader.startPending()) {
        Loader.startNow();
        return;
    }
    if (m_connectPending && !Loader.commandOutstanding())
        issueConnect();
}

void LvuCore::connectRequested()
{
    if (m_connectOut)
        return; // one connect at a time; its notice reports the state
    m_connectPending = true;
    // Otherwise issueWaiting sends it after the outstanding command's notice.
    if (!Poller.commandOut && !Loader.commandOutstanding())
        issueConnect();
}

void LvuCore::issueConnect()
{
    m_connectPending = false;
    // Polling stops so no tick sends a command while the connect is out; connectAnswered restarts
    // it if it ran.
    m_resumePolling = MonitoringTimer.isActive();
    MonitoringTimer.stop();
    m_connectOut = true;
    Link.CmdConnect();
}

bool LvuCore::event(QEvent* e)
{
    if (e->type() == LinkNoticeEvent) {
        LinkNotice();
        return true;
    }
    return QObject::event(e);
}
