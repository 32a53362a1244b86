// The download: one pass over the unit's configuration, trip log, fault log and since-reset
// counts, one command per notice, driven by LinkStep.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>

class LvuCore;

class Download : public QObject {
    Q_OBJECT
public:
    explicit Download(LvuCore& core);

    void FileNew1Execute();
    void DownloadStep();
    void NextBlock();
    void FinishDownload();

    // Fields of the link.
    int32_t DescriptorSlot = 0;
    uint32_t BlockTotal = 0;
    int32_t DescriptorAddress = 0;
    uint32_t BlocksDone = 0;
    // The download cursor.
    uint8_t Entry = 0;
    int32_t NextEntry = 0;
    uint32_t ReadAddress = 0;
    int32_t ReturnStep = 0;
    uint32_t ListCount = 0;
    uint32_t ListIndex = 0;
    int32_t AddressOffset = 0;
    uint8_t TextLength = 0;
    uint8_t HeldBytes = 0;
    uint8_t TagCursor = 0;
    uint32_t RecordTotal = 0;
    uint32_t RecordIndex = 0;
    int32_t LogSelector = 0;
    uint8_t RecordSize = 0;
    std::array<uint8_t, 100> ReceiveBuffer{};

Q_SIGNALS:
    // The download ended: finished (true) or failed (false). For programs without windows.
    void ended(bool finished);

private:
    LvuCore& m_core;
};
