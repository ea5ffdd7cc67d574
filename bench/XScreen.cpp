#include "XScreen.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Procs.h"

namespace xscreen {

namespace {

// How often pixels are read: often enough to time paints to a fraction of a millisecond,
// rarely enough to leave the program measured its processor.
constexpr auto kPollStep = std::chrono::microseconds(250);
// How often the window list is read while waiting for a window.
constexpr auto kWindowStep = std::chrono::milliseconds(5);

// A window that is gone or not yet viewable makes requests fail; that only means "not yet".
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "watch: %s\n", what);
    std::exit(1);
}

bool Viewable(Display* dpy, Window win)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(dpy, win, &attributes) && attributes.map_state == IsViewable;
}

long WindowPid(Display* dpy, Window win)
{
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy, win, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

bool Titled(Display* dpy, Window win, const char* title)
{
    char* name = nullptr;
    const bool same = XFetchName(dpy, win, &name) && name && std::strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return same;
}

}  // namespace

bool Near(long pixel, long colour)
{
    if (pixel < 0)
        return false;
    for (int shift = 0; shift < 24; shift += 8) {
        const long a = (pixel >> shift) & 0xFF;
        const long b = (colour >> shift) & 0xFF;
        if (a - b > 4 || b - a > 4)
            return false;
    }
    return true;
}

namespace {

std::string DisplayName(int number)
{
    std::string name = ":";
    name += std::to_string(number);
    return name;
}

// Starts Xvfb on this display; true once it says, on the descriptor it is given, that it takes
// clients there. A display in use makes it give up at once.
bool StartServerOn(int number)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        Fail("no pipe for the X server");
    const std::string display = DisplayName(number);
    const pid_t pid = fork();
    if (pid == 0) {
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // -noreset: otherwise the server starts afresh whenever its last client leaves, and a
        // client connecting in that moment is turned away.
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-screen", "0", "1800x700x24", "-nolisten",
               "tcp", "-wr", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    procs::Adopt(pid);
    close(fds[1]);
    std::string said;
    char buffer[16];
    pollfd p{fds[0], POLLIN, 0};
    ssize_t n = 0;
    while (said.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0 &&
           (n = read(fds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, std::size_t(n));
    close(fds[0]);
    if (said == std::to_string(number) + "\n")
        return true;
    procs::Stop(pid);
    return false;
}

}  // namespace

std::string StartServer()
{
    // The search starts at a number of this process's own, away from the displays that other
    // programs on the machine (the test suites among them) are taking or giving up: a server
    // that gives a display up can remove the socket of the next one to take it.
    static int next = 600 + int(getpid() % 300);
    for (int tries = 0; tries < 20; ++tries) {
        const int number = next++;
        if (StartServerOn(number))
            return DisplayName(number);
    }
    Fail("Xvfb did not start");
}

namespace {

// A server that has just said it is ready has been seen to refuse the first connection now and
// then on a busy machine, so the connection is tried for a few seconds.
Display* OpenDisplay(const std::string& display)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    Display* dpy = XOpenDisplay(display.c_str());
    while (!dpy && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dpy = XOpenDisplay(display.c_str());
    }
    return dpy;
}

}  // namespace

Screen::Screen(const std::string& display) : m_name(display), m_dpy(OpenDisplay(display), &XCloseDisplay)
{
    if (!m_dpy)
        Fail(("cannot open the display " + display).c_str());
    XSetErrorHandler(IgnoreErrors);
    // The programs started later must not inherit this connection.
    fcntl(ConnectionNumber(m_dpy.get()), F_SETFD, FD_CLOEXEC);
}

Window Screen::Find(pid_t pid, const char* title, int timeoutMs) const
{
    Display* dpy = Connection();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                if (WindowPid(dpy, children[i]) == pid && Titled(dpy, children[i], title) &&
                    Viewable(dpy, children[i]))
                    found = children[i];
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(kWindowStep);
    } while (Clock::now() < deadline);
    return 0;
}

bool Screen::WaitGone(Window win, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Viewable(Connection(), win)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kWindowStep);
    }
    return true;
}

long Screen::Pixel(Window win, layout::Point p) const
{
    XImage* image = XGetImage(Connection(), win, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const long pixel = long(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

long long Screen::WaitPixel(Window win, layout::Point p, long colour, Clock::time_point start,
                            int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (Near(Pixel(win, p), colour))
            return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        std::this_thread::sleep_for(kPollStep);
    }
    return -1;
}

void Screen::PointTo(Window win, layout::Point p) const
{
    Display* dpy = Connection();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), p.x, p.y, &x, &y, &child);
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
}

void Screen::PressAndRelease() const
{
    XTestFakeButtonEvent(Connection(), 1, True, CurrentTime);
    XTestFakeButtonEvent(Connection(), 1, False, CurrentTime);
    XFlush(Connection());
}

void Screen::Click(Window win, layout::Point p) const
{
    PointTo(win, p);
    PressAndRelease();
    XSync(Connection(), False);
}

void Screen::PressKey(unsigned long keysym) const
{
    Display* dpy = Connection();
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

void Screen::TypeInto(Window win, layout::Point field, const std::string& text) const
{
    Click(win, field);
    // The keyboard does not simply follow the pointer: Qt gives the focus to a window it shows,
    // so with two windows on one server the keys could reach the other one.
    if (!Focus(win, 5000))
        Fail("a window does not take the keyboard");
    Display* dpy = Connection();
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
    XTestFakeKeyEvent(dpy, control, True, CurrentTime);
    PressKey(XK_a);
    XTestFakeKeyEvent(dpy, control, False, CurrentTime);
    for (char c : text)
        PressKey(static_cast<unsigned char>(c));  // digits and letters are their own keysyms
}

bool Screen::Focus(Window win, int timeoutMs) const
{
    Display* dpy = Connection();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
        XSync(dpy, False);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == win)
            return true;
        std::this_thread::sleep_for(kWindowStep);
    }
    return false;
}

void Screen::Move(Window win, int x, int y) const
{
    XMoveWindow(Connection(), win, x, y);
    XSync(Connection(), False);
}

}  // namespace xscreen
