// BoxPlacement: where a box (a message box, an owned dialog such as the About box) stands: centred
// over the window it belongs to. Maps onto the position of a Qt top-level window, given before it
// is first shown. Leaves placement to the compositor on Wayland, where a client cannot place its
// windows: there the box's transient parent (its owner) has the compositor centre it.
#pragma once

class QWidget;

// Once the box has its size, before it is shown; a box without an owner, or whose owner is not
// shown, stays where the window system puts it.
void CentreOverOwner(QWidget* pBox);
