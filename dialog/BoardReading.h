// BoardReading: what a screen reader says of each cell of the two boards, in the window's own
// words: the cell's name, then what lies there ("B7, maszt"). The words are the README's. No
// window: the window reads its boards through these.
#pragma once

#include <string>

class BoardReading {
public:
    static constexpr const char* kWordWater = "woda";
    static constexpr const char* kWordMast = "maszt";
    static constexpr const char* kWordHit = "trafiony";
    static constexpr const char* kWordMiss = "pudlo";
    // After a lost game: a mast of the opponent's that was never hit.
    static constexpr const char* kWordUnhitMast = "maszt nietrafiony";

    // A cell of the own board: its code there (free, blocked or mast) and the opponent's shot.
    static std::string OwnCell(int nCell, int nBoard, int nShot);
    // A cell of the opponent's board: this player's shot there and, while the end of a lost game
    // shows the masts never hit, the opponent's fleet there. A cell not fired at is water to the
    // player, as it is drawn.
    static std::string EnemyCell(int nCell, int nShot, int nFleet, bool bFleetShown);
};
