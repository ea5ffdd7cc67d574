// The plain types, constants and small value classes the game code is written against:
// flags held in 32-bit integers, colours, points and rectangles, and the numbers of the
// messages, box styles and socket events it names. Nothing here touches Qt.
#pragma once

#include <cerrno>
#include <cstdint>
// SOCK_STREAM, the one socket kind the game names, is the system's own.
#include <sys/socket.h>

using BOOL = int;
using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using COLORREF = std::uint32_t;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c)
{
    return int(c & 0xFF);
}
constexpr int GetGValue(COLORREF c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c)
{
    return int((c >> 16) & 0xFF);
}

// Opaque handles: an icon loaded from the resources, a drawing context.
struct IconResource;
using HICON = const IconResource*;
using HCURSOR = HICON;
class CDC;
using HDC = CDC*;

struct CPoint {
    int x = 0;
    int y = 0;
};

// A rectangle whose right and bottom edges lie outside it, as fills and ellipses take it.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
using LPCRECT = const CRect*;

// Dialog results and the two standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// Message box styles: the buttons (only OK is used) and the icon kind.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_ICONERROR = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;

// The keys an area of the window's own painting hears (see CDialog::OnAreaKey).
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;

// What a combo box tells its dialog besides clicks: an item chosen from its list, the list
// opening; and its answer when no item is chosen.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr int CB_ERR = -1;

// Window messages the game sends itself.
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;

// System metrics.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
int GetSystemMetrics(int nIndex);

// Menu items and the system commands of the window's own menu.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
// What GetMenuState answers for a command the menu does not hold.
inline constexpr UINT kNoSuchItem = 0xFFFFFFFF;
inline constexpr UINT SC_CLOSE = 0xF060;

// The help command, raised by F1.
inline constexpr UINT ID_HELP = 0xE146;

// Socket kinds, events and results.
inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;
inline constexpr long FD_ALL_EVENTS = 0x3F;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int LB_ERR = -1;
inline constexpr int WSAEWOULDBLOCK = EWOULDBLOCK;
// A host name without addresses; beyond every errno value.
inline constexpr int WSAHOST_NOT_FOUND = 11001;
