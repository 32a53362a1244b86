// A unit image: what a unit holds (blocks, trips, faults, since-reset counts), read from JSON.
// Images for tests may force raw values so that hostile units can be played back.
#pragma once

#include "unit/UnitMap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

struct ImageBlock {
    int number = 0;
    int type = 0;
    QString name; // shown text; stored in the unit as Windows-1251
    QStringList inputs;
    QStringList outputs;
    std::optional<QByteArray> rawName; // forced raw bytes of the name (any length)

    // The name's bytes as the unit stores them (rawName when forced).
    QByteArray nameBytes() const;
};

struct ImageTrip {
    int block = 0;
    int signal = 0;  // signal position (2..5 inputs, 6.. outputs)
    bool run = true; // RUN or STOP
    int flags = -1;  // forced raw Flags byte (-1: 1 for RUN, 0 for STOP)
    int second = 0, minute = 0, hour = 0, day = 1, month = 1, year = 14; // year after 2000
};

struct ImageFault {
    int block = 0;
    int code = 0;
    int second = 0, minute = 0, hour = 0, day = 1, month = 1, year = 14;
};

struct UnitImage {
    QString path; // where it was read from (for messages)
    QList<ImageBlock> blocks;
    QList<ImageTrip> trips;
    QList<ImageFault> faults;
    uint32_t tripsSinceReset = 0;
    uint32_t faultsSinceReset = 0;
    // Forced raw values (hostile units): a block total other than the number of blocks,
    // counts other than the records held.
    std::optional<int> blockTotal;
    std::optional<int> tripCount;
    std::optional<int> faultCount;

    // Reads an image; on error returns nothing and sets *error to "FILE:LINE:COLUMN: reason".
    static std::optional<UnitImage> load(const QString& path, QString* error);
    static std::optional<UnitImage> fromJson(const QByteArray& json, const QString& path,
                                             QString* error);
    QByteArray toJson() const;

    // 12-byte trip record and 18-byte fault record exactly as the unit stores them.
    static QByteArray tripBytes(const ImageTrip& t);
    static QByteArray faultBytes(const ImageFault& f);
    // The reverse: a record as the unit stores it back into image form.
    static ImageTrip tripFromBytes(const QByteArray& rec);
    static ImageFault faultFromBytes(const QByteArray& rec);

    // What the unit reports: the directory's block total and the two log counts.
    int reportedBlockTotal() const { return blockTotal.value_or(int(blocks.size())); }
    int reportedTripCount() const { return tripCount.value_or(int(trips.size())); }
    int reportedFaultCount() const { return faultCount.value_or(int(faults.size())); }
    // Block-table entries the blocks occupy, continuation entries included.
    int entryCount() const;

    // The unit's memory as the download reads it (directory at DirectoryAddress, descriptor
    // pointer table, descriptors, length-prefixed texts). Every image that load() accepts
    // fits; see docs/unit-images.md for the layout.
    QByteArray buildMemory() const;

    static constexpr int DirectoryAddress = int(UnitMap::DirectoryAddress);
    static constexpr int MaxTextBytes = 255;   // a length byte
    static constexpr int MaxSignalNames = 255; // Nin and Nout are bytes
    static constexpr int MaxBlocks = 255;      // the directory's block total is a byte
    static constexpr int MaxCount = 65535;     // counts are 16-bit registers
};

// The unit's variables: the holding registers a unit serves besides its memory pointer, one
// row each. The image file reads and writes each under its key, the simulated unit serves
// what the image holds, and the read-back of a unit fills the image from the registers. A new
// variable is a register in unit/UnitMap.h, a member of UnitImage and a row here.
struct ImageVariable {
    int address;     // the holding register
    const char* key; // the image file's key (a count from 0 to UnitImage::MaxCount)
    // What the image file holds: nothing when the key is left out.
    std::optional<int> (*stored)(const UnitImage& image);
    // Takes the file's value (nothing: the key was left out) or the register read back.
    void (*store)(UnitImage& image, std::optional<int> value);
    // What the unit's register reads.
    int (*served)(const UnitImage& image);
};

inline constexpr std::array<ImageVariable, 4> ImageVariables = {{
    {UnitMap::TripsSinceReset, "tripsSinceReset",
     [](const UnitImage& i) -> std::optional<int> { return int(i.tripsSinceReset); },
     [](UnitImage& i, std::optional<int> v) { i.tripsSinceReset = uint32_t(v.value_or(0)); },
     [](const UnitImage& i) { return int(i.tripsSinceReset); }},
    {UnitMap::FaultsSinceReset, "faultsSinceReset",
     [](const UnitImage& i) -> std::optional<int> { return int(i.faultsSinceReset); },
     [](UnitImage& i, std::optional<int> v) { i.faultsSinceReset = uint32_t(v.value_or(0)); },
     [](const UnitImage& i) { return int(i.faultsSinceReset); }},
    // The counts: the records listed, unless the image forces another value.
    {UnitMap::TripCount, "tripCount", [](const UnitImage& i) { return i.tripCount; },
     [](UnitImage& i, std::optional<int> v) { i.tripCount = v; },
     [](const UnitImage& i) { return i.reportedTripCount(); }},
    {UnitMap::FaultCount, "faultCount", [](const UnitImage& i) { return i.faultCount; },
     [](UnitImage& i, std::optional<int> v) { i.faultCount = v; },
     [](const UnitImage& i) { return i.reportedFaultCount(); }},
}};
