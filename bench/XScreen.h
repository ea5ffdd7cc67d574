// The benchmark driver's hands and eyes on a private X server, through Xlib and XTest alone:
// finds a program's windows, reads their pixels, clicks and types into them. Positions are in
// a window's own client pixels; the screen turns them into root coordinates.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "Layout.h"

namespace xscreen {

using Clock = std::chrono::steady_clock;

// Starts a headless X server with a white root (so that an unpainted window never reads black)
// and returns its display name; the server is ended with the driver's other processes.
std::string StartServer();

class Screen {
public:
    explicit Screen(const std::string& display);

    const std::string& Name() const { return m_name; }
    Display* Connection() const { return m_dpy.get(); }

    // A viewable top-level window of the process with this title, waited for; 0 if none shows.
    Window Find(pid_t pid, const char* title, int timeoutMs) const;
    // True once the window is gone or no longer viewable.
    bool WaitGone(Window win, int timeoutMs) const;

    // The pixel as 0xRRGGBB, or -1 when it cannot be read (a window not viewable yet).
    long Pixel(Window win, layout::Point p) const;
    // Polls the pixel until it shows the colour; microseconds from `start` to the first read that
    // shows it, or -1 after the time.
    long long WaitPixel(Window win, layout::Point p, long colour, Clock::time_point start,
                        int timeoutMs) const;

    void PointTo(Window win, layout::Point p) const;
    // Presses and releases the first button where the pointer is, without waiting for the server.
    void PressAndRelease() const;
    void Click(Window win, layout::Point p) const;
    // Replaces a field's text: a click puts the window's focus there, the window takes the
    // keyboard, then Ctrl+A and the keys.
    void TypeInto(Window win, layout::Point field, const std::string& text) const;
    // Gives the window the keyboard and waits until the server reports it has it.
    bool Focus(Window win, int timeoutMs) const;
    void PressKey(unsigned long keysym) const;
    void Move(Window win, int x, int y) const;

private:
    std::string m_name;
    std::unique_ptr<Display, int (*)(Display*)> m_dpy;
};

// The X server may hand a window's colours back with their lowest bits dropped (pure white
// reads as FCFCFC under Xvfb), so a colour matches within a few steps per channel.
bool Near(long pixel, long colour);

inline constexpr long kBlack = 0x000000;
inline constexpr long kWhite = 0xFFFFFF;
inline constexpr long kFace = 0xC0C0C0;  // the window's grey

}  // namespace xscreen
