// Rebuilding the log tables from full logs (1600 trips, 520 faults) as a language switch or a
// new time filter does, and the cost of one tick of the trip filler. Prints figures.
#include "link/LvuCore.h"
#include "unit/UnitText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#ifdef Q_OS_UNIX
#include <time.h>
#endif

namespace
{
// A unit with a full block table: blocks of types 23, 22, 18 and 5 in turn, names of 20-odd
// Cyrillic characters, every record naming a real signal.
void fillStore(LogStore& s)
{
    int position = 0;
    int number = 0;
    const int types[] = {23, 22, 18, 5};
    for (int k = 0; position < BlockCapacity; ++k) {
        const int type = types[k % 4];
        const int span = 1 + ContinuationCount(type);
        if (position + span > BlockCapacity || number + span > BlockNumberSlots)
            break;
        BlockRecord& b = s.Blocks[size_t(position)];
        b.Number = uint8_t(number);
        b.Type = uint8_t(type);
        b.Name = toUnit(QStringLiteral("Блок управления насосом %1").arg(number));
        for (int i = 0; i < InputNames; ++i)
            b.Inputs[size_t(i)] = toUnit(QStringLiteral("Вход защиты %1-%2").arg(number).arg(i));
        for (int i = 0; i < OutputNames; ++i)
            b.Outputs[size_t(i)] = toUnit(QStringLiteral("Выход реле %1-%2").arg(number).arg(i));
        s.BlockIndex[size_t(number)] = uint8_t(position);
        for (int c = 1; c < span; ++c) {
            s.Blocks[size_t(position + c)].Number = uint8_t(number + c);
            s.Blocks[size_t(position + c)].Type = ContinuationType;
            s.BlockIndex[size_t(number + c)] = uint8_t(position + c);
        }
        position += span;
        number += span;
    }
    const int blocks = number;
    for (int i = 0; i < TripCapacity; ++i) {
        auto& b = s.Trips[size_t(i)].bytes;
        b[0] = uint8_t(i % blocks);
        b[2] = uint8_t(2 + i % 10);
        b[3] = uint8_t(i & 1);
        const uint8_t time[6] = {uint8_t(i % 60),     uint8_t(i / 60 % 60), uint8_t(i / 3600 % 24),
                                 uint8_t(1 + i % 28), uint8_t(1 + i % 12),  14};
        std::copy(time, time + 6, b.begin() + 6);
    }
    const uint16_t codes[] = {0x5001, 0x5020, 0xFF00, 0xFF01, 0xFF02, 0x1234, 0x5015};
    for (int i = 0; i < FaultCapacity; ++i) {
        auto& b = s.Faults[size_t(i)].bytes;
        b[0] = uint8_t(i % blocks);
        const uint16_t code = codes[i % 7];
        b[2] = uint8_t(code & 0xFF);
        b[3] = uint8_t(code >> 8);
        const uint8_t time[6] = {uint8_t(i % 60), 30, 12, uint8_t(1 + i % 28), 6, 15};
        std::copy(time, time + 6, b.begin() + 12);
    }
    s.TripCount = TripCapacity;
    s.FaultCount = FaultCapacity;
}

// Processor time of this process in milliseconds (the machine may be shared: elapsed time
// then includes waiting for a processor).
double cpuMs()
{
#ifdef Q_OS_UNIX
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
#else
    return 0;
#endif
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    LvuCore core;
    fillStore(core.Store);
    core.Tables.ClearTables();

    std::printf("bench_refill: %d trips, %d faults, full block table\n", TripCapacity,
                FaultCapacity);
    const int rounds = 20;
    for (int language : {0, 1}) {
        core.LanguageFlag = int8_t(language);
        std::vector<double> trips, faults, tripsCpu, faultsCpu;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            double c = cpuMs();
            t.start();
            core.Tables.RefillTrips();
            trips.push_back(double(t.nsecsElapsed()) / 1e6);
            tripsCpu.push_back(cpuMs() - c);
            c = cpuMs();
            t.restart();
            core.Tables.RefillFaults();
            faults.push_back(double(t.nsecsElapsed()) / 1e6);
            faultsCpu.push_back(cpuMs() - c);
        }
        std::printf("  %s: RefillTrips %.2f ms elapsed, %.2f ms processor; RefillFaults %.2f ms "
                    "elapsed, %.2f ms processor (medians of %d)\n",
                    language == 0 ? "Russian" : "English", median(trips), median(tripsCpu),
                    median(faults), median(faultsCpu), rounds);
    }

    // The filler: one record per tick, the ticks called directly (the 30 ms interval is not
    // measured, only the work of a tick).
    core.LanguageFlag = 0;
    core.Link.LinkStep = 21; // the download still reads: the last tick does not finish it
    core.Tables.ClearTables();
    core.Store.TripFillPos = 0;
    core.Store.TripRow = 1;
    std::vector<double> ticks;
    ticks.reserve(TripCapacity + 1);
    const double cpuStart = cpuMs();
    for (int i = 0; i <= TripCapacity; ++i) {
        QElapsedTimer t;
        t.start();
        core.Tables.WriteTimerTimer();
        ticks.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    const double cpuPerTick = (cpuMs() - cpuStart) * 1e3 / double(TripCapacity + 1);
    const double last = ticks.back();
    ticks.pop_back();
    double sum = 0;
    for (double v : ticks)
        sum += v;
    std::printf("  filler tick: mean %.1f us elapsed (%.1f us processor), median %.1f us, "
                "max %.1f us; final tick (FinishGrid) %.1f us; rows %d\n",
                sum / double(ticks.size()), cpuPerTick, median(ticks),
                *std::max_element(ticks.begin(), ticks.end()), last, core.TripTable.RowCount());
    return 0;
}
