// A unit image: what a unit holds (blocks, trips, faults, since-reset counts), read from JSON.
// Images for tests may force raw values so that hostile units can be played back.
#pragma once

#include "unit/UnitMap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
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
