// The game's rules over the board arrays a player's side keeps, written once for the window, the
// computer opponent and the random placement: where the next mast may stand, what a mast blocks,
// how a shot is judged, and when a game is over. Pure functions; the window shows its boxes
// around them, and the fleets of ShipPlaces.h and Legality.h follow the same rules over sets of
// cells.
#pragma once

#include <string>

#include "Board.h"
#include "FleetMakeup.h"

using BoardArray = int[kCells];
using MastOrder = int[kFleetMasts];

// Two cells side by side in a row or in a column (rows do not wrap).
bool SideBySide(int nCell, int nOther);

// The rules a mast must pass, in the order they are applied.
// A cell that holds a mast takes no other.
bool IsMastTaken(const BoardArray& board, int nCell);
// The first mast of a ship after the first ship may not stand next to an earlier mast.
bool IsTooClose(const BoardArray& board, int nMasts, int nCell);
// A later mast of a ship must stand beside the mast placed just before it.
bool BreaksChain(const MastOrder& order, int nMasts, int nCell);

enum class MastVerdict { Allowed, MastTaken, TooClose, NotBeside };
// The next mast, after nMasts placed in `order`, on the cell: the first rule it breaks.
MastVerdict JudgeMast(const BoardArray& board, const MastOrder& order, int nMasts, int nCell);

// Sets the cell unless it holds a mast: a mast is never overwritten.
void MarkCell(BoardArray& board, int nCell, int nValue);
// Marks every cell around a new mast that lies on the board as blocked.
void BlockAround(BoardArray& board, int nCell);
// Places a mast the rules allow: the cell becomes a mast and its surroundings blocked.
void PlaceMast(BoardArray& board, int nCell);

// Judges one shot at a fleet (a mast or water in each cell) and records it in the shot record:
// true for a hit. A mast hit again is a hit, but counts only once.
bool JudgeShot(const BoardArray& fleet, BoardArray& shots, int& nHits, int nCell);
// Twenty hits, one on each mast of a fleet, end the game.
bool IsFleetSunk(int nHits);

// The status text a click at this count writes, as the player places ship after ship; empty
// where the prompt stays as it was.
std::string PlacementPrompt(int nMasts);
