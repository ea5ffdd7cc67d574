// The watcher: times a program from outside, through the X server alone, so that the program
// measured reads no settings and prints nothing for it. Xlib and XTest only, no Qt.
//
//   watch start X Y HOLD_MS PROGRAM [ARG...]
//       Starts PROGRAM, sees its top-level window map (MapNotify on the root) and polls the
//       window's pixel (X, Y) until the first paint turns it black. HOLD_MS after the first
//       paint it reads the process's resident and proportional set sizes and the number of
//       shared libraries it has mapped, then ends it. Prints
//       "start MAP_US PAINT_US RSS_KB PSS_KB LIBS".
//   watch fire PICK_X PICK_Y FIRE_X FIRE_Y WIN X Y RRGGBB TIMEOUT_MS
//       Clicks PICK (root coordinates) to choose a target, then clicks FIRE and polls pixel
//       (X, Y) of window WIN until it shows the colour. Prints "latency US" (from the press).
//   watch send TIMEOUT_MS PORT WIN X Y RRGGBB MESSAGE [PORT WIN X Y RRGGBB MESSAGE...]
//       For each group: sends MESSAGE in one write on a connection to 127.0.0.1:PORT (one
//       connection per port, kept for all its messages), then polls pixel (X, Y) of window WIN
//       until it shows the colour. Prints "latency US PORT" per message (from the write).
//   watch waitpix WIN X Y RRGGBB TIMEOUT_MS
//       Succeeds once the pixel shows the colour.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int Int(const char* s)
{
    return int(std::strtol(s, nullptr, 0));
}
long Colour(const char* s)
{
    return std::strtol(s, nullptr, 16);
}
Window Win(const char* s)
{
    return Window(std::strtoul(s, nullptr, 0));
}

// How often the window's pixels are read: often enough to time paints to a fraction of a
// millisecond, rarely enough to leave the program measured its processor.
constexpr auto kPollStep = std::chrono::microseconds(250);

long long MicrosSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// A window that is gone or not yet viewable makes XGetImage fail; that only means "not yet".
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// -1 when the pixel cannot be read.
long ReadPixel(Display* dpy, Window win, int x, int y)
{
    XImage* image = XGetImage(dpy, win, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const long pixel = long(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

// The X server may hand a window's colours back with their lowest bits dropped (pure white
// reads as FCFCFC under Xvfb), so a colour matches within a few steps per channel.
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

// Polls until the pixel has the colour; the time of the first read that shows it, or -1.
long long WaitForPixel(Display* dpy, Window win, int x, int y, long colour, Clock::time_point start,
                       int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (Near(ReadPixel(dpy, win, x, y), colour))
            return MicrosSince(start);
        std::this_thread::sleep_for(kPollStep);
    }
    return -1;
}

// The connection to the X server, closed when it goes out of scope.
using Connection = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

Connection Open()
{
    Connection dpy(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!dpy) {
        std::fprintf(stderr, "watch: cannot open the display\n");
        std::exit(2);
    }
    XSetErrorHandler(IgnoreErrors);
    return dpy;
}

void Click(Display* dpy, int x, int y)
{
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

long long FieldKb(const std::string& path, const std::string& field)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size(), field) == 0)
            return std::atoll(line.c_str() + field.size());
    return -1;
}

// Distinct shared objects among the process's mappings.
int SharedLibraries(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        const std::size_t base = path.rfind('/');
        if (path.find(".so", base) != std::string::npos)
            files.insert(path);
    }
    return int(files.size());
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int Start(int x, int y, int holdMs, char** argv)
{
    const Connection connection = Open();
    Display* dpy = connection.get();
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    // The program measured must not inherit the watcher's own connection.
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 1);
        dup2(null, 2);
        execv(argv[0], argv);
        _exit(127);
    }

    // Bounded: a program that never maps a window is reported as failing.
    Window win = 0;
    long long mapUs = -1;
    const int fd = ConnectionNumber(dpy);
    while (!win && MicrosSince(start) < 20'000'000) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
                win = event.xmap.window;
                mapUs = MicrosSince(start);
                break;
            }
        }
        if (!win) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
        }
    }
    if (!win) {
        Stop(pid);
        std::fprintf(stderr, "watch: no window mapped\n");
        return 1;
    }
    const long long paintUs = WaitForPixel(dpy, win, x, y, 0x000000, start, 20'000);
    if (paintUs < 0) {
        Stop(pid);
        std::fprintf(stderr, "watch: the first paint never showed\n");
        return 1;
    }
    std::this_thread::sleep_until(start + std::chrono::microseconds(paintUs) +
                                  std::chrono::milliseconds(holdMs));
    const std::string proc = "/proc/" + std::to_string(pid);
    const long long rss = FieldKb(proc + "/status", "VmRSS:");
    const long long pss = FieldKb(proc + "/smaps_rollup", "Pss:");
    const int libs = SharedLibraries(pid);
    Stop(pid);
    std::printf("start %lld %lld %lld %lld %d\n", mapUs, paintUs, rss, pss, libs);
    return 0;
}

int Fire(int pickX, int pickY, int fireX, int fireY, Window win, int x, int y, long colour, int timeoutMs)
{
    const Connection connection = Open();
    Display* dpy = connection.get();
    Click(dpy, pickX, pickY);
    // The target's name reaches the field and the pointer rests on the button (its hover look
    // drawn) before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeMotionEvent(dpy, -1, fireX, fireY, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (Near(ReadPixel(dpy, win, x, y), colour)) {
        std::fprintf(stderr, "watch: the pixel shows the colour before the click\n");
        return 1;
    }
    const auto start = Clock::now();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    const long long us = WaitForPixel(dpy, win, x, y, colour, start, timeoutMs);
    if (us < 0)
        return 1;
    std::printf("latency %lld\n", us);
    return 0;
}

// One connection per port for all its messages; each message is timed from its write until
// its pixel shows the colour. Messages to different programs may take turns, so that a busy
// moment of the machine falls on both.
int Send(int timeoutMs, char** shots, int count)
{
    const Connection connection = Open();
    Display* dpy = connection.get();
    std::map<int, int> connections;
    for (int i = 0; i + 5 < count; i += 6) {
        const int port = Int(shots[i]);
        const Window win = Win(shots[i + 1]);
        const int x = Int(shots[i + 2]);
        const int y = Int(shots[i + 3]);
        const long colour = Colour(shots[i + 4]);
        const char* message = shots[i + 5];
        int& fd = connections[port];
        if (fd == 0) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                std::perror("watch: connect");
                return 1;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        // The window has taken the connection, and finished its last repaint, before the clock starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (Near(ReadPixel(dpy, win, x, y), colour)) {
            std::fprintf(stderr, "watch: the pixel shows the colour before the write\n");
            return 1;
        }
        const auto start = Clock::now();
        if (write(fd, message, std::strlen(message)) != ssize_t(std::strlen(message)))
            return 1;
        const long long us = WaitForPixel(dpy, win, x, y, colour, start, timeoutMs);
        if (us < 0)
            return 1;
        std::printf("latency %lld %d\n", us, port);
        std::fflush(stdout);
    }
    for (const auto& [port, fd] : connections)
        close(fd);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: watch start X Y HOLD_MS PROGRAM [ARG...]\n"
                 "       watch fire PICK_X PICK_Y FIRE_X FIRE_Y WIN X Y RRGGBB TIMEOUT_MS\n"
                 "       watch send TIMEOUT_MS PORT WIN X Y RRGGBB MESSAGE [PORT WIN X Y RRGGBB MESSAGE...]\n"
                 "       watch waitpix WIN X Y RRGGBB TIMEOUT_MS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::string command = argv[1];
    if (command == "start" && argc >= 6)
        return Start(Int(argv[2]), Int(argv[3]), Int(argv[4]), argv + 5);
    if (command == "fire" && argc == 11)
        return Fire(Int(argv[2]), Int(argv[3]), Int(argv[4]), Int(argv[5]), Win(argv[6]), Int(argv[7]),
                    Int(argv[8]), Colour(argv[9]), Int(argv[10]));
    if (command == "send" && argc >= 9)
        return Send(Int(argv[2]), argv + 3, argc - 3);
    if (command == "waitpix" && argc == 7) {
        const Connection connection = Open();
        Display* dpy = connection.get();
        return WaitForPixel(dpy, Win(argv[2]), Int(argv[3]), Int(argv[4]), Colour(argv[5]), Clock::now(),
                            Int(argv[6])) < 0;
    }
    return Usage();
}
