// The unit as the link addresses it: command codes of the tag interface and their parameter
// tags, the registers the unit serves, the memory it is read from, the sizes of one read and
// the capacities of its logs. The one place these numbers are written.
#pragma once

#include <cstdint>

namespace UnitMap
{

// ---- The tag interface ------------------------------------------------------------------

// Command codes written to tag 1; the parameter tags 4..7 are written before it.
enum Command { Connect = 2, ReadWords = 3, ReadVariable = 4, SetAddress = 5, ReadRecord = 6 };

// Tag written last: its value is the command code.
constexpr int CommandTag = 1;

// ---- Registers --------------------------------------------------------------------------

// Holding registers 0x0010-0x0011 hold the memory pointer (low word first); input registers
// from 0x0010 on are the memory window at the pointer.
constexpr uint16_t WindowStart = 0x0010;
// Registers one Modbus read returns at most: the widest window read.
constexpr int MaxReadRegisters = 125;
// Result words one command returns at most.
constexpr int MaxCommandWords = 9;
// Register addresses are 16 bits: a read ends at or below this.
constexpr uint32_t RegisterSpace = 0x10000;

// Variables (holding registers), each read whole as result word 0.
constexpr int TripsSinceReset = 114;
constexpr int FaultsSinceReset = 116;
constexpr int TripCount = 118;
constexpr int FaultCount = 120;

// ---- Parameter tag 4 of each command (as written with WriteIntTag) ---------------------

// SetAddress: two registers written at the window start; tag 5 is the byte address.
constexpr int SetAddressParam = int(2u << 24 | WindowStart);
// ReadWords (n): n registers of the window.
constexpr int readWordsParam(int n)
{
    return int(uint32_t(n) << 24 | WindowStart);
}
constexpr int wordsOf(uint32_t param)
{
    return int(param >> 24);
}
// ReadVariable (v): one holding register.
constexpr int readVariableParam(int variable)
{
    return int(1u << 24 | uint32_t(variable) << 8);
}
constexpr int variableOf(uint32_t param)
{
    return int((param >> 8) & 0xFFFF);
}
// ReadRecord: tag 4 the log, tag 5 the index, tag 6 the size in bytes, tag 7 this value.
constexpr int ReadRecordMark = 1;

// ---- The unit's memory ------------------------------------------------------------------

// The directory the download starts from: the descriptor pointer table's address, a word not
// used, the number of blocks.
constexpr uint32_t DirectoryAddress = 2048;
// Blocks a unit may report (a larger count is a failed read).
constexpr uint32_t MaxBlockTotal = 200;

// ---- The logs ---------------------------------------------------------------------------

// Log 1 trips, log 0 faults; record i at base + i * registers.
constexpr int TripLog = 1;
constexpr int FaultLog = 0;
constexpr uint16_t TripBase = 0x1000;
constexpr uint16_t FaultBase = 0x4000;
constexpr int TripRegisters = 6;  // 12 bytes
constexpr int FaultRegisters = 9; // 18 bytes
constexpr int TripBytes = 2 * TripRegisters;
constexpr int FaultBytes = 2 * FaultRegisters;
constexpr int TripCapacity = 1600;
constexpr int FaultCapacity = 520;

// What the unit keeps of one log.
struct Log {
    int number;             // the log parameter of ReadRecord
    uint16_t base;          // input register of record 0
    int registers;          // registers of one record
    int capacity;           // records the unit holds at most
    int countVariable;      // its record count
    int sinceResetVariable; // records logged since the unit's last reset
    constexpr int bytes() const { return 2 * registers; }
    // Whole records one read carries: 20 trips, 13 faults.
    constexpr int recordsPerRead() const { return MaxReadRegisters / registers; }
};
constexpr Log Trips{TripLog, TripBase, TripRegisters, TripCapacity, TripCount, TripsSinceReset};
constexpr Log Faults{FaultLog,      FaultBase,  FaultRegisters,
                     FaultCapacity, FaultCount, FaultsSinceReset};
// The log of a ReadRecord's log parameter: 1 trips, anything else faults.
constexpr const Log& logOf(int log)
{
    return log == TripLog ? Trips : Faults;
}

} // namespace UnitMap
