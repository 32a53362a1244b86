// The message tables of the link: the status and progress texts in Russian and English (the
// unit's 28, then the program's own), and the 16 failure texts of the download (Russian only,
// shown in both languages).
#pragma once

#include "link/LanguageTable.h"

// Status texts of the program's own, by index (28: another unit answers after a reconnect).
enum StatusTextIndex : int {
    LogChangedText = 29,    // a log's count fell while its records were downloaded
    TripsNotReadText = 30,  // a full trip log logged more than a poll could read: + the count
    FaultsNotReadText = 31, // the same for the fault log
};

using StatusTextTable = TextTable<32>;
using FailureTextTable = TextTable<16>;

// What the download could not read: the index into FailureTexts.
enum FailureIndex : int {
    FailedConnect,            // the directory address
    FailedBlockTotal,         // the directory (or more than 200 blocks)
    FailedBlockAddress,       // a descriptor pointer slot addressed
    FailedDescriptorAddress,  // a descriptor pointer slot read
    FailedBlockType,          // a descriptor addressed or read
    FailedDescriptionAddress, // an address before a chunk, or a block name's first words
    FailedBlockName,          // a block name's further words
    FailedInputCount,         // the input count
    FailedInputName,          // an input name or its address
    FailedOutputCount,        // the output count
    FailedOutputName,         // an output name or its address
    FailedTripCount,          // the trip count
    FailedRecord,             // a record
    FailedFaultCount,         // the fault count
    FailedTripsSinceReset,    // trips since reset
    FailedFaultsSinceReset,   // faults since reset
};

extern const StatusTextTable StatusTextsRu;
extern const StatusTextTable StatusTextsEn;
extern const FailureTextTable FailureTexts;

// The table of the language: 0 Russian, anything else English.
inline const StatusTextTable& statusTextsFor(int languageFlag)
{
    return forLanguage(languageFlag, StatusTextsRu, StatusTextsEn);
}
