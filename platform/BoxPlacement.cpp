#include "BoxPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

// Before a window is first shown nobody knows its frame, and the window manager adds it around the
// position given. The box is framed like its owner, so the owner's frame stands in for the box's
// own: the whole framed box is then centred over the whole framed owner. Left to itself, the About
// box opened at the corner its template names, over the owner's title bar; Qt's own placing of a
// message box centres its inside on the owner's inside, half a title bar too high.
void CentreOverOwner(QWidget* pBox)
{
    QWidget* owner = pBox->parentWidget() ? pBox->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible() || QGuiApplication::platformName().startsWith("wayland"))
        return;
    const QRect ownerFrame = owner->frameGeometry();
    const QRect ownerClient = owner->geometry();
    const QMargins frame(ownerClient.left() - ownerFrame.left(), ownerClient.top() - ownerFrame.top(),
                         ownerFrame.right() - ownerClient.right(),
                         ownerFrame.bottom() - ownerClient.bottom());
    QRect placed(QPoint(0, 0), pBox->size().grownBy(frame));
    placed.moveCenter(ownerFrame.center());
    // An owner partly off the screen still has its box whole on the screen, where it fits.
    if (const QScreen* screen = owner->screen()) {
        const QRect room = screen->availableGeometry();
        placed.moveLeft(std::max(room.left(), std::min(placed.left(), room.right() - placed.width() + 1)));
        placed.moveTop(std::max(room.top(), std::min(placed.top(), room.bottom() - placed.height() + 1)));
    }
    // Placed by its inside, which a window manager leaves where it is put: given as the position
    // of a frame not yet known, the box landed a title bar higher than asked under openbox.
    pBox->setGeometry(QRect(placed.topLeft() + QPoint(frame.left(), frame.top()), pBox->size()));
}
