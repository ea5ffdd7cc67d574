#include "Rules.h"

#include <cstdlib>
#include <iterator>

namespace {

// How the prompts name the first, second and third ship of a size: after "Postaw" in the
// genitive, after "Stawiasz" as the window has always spelt it.
constexpr const char* kOrdinals[] = {"pierwszego", "drugiego", "trzeciego"};
constexpr const char* kPlacingOrdinals[] = {"pierwszego", "drugigo", "trzecigo"};
// The one-masters are asked for all at once, by their number.
constexpr const char* kNumbers[] = {"", "jeden", "dwa", "trzy", "cztery"};

static_assert(
    [] {
        for (const SizeGroup& group : kSizeGroups) {
            const int nShips = group.end - group.first;
            if (kShipSizes[group.first] > 1 ? nShips > int(std::size(kOrdinals))
                                            : nShips >= int(std::size(kNumbers)))
                return false;
        }
        return true;
    }(),
    "the prompts have no words for so many ships of one size");

// "3-masztowca", or "drugiego 3-masztowca" where the size has more than one ship.
std::string ShipOfSize(int nSlot, const char* const (&ordinals)[3])
{
    const SizeGroup& group = GroupOfSlot(nSlot);
    const std::string name = std::to_string(kShipSizes[nSlot]) + "-masztowca";
    return group.end - group.first == 1 ? name : ordinals[nSlot - group.first] + (" " + name);
}

}  // namespace

bool SideBySide(int nCell, int nOther)
{
    const bool bInRow = nCell / kBoardSide == nOther / kBoardSide && std::abs(nCell - nOther) == 1;
    return bInRow || std::abs(nCell - nOther) == kBoardSide;
}

bool IsMastTaken(const BoardArray& board, int nCell)
{
    return board[nCell] == kMast;
}

// The first ship stands on an empty board: nothing is blocked yet, and nothing is checked.
bool IsTooClose(const BoardArray& board, int nMasts, int nCell)
{
    return nMasts != 0 && IsFirstMastOfShip(nMasts) && board[nCell] == kBlocked;
}

// Only the previous mast counts, which is what lets a ship bend.
bool BreaksChain(const MastOrder& order, int nMasts, int nCell)
{
    return !IsFirstMastOfShip(nMasts) && !SideBySide(nCell, order[nMasts - 1]);
}

MastVerdict JudgeMast(const BoardArray& board, const MastOrder& order, int nMasts, int nCell)
{
    if (IsMastTaken(board, nCell))
        return MastVerdict::MastTaken;
    if (IsTooClose(board, nMasts, nCell))
        return MastVerdict::TooClose;
    if (BreaksChain(order, nMasts, nCell))
        return MastVerdict::NotBeside;
    return MastVerdict::Allowed;
}

void MarkCell(BoardArray& board, int nCell, int nValue)
{
    if (board[nCell] != kMast)
        board[nCell] = nValue;
}

void BlockAround(BoardArray& board, int nCell)
{
    const int row = nCell / kBoardSide;
    const int col = nCell % kBoardSide;
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = col - 1; c <= col + 1; ++c)
            if (r >= 0 && r < kBoardSide && c >= 0 && c < kBoardSide && (r != row || c != col))
                MarkCell(board, r * kBoardSide + c, kBlocked);
}

void PlaceMast(BoardArray& board, int nCell)
{
    MarkCell(board, nCell, kMast);
    BlockAround(board, nCell);
}

bool JudgeShot(const BoardArray& fleet, BoardArray& shots, int& nHits, int nCell)
{
    const bool bHit = fleet[nCell] == kMast;
    if (bHit && shots[nCell] != kHit)
        ++nHits;
    shots[nCell] = bHit ? kHit : kMiss;
    return bHit;
}

bool IsFleetSunk(int nHits)
{
    return nHits == kFleetMasts;
}

// A ship's first mast says which ship is under way; the last mast of the ship before it already
// asks for it. A one-master is never under way, and the one-masters are asked for together.
std::string PlacementPrompt(int nMasts)
{
    for (int slot = 0; slot < kShips; ++slot) {
        const bool bOneMaster = kShipSizes[slot] == 1;
        if (nMasts == kSlotStart[slot] && !bOneMaster)
            return "Stawiasz " + ShipOfSize(slot, kPlacingOrdinals);
        if (nMasts != kSlotStart[slot] - 1)
            continue;
        if (!bOneMaster)
            return "Postaw " + ShipOfSize(slot, kOrdinals);
        const SizeGroup& group = GroupOfSlot(slot);
        if (slot == group.first)
            return "Postaw " + std::string(kNumbers[group.end - group.first]) + " 1-masztowce";
    }
    return {};
}
