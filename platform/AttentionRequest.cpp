#include "AttentionRequest.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// ICCCM 4.1.2.4: WM_HINTS is nine 32-bit words, the first of them the flags; bit 8 is the
// urgency hint. The other words belong to Qt and stay as they are.
constexpr std::size_t kHintWords = 9;
constexpr std::uint32_t kUrgencyFlag = 1u << 8;

xcb_connection_t* X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::array<std::uint32_t, kHintWords> ReadHints(xcb_connection_t* pConnection, xcb_window_t window)
{
    std::array<std::uint32_t, kHintWords> hints{};
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(pConnection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kHintWords);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(pConnection, cookie, nullptr);
    if (!reply)
        return hints;
    // Another client may have written anything there: only whole 32-bit words are taken.
    if (reply->format == 32) {
        const std::size_t nWords =
            std::min<std::size_t>(xcb_get_property_value_length(reply) / 4, kHintWords);
        std::memcpy(hints.data(), xcb_get_property_value(reply), nWords * 4);
    }
    std::free(reply);
    return hints;
}

// Read, change one bit, write back: Qt keeps its own input and state hints in the same words.
void SetUrgency(QWidget* pWindow, bool bUrgent)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    const auto window = static_cast<xcb_window_t>(pWindow->winId());
    auto hints = ReadHints(connection, window);
    hints[0] = bUrgent ? (hints[0] | kUrgencyFlag) : (hints[0] & ~kUrgencyFlag);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        kHintWords, hints.data());
    xcb_flush(connection);
}

// Asks the X server, not Qt's last word, which may lag behind: a window activated a moment ago
// has taken the focus before Qt has heard of it.
bool HasInputFocus(xcb_connection_t* pConnection, QWidget* pWindow)
{
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(pConnection, xcb_get_input_focus(pConnection), nullptr);
    if (!reply)
        return pWindow->isActiveWindow();
    const bool bFocused = reply->focus == static_cast<xcb_window_t>(pWindow->winId());
    std::free(reply);
    return bFocused;
}

}  // namespace

AttentionRequest::AttentionRequest(QWidget* pWindow) : QObject(pWindow), m_pWindow(pWindow)
{
    setObjectName(QStringLiteral("AttentionRequest"));
    pWindow->installEventFilter(this);
    // Taken off the application again by the filter's own destructor.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

AttentionRequest* AttentionRequest::For(QWidget* pWindow)
{
    if (auto* existing = pWindow->findChild<AttentionRequest*>(QStringLiteral("AttentionRequest"),
                                                               Qt::FindDirectChildrenOnly))
        return existing;
    return new AttentionRequest(pWindow);
}

void AttentionRequest::Raise(QWidget* pWidget)
{
    QWidget* window = pWidget->window();
    if (!window->isVisible())
        return;
    xcb_connection_t* connection = X11Connection();
    if (connection ? HasInputFocus(connection, window) : window->isActiveWindow())
        return;
    // Qt's own request may reach other desktops (Wayland's among them), but with Qt 6.4 on X11
    // it changed neither WM_HINTS nor _NET_WM_STATE under openbox; the hint below is what task
    // bars read.
    QApplication::alert(window, 0);
    if (!connection)
        return;
    SetUrgency(window, true);
    For(window)->m_bRaised = true;
}

void AttentionRequest::TakeBack()
{
    if (!m_bRaised)
        return;
    SetUrgency(m_pWindow, false);
    m_bRaised = false;
}

bool AttentionRequest::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::WindowActivate)
        TakeBack();
    return QObject::eventFilter(pWatched, pEvent);
}

// Qt reports the window inactive only a moment after it loses the focus, and not at all when
// the focus comes back within that moment; the hint may have been set in between, while the
// X server already had the focus elsewhere. The server's own word that the window has the focus
// again takes the hint back whatever Qt believes.
bool AttentionRequest::nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr*)
{
    if (!m_bRaised || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(pMessage);
    if ((event->response_type & ~0x80) != XCB_FOCUS_IN)
        return false;
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(pMessage);
    // A focus that only follows the pointer across the window is not the window's own.
    if (focus->event == static_cast<xcb_window_t>(m_pWindow->winId()) &&
        focus->detail != XCB_NOTIFY_DETAIL_POINTER)
        TakeBack();
    return false;
}
