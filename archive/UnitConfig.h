// The configuration a unit's records were read with, as the archive keeps it: the block
// table written by one download (numbers, types, block and signal names as raw bytes), in a
// compact byte form. Its SHA-256 recognises the unit again from any port.
#pragma once

#include <QByteArray>
#include <QString>

struct LogStore;

namespace UnitConfig
{
// Entries 0 .. entries - 1 of the block table (at most the table's capacity).
QByteArray fromStore(const LogStore& store, int entries);
// The unit's fingerprint: SHA-256 of the configuration, lowercase hexadecimal.
QByteArray fingerprint(const QByteArray& config);
// Fills the block table and its index from a configuration (everything else in them
// cleared). False for a malformed configuration (the table is then empty).
bool toStore(const QByteArray& config, LogStore& store);
// The first block's name (Windows-1251 decoded), empty when there is none.
QString firstBlockName(const QByteArray& config);
} // namespace UnitConfig
