// Record decoding: what a trip or fault record reads as, given the unit's block table and a
// language. Pure functions of their arguments, shared by the grids, the archive, its exports
// and the tools.
#pragma once

#include "unit/LogStore.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

namespace RecordText
{
// The cells of a trip row: date, time, event text and the RUN/STOP mark of the hidden
// column 3 (the same in both languages).
using TripRow = std::array<QString, 4>;
// The cells of a fault row: date, time, fault text.
using FaultRow = std::array<QString, 3>;

// The row of a trip; none when its block is unknown (a number the block table does not hold).
std::optional<TripRow> decodeTrip(const TripRecord& record, const LogStore& blocks,
                                  int languageFlag);
// The row of a fault; an unknown block leaves the name parts empty.
FaultRow decodeFault(const FaultRecord& record, const LogStore& blocks, int languageFlag);

// Two digits, a leading zero below 10.
QString pad2(int v);
// "dd.mm.yyyy" and "hh:mm:ss" of a record's six time bytes.
QString dateText(const uint8_t* time);
QString timeText(const uint8_t* time);
// Header texts of the two kinds of grid in a language (column 0..3).
QStringList tripHeader(int languageFlag);
QStringList faultHeader(int languageFlag);
// The fault texts in a language (0 Russian, anything else English): 13 rows.
const std::array<QString, 13>& faultTexts(int languageFlag);
// The row of the fault texts a fault code reads as.
int faultTextIndex(uint16_t code);
} // namespace RecordText
