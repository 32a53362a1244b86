#include "link/LinkCommands.h"

namespace
{
enum Code { Connect = 2, ReadWords = 3, ReadVariable = 4, SetAddress = 5, ReadRecord = 6 };
}

void LinkCommands::CmdConnect()
{
    WriteIntTag(1, Connect);
}

void LinkCommands::CmdSetAddress(uint32_t address, int step)
{
    LinkStep = step;
    WriteIntTag(4, (2 << 24) | 0x10);
    WriteIntTag(5, int(address));
    WriteIntTag(1, SetAddress);
}

void LinkCommands::CmdReadWords(int n, int step)
{
    LinkStep = step;
    WriteIntTag(4, int((uint32_t(n) << 24) | 0x10));
    WriteIntTag(1, ReadWords);
}

void LinkCommands::CmdReadVariable(int variable, int step)
{
    LinkStep = step;
    WriteIntTag(4, int((1u << 24) | (uint32_t(variable) << 8)));
    WriteIntTag(1, ReadVariable);
}

void LinkCommands::CmdReadRecord(int log, int index, int size, int step)
{
    LinkStep = step;
    WriteIntTag(4, log);
    WriteIntTag(5, index);
    WriteIntTag(6, size);
    WriteIntTag(7, 1);
    WriteIntTag(1, ReadRecord);
}

void LinkCommands::dropHeld()
{
    TagHub::instance().dropHeld();
}
