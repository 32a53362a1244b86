// What the archive benchmarks share: an image's block table put into the store as a download
// writes it, names of blocks and signals included.
#pragma once

#include "sim/UnitImage.h"
#include "unit/LogStore.h"
#include "unit/UnitText.h"

#include <algorithm>

// The block table of an image; the entries it takes.
inline int fillBlocks(LogStore& store, const UnitImage& img)
{
    int e = 0;
    for (const ImageBlock& b : img.blocks) {
        if (e >= BlockCapacity)
            break;
        BlockRecord& r = store.Blocks[size_t(e)];
        r.Number = uint8_t(b.number);
        r.Type = uint8_t(b.type);
        r.Name = b.nameBytes();
        for (int i = 0; i < std::min<int>(b.inputs.size(), InputNames); ++i)
            r.Inputs[size_t(i)] = toUnit(b.inputs[i]);
        for (int i = 0; i < std::min<int>(b.outputs.size(), OutputNames); ++i)
            r.Outputs[size_t(i)] = toUnit(b.outputs[i]);
        e += 1 + ContinuationCount(b.type);
    }
    return std::min(e, BlockCapacity);
}
