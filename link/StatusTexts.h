// The message tables of the link: the status and progress texts in Russian and English (the
// unit's 28, then the program's own), and the 16 failure texts of the download (Russian only,
// shown in both languages).
#pragma once

#include "link/LanguageTable.h"

// The status and progress texts, by their place in the tables. The unit's own come first, in
// its order; where a text is a prefix or suffix, a number or a name goes beside it.
enum StatusText : int {
    ConnectingText,        // the download's first command
    SearchBlockText,       // + the block's number
    FoundText,             // + the block total, then BlocksText
    BlocksText,            //
    FoundBlockText,        // + the block's name
    InputNameText,         // + an input's name
    OutputNameText,        // + an output's name
    TripRecordsText,       // ReadText + a count + this
    ReadText,              //
    FaultRecordsText,      // ReadText + a count + this
    TripsDoneText,         //
    FaultsDoneText,        //
    SinceResetText,        // + the since-reset count
    ConfigurationDoneText, // the download complete
    SavedInText,           // + a path
    LoadedFromText,        // + a path
    UnitReachableText,     // polling
    LinkLostText,          // polling, or a download that failed
    DownloadingText,       // the progress window's caption
    ErrorText,             // a message box's caption
    NoHelpFileText,        // + the help document
    HelpViewerPathText,    //
    OpenText,              //
    CodeSegmentText,       // not used by the program
    DecodingText,          // not used by the program
    SerialConnectedText,   // the connect answered
    SerialFailedText,      // the connect failed
    PleaseWaitText,        //
    // The program's own.
    OtherUnitText,     // another unit answers after a reconnect
    LogChangedText,    // a log's count fell while its records were downloaded
    TripsNotReadText,  // a full trip log logged more than a poll could read: + the count
    FaultsNotReadText, // the same for the fault log
    StatusTextCount
};

using StatusTextTable = TextTable<StatusTextCount>;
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
