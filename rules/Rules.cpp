#include "Rules.h"

#include <cstdlib>

bool IsFirstMastOfShip(int nMasts)
{
    // clang-format off
    switch (nMasts) {
    case 0: case 4: case 7: case 10: case 12: case 14: case 16: case 17: case 18: case 19:
        return true;
    default:
        return false;
    }
    // clang-format on
}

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

const char* PlacementPrompt(int nMasts)
{
    // clang-format off
    switch (nMasts) {
    case 0: return "Stawiasz 4-masztowca";
    case 3: return "Postaw pierwszego 3-masztowca";
    case 4: return "Stawiasz pierwszego 3-masztowca";
    case 6: return "Postaw drugiego 3-masztowca";
    case 7: return "Stawiasz drugigo 3-masztowca";
    case 9: return "Postaw pierwszego 2-masztowca";
    case 10: return "Stawiasz pierwszego 2-masztowca";
    case 11: return "Postaw drugiego 2-masztowca";
    case 12: return "Stawiasz drugigo 2-masztowca";
    case 13: return "Postaw trzeciego 2-masztowca";
    case 14: return "Stawiasz trzecigo 2-masztowca";
    case 15: return "Postaw cztery 1-masztowce";
    default: return nullptr;
    }
    // clang-format on
}
