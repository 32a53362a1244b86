#include "link/LvuCore.h"

LvuCore::LvuCore(QObject* parent) : QObject(parent)
{
    MonitoringTimer.setSingleShot(false);
    connect(&MonitoringTimer, &QTimer::timeout, &Poller, &Monitor::MonitoringTimerTimer);
}

LvuCore::~LvuCore() = default;

void LvuCore::LinkNotice()
{
    if (Link.DownloadMode == 1)
        Loader.DownloadStep();
    else
        Poller.MonitorStep();
}

bool LvuCore::event(QEvent* e)
{
    if (e->type() == LinkNoticeEvent) {
        LinkNotice();
        return true;
    }
    return QObject::event(e);
}
