/*
 * Holds one process-wide message language, English until set otherwise.
 */
#include "files/FileTexts.h"

namespace
{
int language = 1;
} // namespace

void setFileMessageLanguage(int languageFlag)
{
    // Any flag but 0 becomes 1, keeping two-entry message tables in range.
    language = languageFlag == 0 ? 0 : 1;
}

int fileMessageLanguage()
{
    return language;
}
