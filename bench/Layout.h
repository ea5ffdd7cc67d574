// Where the benchmark driver finds things in the game window, in client pixels: controls from
// the main window's template (dialog units converted as the dialogs convert them) and cells from
// the game's own board geometry, so that nothing here repeats a position by hand.
#pragma once

namespace layout {

struct Point {
    int x;
    int y;
};

// The centre of the main window's control with this number.
Point Control(int id);
// The centres of a cell on the own board and on the enemy board.
Point OwnCell(int cell);
Point EnemyCell(int cell);
// A pixel on the own board's left grid line, which turns black with the window's first paint
// (the root window of the benchmark's X servers is white).
Point FirstPaint();
// A pixel in the stem of the banner's "F", which the window shows once it is connected; the
// banner's text starts at (110, 5) in the game's 55-point face.
inline constexpr Point kBanner = {116, 45};

}  // namespace layout
