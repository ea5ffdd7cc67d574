// The three messages as their senders build them, the window and the computer opponent alike;
// the framer beside them finds them again in the bytes that arrive (see WireFramer.cpp).
#pragma once

#include <string>
#include <string_view>

#include "rules/Board.h"

// "tablica" and one byte per cell in cell index order: 'a' where the board holds a mast, 'b'
// anywhere else (free or blocked); 107 bytes.
std::string FleetMessage(const int (&board)[kCells]);
// "000" and the cell's name: 5 bytes, or 6 for a cell in row 10.
std::string ShotMessage(int nCell);
// "kkkkk" and the text as it is.
std::string ChatMessage(std::string_view text);
