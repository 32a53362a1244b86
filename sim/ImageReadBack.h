// Reads a simulated unit back into an image through its request path (Modbus PDUs), the way
// the download walks the unit: directory, descriptor pointer table, descriptors, texts, the
// count variables and the records. Tests use it to show that the built memory says what the
// image says.
#pragma once

#include "sim/UnitImage.h"

#include <optional>

class SimUnit;

// Names whose bytes do not survive Windows-1251 come back as rawName. Fails (with *error)
// when the unit refuses a request or its answers do not frame.
std::optional<UnitImage> readImageBack(SimUnit& unit, QString* error);
