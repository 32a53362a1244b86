/*
 * Maps block numbers through BlockIndex to block-table positions and walks continuation entries
 * back to their head entry.
 */
#include "unit/LogStore.h"

int ContinuationCount(int type)
{
    switch (type) {
    case 18:
    case 19:
        return 1;
    case 22:
        return 2;
    case 23:
    case 24:
    case 25:
        return 9;
    default:
        return 0;
    }
}

bool LogStore::isKnownBlock(int n) const
{
    if (n < 0 || n >= BlockNumberSlots)
        return false;
    const int p = BlockIndex[n];
    return p < BlockCapacity && Blocks[p].Number == n;
}

std::pair<int, int> LogStore::ResolveBlock(int n) const
{
    int p = (n >= 0 && n < BlockNumberSlots) ? BlockIndex[n] : 0;
    if (p >= BlockCapacity)
        p = 0;
    int d = 0;
    // Example: BlockIndex[n] = 5, with entries 5 and 4 both continuations, gives {3, 2}.
    while (p > 0 && Blocks[p].Type == ContinuationType) {
        --p;
        ++d;
    }
    return {p, d};
}
