// The command operations: each writes the parameter tags of one command in ascending order,
// then the code to tag 1, and records the step that handles its notice.
#pragma once

#include "taghub/TagHub.h"
#include <cstdint>

class LinkCommands
{
public:
    TagArea* area = nullptr;  // from AcquireTagArea(), kept for the whole run
    int32_t LinkStep = 0;     // step that handles the next notice
    uint8_t DownloadMode = 0; // 1: notices go to the download, 0: to polling

    void CmdConnect();
    void CmdSetAddress(uint32_t address, int step);
    void CmdReadWords(int n, int step);
    void CmdReadVariable(int variable, int step);
    void CmdReadRecord(int log, int index, int size, int step);
    // A download or a poll starts: the link answers nothing from what it read before.
    void dropHeld();

    uint32_t status() const { return area ? tagStatus(area) : 0; }
    bool ok() const { return status() == LinkStatus::Ok; }
    // Whole result word k (a 16-bit unit word in the low half).
    uint32_t word(int k) const { return area ? tagResult(area, k) : 0; }

    static uint8_t lo(uint32_t w) { return uint8_t(w & 0xFF); }
    static uint8_t hi(uint32_t w) { return uint8_t((w >> 8) & 0xFF); }
};
