// The download and polling state machines fed arbitrary statuses and result words: each
// notice takes a mode byte, a status byte and nine 16-bit words from the input. Whatever
// the unit answers, nothing is read or written out of bounds and the store stays within
// its capacities.
#include "link/Download.h"
#include "link/LvuCore.h"
#include "taghub/TagHub.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LvuCore core;
    core.Link.area = AcquireTagArea();
    uint32_t* words = tagWords(core.Link.area);
    core.Loader.FileNew1Execute();

    size_t pos = 0;
    auto take = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };
    int notices = 0;
    while (pos < size && notices < 20000) {
        const uint8_t mode = take();
        const uint8_t status = take();
        words[TagLayout::StatusWord] = (status & 0x80) ? status : LinkStatus::Ok;
        for (int k = 0; k < TagLayout::MaxResults; ++k) {
            const uint32_t lo = take();
            const uint32_t hi = take();
            words[TagLayout::resultWord(k)] = lo | (hi << 8);
        }
        switch (mode & 0x0F) {
        case 0:
            core.Tables.WriteTimerTimer(); // a filler tick between notices
            break;
        case 1:
            core.Link.DownloadMode = uint8_t(mode >> 7);
            break;
        case 2:
            core.Link.LinkStep = int8_t(mode); // a stray step
            break;
        default:
            break;
        }
        core.LinkNotice();
        ++notices;
        const LogStore& s = core.Store;
        if (s.TripCount < 0 || s.TripCount > TripCapacity || s.FaultCount < 0 ||
            s.FaultCount > FaultCapacity)
            __builtin_trap();
    }
    core.Tables.RefillTrips();
    core.Tables.RefillFaults();
    return 0;
}
