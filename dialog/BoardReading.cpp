/*
 * Words a cell for the screen reader: a shot there outranks what the board holds, and only a cell
 * without one is read as mast or water.
 */
#include "BoardReading.h"

#include "rules/Board.h"

namespace {

std::string Reading(int nCell, const char* pszWhat)
{
    return CellName(nCell) + ", " + pszWhat;
}

// What a shot left there, or nothing when no shot fell.
const char* ShotWord(int nShot)
{
    return nShot == kHit ? BoardReading::kWordHit : nShot == kMiss ? BoardReading::kWordMiss : nullptr;
}

}  // namespace

std::string BoardReading::OwnCell(int nCell, int nBoard, int nShot)
{
    if (const char* shot = ShotWord(nShot))
        return Reading(nCell, shot);
    // A blocked cell is read as water too.
    return Reading(nCell, nBoard == kMast ? kWordMast : kWordWater);
}

std::string BoardReading::EnemyCell(int nCell, int nShot, int nFleet, bool bFleetShown)
{
    if (const char* shot = ShotWord(nShot))
        return Reading(nCell, shot);
    // Until bFleetShown is set, a mast not fired at reads as water, so the reading does not give
    // it away.
    return Reading(nCell, bFleetShown && nFleet == kMast ? kWordUnhitMast : kWordWater);
}
