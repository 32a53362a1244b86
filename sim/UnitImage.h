// A unit image: what a unit holds (blocks, trips, faults, since-reset counts), read from JSON.
// Images for tests may force raw values so that hostile units can be played back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

struct ImageBlock {
    int number = 0;
    int type = 0;
    QString name;            // shown text; stored in the unit as Windows-1251
    QStringList inputs;
    QStringList outputs;
    std::optional<QByteArray> rawName; // forced raw bytes of the name (any length)
};

struct ImageTrip {
    int block = 0;
    int signal = 0;     // signal position (2..5 inputs, 6.. outputs)
    bool run = true;    // RUN or STOP
    int flags = -1;     // forced raw Flags byte (-1: 1 for RUN, 0 for STOP)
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
};
