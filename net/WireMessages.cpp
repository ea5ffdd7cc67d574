/*
 * Each builder joins a prefix from WireFramer.h and its payload into a new string; no state is
 * kept here between calls.
 */
#include "WireMessages.h"

#include "WireFramer.h"

std::string FleetMessage(const int (&board)[kCells])
{
    std::string message = kFleetPrefix;
    message.reserve(kFleetMessageLength);
    for (const int cell : board)
        message += cell == kMast ? kFleetMastCell : kFleetWaterCell;
    return message;
}

std::string ShotMessage(int nCell)
{
    return kShotPrefix + CellName(nCell);
}

std::string ChatMessage(std::string_view text)
{
    return kChatPrefix + std::string(text);
}
