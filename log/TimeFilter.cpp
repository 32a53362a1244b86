// STUB: replaced by its owner.
#include "log/TimeFilter.h"
TimeFilter::TimeFilter() {}
bool TimeFilter::Accepts(const uint8_t*) const { return true; }
bool TimeFilter::Accepts(int, int, int, int, int, int) const { return true; }
