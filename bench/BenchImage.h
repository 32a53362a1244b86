// What the archive benchmarks share: an image's block table put into the store as a download
// writes it, names of blocks and signals included.
#pragma once

#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <algorithm>

// The block table of an image; the entries it takes. A block's continuation entries follow
// it with the next numbers and no names, as the download stores them, so that records of a
// continuation's number decode with the names of the block's later signals.
inline int fillBlocks(LogStore& store, const UnitImage& img)
{
    int e = 0;
    const auto entry = [&store](int at, int number, int type) -> BlockRecord& {
        BlockRecord& r = store.Blocks[size_t(at)];
        r.Number = uint8_t(number);
        r.Type = uint8_t(type);
        if (r.Number < BlockNumberSlots)
            store.BlockIndex[r.Number] = uint8_t(at);
        return r;
    };
    for (const ImageBlock& b : img.blocks) {
        if (e >= BlockCapacity)
            break;
        BlockRecord& r = entry(e, b.number, b.type);
        r.Name = b.nameBytes();
        for (int i = 0; i < std::min<int>(b.inputs.size(), InputNames); ++i)
            r.Inputs[size_t(i)] = toUnit(b.inputs[i]);
        for (int i = 0; i < std::min<int>(b.outputs.size(), OutputNames); ++i)
            r.Outputs[size_t(i)] = toUnit(b.outputs[i]);
        ++e;
        for (int c = 1; c <= ContinuationCount(b.type) && e < BlockCapacity; ++c, ++e)
            entry(e, (b.number + c) & 0xFF, ContinuationType);
    }
    return std::min(e, BlockCapacity);
}
