// Who a chat line comes from, told apart at a glance: the player's own lines stand at the right in
// dark blue (the classic desktop's, plain to read on the white list and far from the grey), the
// opponent's at the left in the list's own colour, the program's own lines in grey italics.
#pragma once

#include "platform/CListBox.h"

struct ChatLook {
    static constexpr CListBox::LineLook kOwn{true, RGB(0, 0, 128), false};
    static constexpr CListBox::LineLook kOpponent{};
    static constexpr CListBox::LineLook kProgram{false, RGB(112, 112, 112), true};
};
