// The board's vocabulary, shared by the window, the computer opponent and the wire: its size, the
// codes of the board arrays and the cells' names. A cell index is row * 10 + column, row 0 at the
// top, column 0 at the left. Where a cell stands on the screen is the window's business.
#pragma once

#include <string>

inline constexpr int kBoardSide = 10;
inline constexpr int kCells = kBoardSide * kBoardSide;

// The codes of the board arrays, each array with its own: the own board holds free, blocked or
// mast cells; the opponent's fleet water or masts; each shot record no shot, a miss or a hit.
inline constexpr int kFree = 0;
inline constexpr int kBlocked = 1;
inline constexpr int kMast = 2;
inline constexpr int kWater = 0;
inline constexpr int kNoShot = 0;
inline constexpr int kMiss = 1;
inline constexpr int kHit = 2;

// "A1" for 0 ... "J10" for 99.
std::string CellName(int nCell);
// True for a letter A to J followed by 1 to 10 and nothing else (upper case only).
bool IsCellName(const char* pszName, int nLength);
// The index of a name that IsCellName accepts; a name of three characters is in row 10.
int CellIndex(const char* pszName, int nLength);

// The board has eight symmetries: the bits of nSymmetry (0 to 7) mirror it left to right, top to
// bottom, and about its main diagonal, in that order. The cell's image under one of them.
constexpr int SymmetricCell(int nCell, int nSymmetry)
{
    int row = nCell / kBoardSide;
    int column = nCell % kBoardSide;
    if (nSymmetry & 1)
        column = kBoardSide - 1 - column;
    if (nSymmetry & 2)
        row = kBoardSide - 1 - row;
    if (nSymmetry & 4) {
        const int was = row;
        row = column;
        column = was;
    }
    return row * kBoardSide + column;
}
