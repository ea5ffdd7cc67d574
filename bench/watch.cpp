// The benchmark driver: starts the game and its floor on private headless X servers, plays the
// game window through the X server alone (clicks, keys, pixels: the program measured reads no
// settings and prints nothing for it), measures each figure beside its floor and prints the
// table. Every wait is for what the next step needs (a window, a pixel, a port, a process gone
// quiet); the only fixed pauses are the measurement windows themselves.
//
//   watch --game PATH --floor PATH --peer PATH --paint PATH [SECTION...]
//       SECTION: startup games idle latency paint size (none: all of them)
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Fleet.h"
#include "Layout.h"
#include "Procs.h"
#include "Stats.h"
#include "XScreen.h"
#include "net/WireMessages.h"
#include "posix/Sockets.h"
#include "resources/resource.h"

namespace {

using xscreen::Clock;
using xscreen::Screen;
using Samples = std::vector<double>;

constexpr int kStartRuns = 11;      // start-up runs per side
constexpr int kGames = 100;         // whole games in one window
constexpr int kIdleRounds = 10;     // ten-second windows of the idle cost
constexpr int kLatencyRounds = 10;  // shots each way
constexpr auto kAtRest = std::chrono::seconds(3);
constexpr auto kIdleWindow = std::chrono::seconds(10);
// A process counts as done with what it was handed once it has not run for this long.
constexpr int kQuietMs = 50;
constexpr const char* kTitle = "Fenrak";

struct Programs {
    std::string game;
    std::string floor;
    std::string peer;
    std::string paint;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

void Say(const std::string& what)
{
    std::fprintf(stderr, "== %s\n", what.c_str());
}

void Quiet(pid_t pid)
{
    if (!procs::WaitQuiet(pid, kQuietMs, 10000))
        Fail("a program measured does not come to rest");
}

// A program started on a screen, with its main window.
struct Running {
    pid_t pid;
    Window win;
    int output;  // what it prints, when that was asked for; otherwise -1
};

// Starts the program and waits for its first paint: clicks that come before it may be lost.
Running StartOn(const Screen& screen, const std::vector<std::string>& argv, bool keepOutput = false)
{
    Running r{-1, 0, -1};
    r.pid = procs::Spawn(argv, screen.Name(), keepOutput ? &r.output : nullptr);
    r.win = screen.Find(r.pid, kTitle, 20000);
    if (!r.win)
        Fail("no window from " + argv[0]);
    if (screen.WaitPixel(r.win, layout::FirstPaint(), xscreen::kBlack, Clock::now(), 20000) < 0)
        Fail("no paint from " + argv[0]);
    return r;
}

// Dismisses the game's box with this title with Enter once it opens. The box holds the keyboard
// first: Enter must never reach the main window, where it would close the program.
void Dismiss(const Screen& screen, const Running& game, const char* title)
{
    const Window box = screen.Find(game.pid, title, 20000);
    if (!box)
        Fail(std::string("no box ") + title);
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (screen.Focus(box, 5000))
            screen.PressKey(XK_Return);
        if (screen.WaitGone(box, 200))
            return;
    }
    Fail(std::string("the box ") + title + " stays open");
}

void ListenAsServer(const Screen& screen, const Running& game, int port)
{
    screen.Click(game.win, layout::Control(IDC_SERVER));
    screen.TypeInto(game.win, layout::Control(IDC_PORT), std::to_string(port));
    screen.Click(game.win, layout::Control(IDC_CONNECT));
    if (!procs::WaitListening(port, 10000))
        Fail("nothing listens on port " + std::to_string(port));
}

void ConnectAsClient(const Screen& screen, const Running& game, int port)
{
    screen.Click(game.win, layout::Control(IDC_CLIENT));
    screen.TypeInto(game.win, layout::Control(IDC_PORT), std::to_string(port));
    screen.Click(game.win, layout::Control(IDC_CONNECT));
}

void WaitConnected(const Screen& screen, const Running& game)
{
    if (screen.WaitPixel(game.win, layout::kBanner, xscreen::kBlack, Clock::now(), 30000) < 0)
        Fail("no connection shown");
}

// A raw peer in this mode connects to the game listening on the port; the peer's pid.
pid_t JoinPeer(const Programs& p, const Screen& screen, const Running& game, int port, const char* mode)
{
    const pid_t peer = procs::Spawn({p.peer, std::to_string(port), mode});
    WaitConnected(screen, game);
    return peer;
}

// The game listens on a fresh port and a raw peer in this mode connects to it; the peer's pid.
pid_t ConnectPeer(const Programs& p, const Screen& screen, const Running& game, const char* mode)
{
    const int port = procs::FreePort();
    ListenAsServer(screen, game, port);
    return JoinPeer(p, screen, game, port, mode);
}

// Places the fleet by clicks on the own board, then dismisses the completion box.
void PlaceFleet(const Screen& screen, const Running& game)
{
    for (int cell : bench::kFleet)
        screen.Click(game.win, layout::OwnCell(cell));
    Dismiss(screen, game, "Informacja");
}

// A shot at a cell of row 10, where no ship stands: a miss, marked as a white ellipse.
void FireAndWaitForMiss(const Screen& screen, const Running& game, int cell)
{
    Quiet(game.pid);
    screen.Click(game.win, layout::EnemyCell(cell));
    screen.Click(game.win, layout::Control(IDC_FIRE));
    if (screen.WaitPixel(game.win, layout::EnemyCell(cell), xscreen::kWhite, Clock::now(), 5000) < 0)
        Fail("the shot was not marked");
}

double Kb(long long kb)
{
    if (kb < 0)
        Fail("a process measured is gone");
    return double(kb);
}

//// 1. Start-up, idle memory, shared libraries

struct StartFigures {
    double mapUs;
    double paintUs;
    double rssKb;
    double pssKb;
    double libraries;
};

// Starts the program, sees its top-level window map (MapNotify on the root) and polls the
// first-paint pixel until it turns black; a while after that, reads its memory and libraries.
StartFigures MeasureStart(const Screen& screen, const std::string& program)
{
    Display* dpy = screen.Connection();
    const Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, True);  // drops the events of the run before
    const auto start = Clock::now();
    const pid_t pid = procs::Spawn({program}, screen.Name());
    Window win = 0;
    long long mapUs = -1;
    // Bounded: a program that never maps a window is reported as failing.
    while (!win && Clock::now() - start < std::chrono::seconds(20)) {
        while (!win && XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
                win = event.xmap.window;
                mapUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
            }
        }
        pollfd wake{ConnectionNumber(dpy), POLLIN, 0};
        if (!win)
            poll(&wake, 1, 100);
    }
    const long long paintUs = screen.WaitPixel(win, layout::FirstPaint(), xscreen::kBlack, start, 20000);
    if (!win || paintUs < 0)
        Fail("no window, or no first paint, from " + program);
    std::this_thread::sleep_until(start + std::chrono::microseconds(paintUs) + kAtRest);
    const StartFigures figures{double(mapUs), double(paintUs), Kb(procs::StatusKb(pid, "VmRSS:")),
                               Kb(procs::SmapsKb(pid, "Pss:")), double(procs::SharedLibraries(pid))};
    procs::Stop(pid);
    return figures;
}

void StartUp(const Programs& p, stats::Table& table)
{
    Say("start-up: " + std::to_string(kStartRuns) + " runs each of the game and the floor");
    const Screen screen(xscreen::StartServer());
    std::map<std::string, Samples> game, floor;
    for (int run = 0; run < kStartRuns; ++run) {
        for (auto* side : {&game, &floor}) {
            const StartFigures f = MeasureStart(screen, side == &game ? p.game : p.floor);
            (*side)["map"].push_back(f.mapUs);
            (*side)["paint"].push_back(f.paintUs);
            (*side)["rss"].push_back(f.rssKb);
            (*side)["pss"].push_back(f.pssKb);
            (*side)["libs"].push_back(f.libraries);
        }
    }
    table.Add("start-up: exec to window mapped (ms)", 1000, game["map"], floor["map"]);
    table.Add("start-up: exec to first paint (ms)", 1000, game["paint"], floor["paint"], "<= 1.25");
    table.Add("idle 3 s after first paint: RSS (MiB)", 1024, game["rss"], floor["rss"], "<= 1.15");
    table.Add("idle 3 s after first paint: PSS (MiB)", 1024, game["pss"], floor["pss"], "<= 1.15");
    table.Add("shared libraries mapped", 1, game["libs"], floor["libs"]);
}

//// 2. Memory over whole games against a raw peer

void Games(const Programs& p, stats::Table& table)
{
    Say("memory: " + std::to_string(kGames) + " whole games against the raw peer");
    const Screen screen(xscreen::StartServer());
    const Running game = StartOn(screen, {p.game});
    std::this_thread::sleep_for(kAtRest);
    std::vector<std::pair<double, double>> memory;  // RSS and PSS in kB, at rest and after each game
    const auto read = [&] {
        memory.emplace_back(Kb(procs::StatusKb(game.pid, "VmRSS:")), Kb(procs::SmapsKb(game.pid, "Pss:")));
    };
    read();
    // The game listens once; after each game it listens again by itself on the same port (it
    // plays on after each game unless told otherwise), and the next peer connects there.
    const int port = procs::FreePort();
    ListenAsServer(screen, game, port);
    for (int g = 1; g <= kGames; ++g) {
        if (!procs::WaitListening(port, 10000))
            Fail("the game does not listen again after game " + std::to_string(g - 1));
        const pid_t peer = JoinPeer(p, screen, game, port, "win");
        PlaceFleet(screen, game);
        Dismiss(screen, game, "Koniec");
        // The peer exits with 0 once the game has closed the connection after its last shot.
        if (procs::WaitExit(peer, 20000) != 0)
            Fail("game " + std::to_string(g) + " did not end");
        Quiet(game.pid);
        read();
    }
    procs::Stop(game.pid);
    // The first game also loads what any first game needs, so it stands apart from the rest.
    Samples first, rss, pss;
    first.push_back(memory[1].first - memory[0].first);
    for (std::size_t g = 2; g < memory.size(); ++g) {
        rss.push_back(memory[g].first - memory[g - 1].first);
        pss.push_back(memory[g].second - memory[g - 1].second);
    }
    table.Add("growth over the first game: RSS (kB)", 1, first);
    table.Add("growth per game, games 2-" + std::to_string(kGames) + ": RSS (kB)", 1, rss);
    table.Add("growth per game, games 2-" + std::to_string(kGames) + ": PSS (kB)", 1, pss);
    // What a long session keeps: everything the games after the second one added together.
    table.Add("RSS after game " + std::to_string(kGames) + " minus after game 2 (kB)", 1,
              {memory[kGames].first - memory[2].first});
    std::ostringstream note;
    note << "RSS/PSS in kB at rest, after games 1 and 2 and after every tenth game:";
    for (std::size_t g = 0; g < memory.size(); ++g)
        if (g <= 2 || g % 10 == 0)
            note << ' ' << memory[g].first << '/' << memory[g].second;
    table.Note(note.str());
}

//// 3. Idle cost: each process on an X server of its own, with its window holding the keyboard

struct Idler {
    std::unique_ptr<Screen> screen;
    Running program;
};

Idler StartIdler(const std::string& program)
{
    Idler idler{std::make_unique<Screen>(xscreen::StartServer()), {}};
    idler.program = StartOn(*idler.screen, {program});
    return idler;
}

void Idle(const Programs& p, stats::Table& table)
{
    Say("idle cost: " + std::to_string(kIdleRounds) + " windows of ten seconds");
    std::map<std::string, Idler> idlers;
    idlers["floor"] = StartIdler(p.floor);
    idlers["idle"] = StartIdler(p.game);
    for (const char* focused : {"floor", "idle"})
        idlers[focused].screen->Focus(idlers[focused].program.win, 5000);
    idlers["listening"] = StartIdler(p.game);
    ListenAsServer(*idlers["listening"].screen, idlers["listening"].program, procs::FreePort());
    idlers["connected"] = StartIdler(p.game);
    ConnectPeer(p, *idlers["connected"].screen, idlers["connected"].program, "hold");
    // In a battle, waiting for the opponent: fleets exchanged, and this side's shot missed.
    idlers["battle"] = StartIdler(p.game);
    Idler& battle = idlers["battle"];
    ConnectPeer(p, *battle.screen, battle.program, "fleet");
    PlaceFleet(*battle.screen, battle.program);
    FireAndWaitForMiss(*battle.screen, battle.program, 99);

    // Each window starts from a sample of the one before.
    std::map<std::string, Samples> cpuMs, ns, wakeUps;
    std::map<std::string, long long> ticks;
    std::map<std::string, procs::Tasks> tasks;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const auto& [name, idler] : idlers) {
        ticks[name] = procs::CpuTicks(idler.program.pid);
        tasks[name] = procs::SampleTasks(idler.program.pid);
    }
    const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    for (int round = 0; round < kIdleRounds; ++round) {
        std::this_thread::sleep_for(kIdleWindow);
        for (const auto& [name, idler] : idlers) {
            const long long now = procs::CpuTicks(idler.program.pid);
            cpuMs[name].push_back(double(now - ticks[name]) * msPerTick);
            ticks[name] = now;
            procs::Tasks sample = procs::SampleTasks(idler.program.pid);
            const procs::Task growth = procs::Growth(tasks[name], sample);
            wakeUps[name].push_back(double(growth.switches));
            ns[name].push_back(double(growth.ns));
            tasks[name] = std::move(sample);
        }
    }
    for (const auto& [name, idler] : idlers)
        procs::Stop(idler.program.pid);
    const char* states[] = {"idle", "listening", "connected", "battle"};
    for (const char* s : states)
        table.Add(std::string("CPU per 10 s, ") + s + " (ms, utime+stime)", 1, cpuMs[s], cpuMs["floor"],
                  "<= 1.00");
    for (const char* s : states)
        table.Add(std::string("CPU per 10 s, ") + s + " (ms, schedstat)", 1e6, ns[s], ns["floor"], "<= 1.00");
    for (const char* s : states)
        table.Add(std::string("wake-ups per 10 s, ") + s, 1, wakeUps[s], wakeUps["floor"], "<= 1.00");
}

//// 4. Latency: fire button to the opponent's repaint, beside bytes to the floor's repaint

// Clicks an enemy cell to name the target and rests the pointer on the fire button; once both
// windows are at rest, presses and releases it and times the opponent's repaint of the mark.
double TimeFire(const Screen& screen, const Running& shooter, const Running& target, int cell)
{
    // Both at rest first: the last fleet sent and taken in, so that the shot is allowed.
    Quiet(target.pid);
    Quiet(shooter.pid);
    screen.Click(shooter.win, layout::EnemyCell(cell));
    screen.PointTo(shooter.win, layout::Control(IDC_FIRE));
    Quiet(shooter.pid);
    Quiet(target.pid);
    if (xscreen::Near(screen.Pixel(target.win, layout::OwnCell(cell)), xscreen::kWhite))
        Fail("the mark shows before the shot");
    const auto start = Clock::now();
    screen.PressAndRelease();
    const long long us = screen.WaitPixel(target.win, layout::OwnCell(cell), xscreen::kWhite, start, 5000);
    if (us < 0)
        Fail("a shot was not shown");
    return double(us);
}

// A raw connection of the driver's own, which writes shot messages to a listening program.
class RawShooter {
public:
    RawShooter(const Screen& screen, const Running& target, int port) : m_screen(screen), m_target(target)
    {
        m_fd = ConnectWithin(*NumericAddress("loopback", std::uint16_t(port)), std::chrono::seconds(10));
        if (m_fd < 0)
            Fail("cannot connect to port " + std::to_string(port));
    }
    ~RawShooter() { close(m_fd); }
    RawShooter(const RawShooter&) = delete;
    RawShooter& operator=(const RawShooter&) = delete;

    // Writes the shot in one write once the target is at rest, and times until its own-board
    // cell shows the colour.
    double Time(int cell, long colour)
    {
        Quiet(m_target.pid);
        const layout::Point mark = layout::OwnCell(cell);
        if (xscreen::Near(m_screen.Pixel(m_target.win, mark), colour))
            Fail("the pixel shows the colour before the write");
        const std::string shot = ShotMessage(cell);
        const auto start = Clock::now();
        if (!SendAll(m_fd, shot, std::chrono::seconds(5)))
            Fail("a write to a program measured failed");
        const long long us = m_screen.WaitPixel(m_target.win, mark, colour, start, 5000);
        if (us < 0)
            Fail("a written shot was not shown");
        return double(us);
    }

private:
    const Screen& m_screen;
    const Running& m_target;
    int m_fd;
};

void Latency(const Programs& p, stats::Table& table)
{
    Say("latency: " + std::to_string(kLatencyRounds) + " shots each way between two games, " +
        std::to_string(kLatencyRounds) + " from a raw peer, " + std::to_string(3 * kLatencyRounds) +
        " to the floor");
    // The floor, and a game that the driver shoots at itself, side by side on one screen. Each
    // window moves aside before the next one maps, so that none is ever covered.
    const Screen single(xscreen::StartServer());
    const Running raw = StartOn(single, {p.game});
    single.Move(raw.win, 900, 0);
    const int rawPort = procs::FreePort();
    ListenAsServer(single, raw, rawPort);
    const Running floor = StartOn(single, {p.floor, "--battle", "--listen", "0"}, true);
    const std::string floorPort = procs::ReadLine(floor.output, "port ", 5000);
    if (floorPort.empty())
        Fail("the floor did not listen");

    // Two games on one screen, connected, fleets placed.
    const Screen pair(xscreen::StartServer());
    const Running client = StartOn(pair, {p.game});
    pair.Move(client.win, 900, 0);
    const Running server = StartOn(pair, {p.game});
    const int port = procs::FreePort();
    ListenAsServer(pair, server, port);
    ConnectAsClient(pair, client, port);
    WaitConnected(pair, server);
    WaitConnected(pair, client);
    PlaceFleet(pair, server);
    PlaceFleet(pair, client);

    // Every shot goes to row 10, where no ship stands, so each message is six bytes and each mark
    // is a miss. The floor marks a cell on its first shot and clears it on the next.
    Samples fire, floorFire;
    RawShooter toFloor(single, floor, std::atoi(floorPort.c_str()));
    for (int k = 0; k < kLatencyRounds; ++k) {
        const int cell = 90 + k;
        fire.push_back(TimeFire(pair, server, client, cell));
        floorFire.push_back(toFloor.Time(cell, xscreen::kWhite));
        fire.push_back(TimeFire(pair, client, server, cell));
        floorFire.push_back(toFloor.Time(cell, xscreen::kFace));
    }
    procs::Stop(server.pid);
    procs::Stop(client.pid);

    // The receiving side alone, measured as the floor is, taking turns with the floor.
    Samples bytes, floorBytes;
    RawShooter toGame(single, raw, rawPort);
    for (int k = 0; k < kLatencyRounds; ++k) {
        bytes.push_back(toGame.Time(90 + k, xscreen::kWhite));
        floorBytes.push_back(toFloor.Time(90 + k, xscreen::kWhite));
    }
    procs::Stop(raw.pid);
    procs::Stop(floor.pid);
    table.Add("latency: fire to opponent's repaint (ms)", 1000, fire, floorFire, "<= 1.20");
    table.Add("latency: 6 bytes to the repaint (ms)", 1000, bytes, floorBytes);
}

//// 5. One full paint, offscreen

void Paint(const Programs& p, stats::Table& table)
{
    Say("paint: one full paint, offscreen");
    int output = -1;
    const pid_t pid = procs::Spawn({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", p.paint}, {}, &output);
    std::istringstream lines(procs::ReadAll(output));
    if (procs::WaitExit(pid, 10000) != 0)
        Fail("the paint benchmark failed");
    // "paint product|floor" followed by the runs' medians in microseconds.
    std::map<std::string, Samples> runs;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, side;
        fields >> word >> side;
        for (double us; word == "paint" && fields >> us;)
            runs[side].push_back(us);
    }
    table.Add("one full paint, offscreen (us)", 1, runs["product"], runs["floor"], "<= 1.00");
}

//// 6. Size

double FileSize(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        Fail("no file " + path);
    return double(info.st_size);
}

void Size(const Programs& p, stats::Table& table)
{
    table.Add("binary size (KiB)", 1024, {FileSize(p.game)}, {FileSize(p.floor)});
}

int Usage()
{
    std::fprintf(stderr, "usage: watch --game PATH --floor PATH --peer PATH --paint PATH"
                         " [startup] [games] [idle] [latency] [paint] [size]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Programs programs;
    const std::map<std::string, std::string*> options = {{"--game", &programs.game},
                                                         {"--floor", &programs.floor},
                                                         {"--peer", &programs.peer},
                                                         {"--paint", &programs.paint}};
    using Section = std::function<void(const Programs&, stats::Table&)>;
    const std::vector<std::pair<std::string, Section>> all = {{"startup", StartUp}, {"games", Games},
                                                              {"idle", Idle},       {"latency", Latency},
                                                              {"paint", Paint},     {"size", Size}};
    std::set<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const auto option = options.find(argv[i]);
        if (option != options.end() && i + 1 < argc)
            *option->second = argv[++i];
        else
            wanted.insert(argv[i]);
    }
    for (const auto& [name, path] : options)
        if (path->empty())
            return Usage();
    for (const std::string& name : wanted)
        if (std::none_of(all.begin(), all.end(), [&](const auto& s) { return s.first == name; }))
            return Usage();
    stats::Table table;
    for (const auto& [name, section] : all)
        if (wanted.empty() || wanted.count(name))
            section(programs, table);
    table.Print();
    return 0;
}
