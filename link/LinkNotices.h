// Texts of the link beyond its status table: a unit's log found cleared while it is polled,
// and a download cancelled by the user; Russian and English, by the interface language.
#pragma once

#include "link/LanguageTable.h"

enum LinkNoticeIndex {
    TripLogCleared,  // the unit reports fewer trips than were read from it
    FaultLogCleared, // ... fewer faults
    BothLogsCleared, // ... both
    DownloadCancelled,
    LinkNoticeCount
};

using LinkNoticeTable = TextTable<LinkNoticeCount>;

extern const LinkNoticeTable LinkNoticesRu;
extern const LinkNoticeTable LinkNoticesEn;

// The table of the language: 0 Russian, anything else English.
inline const LinkNoticeTable& linkNoticesFor(int languageFlag)
{
    return forLanguage(languageFlag, LinkNoticesRu, LinkNoticesEn);
}
