// The log held in memory: the block table, the raw records exactly as the unit delivered
// them, the counts and the fill positions. Fixed capacities; nothing is allocated per record.
#pragma once

#include "unit/UnitMap.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <utility>

// The store holds all that the unit keeps of each log.
constexpr int TripCapacity = UnitMap::TripCapacity;
constexpr int FaultCapacity = UnitMap::FaultCapacity;
constexpr int BlockCapacity = 111;    // block-table entries, continuation entries included
constexpr int BlockNumberSlots = 112; // block numbers 0..111
constexpr int InputNames = 6;
constexpr int OutputNames = 20;
constexpr uint8_t ContinuationType = 27;

struct TripRecord {
    std::array<uint8_t, 12> bytes{};
    uint8_t Block() const { return bytes[0]; }
    uint8_t Signal() const { return bytes[2]; }
    uint8_t Flags() const { return bytes[3]; }
    // Second, Minute, Hour, Day, Month, Year: the last six bytes.
    const uint8_t* time() const { return bytes.data() + 6; }
};

struct FaultRecord {
    std::array<uint8_t, 18> bytes{};
    uint8_t Block() const { return bytes[0]; }
    uint16_t Code() const { return uint16_t(bytes[2] | (bytes[3] << 8)); }
    const uint8_t* time() const { return bytes.data() + 12; }
};

// Indexes into the six time bytes of a record.
enum TimeField { Second = 0, Minute, Hour, Day, Month, Year };

struct BlockRecord {
    QByteArray Name; // Windows-1251 bytes as received
    uint8_t Number = 0;
    uint8_t Type = 0;
    std::array<QByteArray, InputNames> Inputs;
    std::array<QByteArray, OutputNames> Outputs;
};

// Continuation entries that follow a block of the given type.
int ContinuationCount(int type);

struct LogStore {
    int32_t TripCount = 0;
    int32_t FaultCount = 0;
    uint32_t TripsSinceReset = 0;
    uint32_t FaultsSinceReset = 0;
    std::array<TripRecord, TripCapacity> Trips{};
    std::array<FaultRecord, FaultCapacity> Faults{};
    std::array<BlockRecord, BlockCapacity> Blocks{};
    std::array<uint8_t, BlockNumberSlots> BlockIndex{};
    int32_t FaultFillPos = 0;
    int32_t TripFillPos = 0;
    int32_t TripRow = 1;
    int32_t FaultRow = 1;

    // True when block number n (any int) has an index slot whose entry carries n.
    bool isKnownBlock(int n) const;
    // (head position, depth): walks back over continuation entries from BlockIndex[n]; never
    // leaves the table (a continuation entry at position 0 is its own head). n must be 0..111.
    std::pair<int, int> ResolveBlock(int n) const;
};
