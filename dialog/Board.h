// The board model's stateless rules: cell boxes in client pixels, cell names (A1..J10) and
// the hit test. A cell index is row * 10 + column, row 0 at the top, column 0 at the left.
#pragma once

#include "platform/AfxTypes.h"
#include "platform/CString.h"

inline constexpr int kCells = 100;
inline constexpr int kBoardSide = 10;

// The codes of the board arrays, each array with its own: the own board holds free, blocked or
// mast cells; the opponent's fleet water or masts; each shot record no shot, a miss or a hit.
inline constexpr int kFree = 0;
inline constexpr int kBlocked = 1;
inline constexpr int kMast = 2;
inline constexpr int kWater = 0;
inline constexpr int kNoShot = 0;
inline constexpr int kMiss = 1;
inline constexpr int kHit = 2;

// A fleet has twenty masts, and twenty hits win. Once the fleet has gone out, the count of
// placed masts holds kFleetSent instead, so that it is never sent twice.
inline constexpr int kFleetMasts = 20;
inline constexpr int kFleetSent = 30;

// Both bounds belong to the box.
struct CellBox {
    std::int32_t xMin;
    std::int32_t xMax;
    std::int32_t yMin;
    std::int32_t yMax;

    bool Contains(CPoint pt) const { return xMin <= pt.x && pt.x <= xMax && yMin <= pt.y && pt.y <= yMax; }
    // The rectangle that fills and ellipses take: right and bottom lie on xMax and yMax.
    CRect Rect() const { return CRect{xMin, yMin, xMax, yMax}; }
};

// The boxes of a cell on the own board (left) and on the enemy board (right): 29 pixels square
// within a grid of 30, its lines left free.
CellBox OwnCellBox(int nCell);
CellBox EnemyCellBox(int nCell);

// "A1" for 0 ... "J10" for 99.
CString CellName(int nCell);
// True for a letter A to J followed by 1 to 10 and nothing else (upper case only).
bool IsCellName(const char* pszName, int nLength);
// The index of a name that IsCellName accepts; a name of three characters is in row 10.
int CellIndex(const char* pszName, int nLength);
// The first cell, in index order, whose box holds the point; -1 when none does.
int HitTest(const CellBox (&boxes)[kCells], CPoint pt);
