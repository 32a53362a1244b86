#include "link/LvuCore.h"

LvuCore::LvuCore(QObject* parent) : QObject(parent)
{
    MonitoringTimer.setSingleShot(false);
    connect(&MonitoringTimer, &QTimer::timeout, &Poller, &Monitor::MonitoringTimerTimer);
}

LvuCore::~LvuCore() = default;

void LvuCore::LinkNotice()
{
    // One command is outstanding at a time: this notice answers it.
    Poller.commandOut = false;
    if (m_connectOut) {
        m_connectOut = false;
        Loader.reportConnect();
        if (m_resumePolling && Link.DownloadMode == 0) {
            MonitoringTimer.setInterval(PollIntervalMs);
            MonitoringTimer.start();
        }
        m_resumePolling = false;
        issueWaiting();
        return;
    }
    if (Link.DownloadMode == 1)
        Loader.DownloadStep();
    else
        Poller.MonitorStep();
    issueWaiting();
}

void LvuCore::issueWaiting()
{
    if (Poller.commandOut || m_connectOut)
        return;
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
    if (!Poller.commandOut && !Loader.commandOutstanding())
        issueConnect();
}

void LvuCore::issueConnect()
{
    m_connectPending = false;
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
