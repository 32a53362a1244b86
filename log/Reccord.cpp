// STUB: replaced by its owner.
#include "log/Reccord.h"
Reccord::Reccord(LvuCore& core) : m_core(core) {}
void Reccord::DecodeTrip(const TripRecord&) {}
void Reccord::DecodeFault(const FaultRecord&) {}
int Reccord::FaultTextIndex(uint16_t) { return 9; }
void Reccord::FinishGrid(LogTable&, int) {}
void Reccord::RefillTrips() {}
void Reccord::RefillFaults() {}
void Reccord::ClearTables() {}
void Reccord::WriteTimerTimer() {}
QString Reccord::pad2(int) { return {}; }
QString Reccord::dateText(const uint8_t*) { return {}; }
QString Reccord::timeText(const uint8_t*) { return {}; }
QStringList Reccord::tripHeader(int) { return {}; }
QStringList Reccord::faultHeader(int) { return {}; }
