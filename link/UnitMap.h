// The unit as the link addresses it: command codes of the tag interface, the registers the
// unit serves, the sizes of one read and the capacities of its logs.
#pragma once

#include <cstdint>

namespace UnitMap
{

// Command codes written to tag 1.
enum Command { Connect = 2, ReadWords = 3, ReadVariable = 4, SetAddress = 5, ReadRecord = 6 };

// Holding registers 0x0010-0x0011 hold the memory pointer (low word first); input registers
// from 0x0010 on are the memory window at the pointer.
constexpr uint16_t WindowStart = 0x0010;
// Registers one Modbus read returns at most: the widest window read.
constexpr int MaxReadRegisters = 125;
// Result words one command returns at most.
constexpr int MaxCommandWords = 9;

// Variables (holding registers).
constexpr int TripsSinceReset = 114;
constexpr int FaultsSinceReset = 116;
constexpr int TripCount = 118;
constexpr int FaultCount = 120;

// The logs: log 1 trips, log 0 faults; record i at base + i * registers.
constexpr int TripLog = 1;
constexpr int FaultLog = 0;
constexpr uint16_t TripBase = 0x1000;
constexpr uint16_t FaultBase = 0x4000;
constexpr int TripRegisters = 6;  // 12 bytes
constexpr int FaultRegisters = 9; // 18 bytes
constexpr int TripCapacity = 1600;
constexpr int FaultCapacity = 520;

constexpr int recordRegisters(int log)
{
    return log == TripLog ? TripRegisters : FaultRegisters;
}
constexpr uint16_t recordBase(int log)
{
    return log == TripLog ? TripBase : FaultBase;
}
constexpr int logCapacity(int log)
{
    return log == TripLog ? TripCapacity : FaultCapacity;
}
constexpr int countVariable(int log)
{
    return log == TripLog ? TripCount : FaultCount;
}
// Whole records one read carries: 20 trips, 13 faults.
constexpr int recordsPerRead(int log)
{
    return MaxReadRegisters / recordRegisters(log);
}

} // namespace UnitMap
