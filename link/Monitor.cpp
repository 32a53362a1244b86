// STUB: replaced by its owner.
#include "link/Monitor.h"
Monitor::Monitor(LvuCore& core) : m_core(core) {}
void Monitor::MonitoringTimerTimer() {}
void Monitor::MonitorStep() {}
void Monitor::applyChoice(int) {}
void Monitor::cancel() {}
