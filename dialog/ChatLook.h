// Who a chat line comes from, told apart at a glance: the player's own lines stand at the right in
// dark blue (the classic desktop's, plain to read on the white list and far from the grey), the
// opponent's at the left in the list's own colour, the program's own lines in grey italics. A
// screen reader says who wrote each line after its text.
#pragma once

#include "platform/CListBox.h"

struct ChatLook {
    static constexpr CListBox::LineLook kOwn{.bRight = true, .color = RGB(0, 0, 128), .pszDescription = "Ty"};
    static constexpr CListBox::LineLook kOpponent{.color = std::nullopt, .pszDescription = "Przeciwnik"};
    static constexpr CListBox::LineLook kProgram{
        .color = RGB(112, 112, 112), .bItalic = true, .pszDescription = "Program"};
};
