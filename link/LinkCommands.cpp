/*
 * Each command writes its parameters to tags 4 and up in ascending order, then its code to
 * CommandTag. The step stored in LinkStep beforehand names the handler for the notice that
 * answers; CmdConnect stores none.
 */
#include "link/LinkCommands.h"

#include "unit/UnitMap.h"

using namespace UnitMap;

void LinkCommands::CmdConnect()
{
    WriteIntTag(CommandTag, Connect);
}

void LinkCommands::CmdSetAddress(uint32_t address, int step)
{
    LinkStep = step;
    WriteIntTag(4, SetAddressParam);
    WriteIntTag(5, int(address));
    WriteIntTag(CommandTag, SetAddress);
}

void LinkCommands::CmdReadWords(int n, int step)
{
    LinkStep = step;
    WriteIntTag(4, readWordsParam(n));
    WriteIntTag(CommandTag, ReadWords);
}

void LinkCommands::CmdReadVariable(int variable, int step)
{
    LinkStep = step;
    WriteIntTag(4, readVariableParam(variable));
    WriteIntTag(CommandTag, ReadVariable);
}

// Log, index and size go to tags 4 to 6, and ReadRecordMark to tag 7.
void LinkCommands::CmdReadRecord(int log, int index, int size, int step)
{
    LinkStep = step;
    WriteIntTag(4, log);
    WriteIntTag(5, index);
    WriteIntTag(6, size);
    WriteIntTag(7, ReadRecordMark);
    WriteIntTag(CommandTag, ReadRecord);
}

void LinkCommands::dropHeld()
{
    TagHub::instance().dropHeld();
}
