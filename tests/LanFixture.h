// Two machines on one home network, made for one test out of network namespaces that belong to
// this process alone: "a" and "b", joined by one veth pair and by nothing else, which the fixture
// proves before anything runs (as the router tests prove theirs). Each machine has a system bus
// (dbus-daemon) and an avahi-daemon of its own. They run in mount namespaces of their own, where
// /run is a fresh tmpfs whose dbus and avahi-daemon folders are the test's, and /etc/avahi/services
// is too: the daemons of the two machines never meet each other or the machine's own.
//
// The test's own thread moves to machine a, where the code under test runs. Machine a's bus
// listens where this process's system bus already points (DBUS_SYSTEM_BUS_ADDRESS, set for every
// test before anything reaches D-Bus, which reads it once a process); machine b is reached only
// through the independent tools, avahi-publish and avahi-browse, run there. Every wait runs the
// Qt loop, so that a window on machine a keeps running while the test waits for a tool.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <map>

#include "RouterFixture.h"
#include "TestKit.h"

namespace testkit {

// One service as avahi-browse resolved it on a machine.
struct BrowsedService {
    std::string interface;
    std::string protocol;  // IPv4 or IPv6
    std::string name;
    std::string address;
    int nPort = 0;
};

class LanMachines {
public:
    static constexpr const char* kPrefix = "qln";
    static constexpr const char* kInterface = "lan0";

    // Why no network can be made here, or an empty text.
    static std::string Unavailable()
    {
        if (::geteuid() != 0)
            return "network and mount namespaces need root";
        for (const char* program : {"ip", "dbus-daemon", "avahi-daemon", "avahi-browse", "avahi-publish"})
            if (FindProgram(program).empty())
                return std::string(program) + " is not installed (iproute2, dbus, avahi-daemon, avahi-utils)";
        if (BusFolderOfThisProcess().empty())
            return "DBUS_SYSTEM_BUS_ADDRESS names no unix path for machine a's bus";
        return {};
    }

    // Where this process's system bus listens once machine a runs one.
    static std::filesystem::path BusFolderOfThisProcess()
    {
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        const std::string_view prefix = "unix:path=";
        if (!address || std::string_view(address).rfind(prefix, 0) != 0)
            return {};
        const std::filesystem::path socket(std::string_view(address).substr(prefix.size()));
        return socket.filename() == "system_bus_socket" ? socket.parent_path() : std::filesystem::path();
    }

    struct Settings {
        // Off: the link carries IPv6 alone, its link-local addresses.
        bool bIpv4 = true;
        // Off: machine a has its bus but no avahi-daemon.
        bool bAvahiOnA = true;
    };

    LanMachines()
        : m_tag(std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(NextSerial()))
    {
    }
    ~LanMachines() { TearDown(); }
    LanMachines(const LanMachines&) = delete;
    LanMachines& operator=(const LanMachines&) = delete;

    // Makes the namespaces and the link, proves they lead nowhere else, starts the daemons and
    // moves the calling thread to machine a. Throws with the reason when a step fails.
    void Build(const Settings& settings)
    {
        RemoveLeftoverNamespaces(kPrefix);
        m_dir = std::filesystem::temp_directory_path() / ("quirnel-lan-" + m_tag);
        for (const char* role : {"a", "b"}) {
            std::filesystem::create_directories(m_dir / role / "avahi");
            std::filesystem::create_directories(m_dir / role / "services");
            m_busFolders[role] = std::string(role) == "a" ? BusFolderOfThisProcess() : m_dir / role / "dbus";
            std::filesystem::create_directories(m_busFolders[role]);
            AddNamespace(Name(role));
        }
        Link(settings.bIpv4);
        CheckIsolated();
        AwaitLinkLocal();
        for (const char* role : {"a", "b"}) {
            StartBus(role);
            if (std::string(role) == "b" || settings.bAvahiOnA)
                StartAvahi(role);
        }
        m_originalNamespace = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        m_bOnA = true;
        EnterNamespace(Name("a"));
    }

    std::string Name(const std::string& role) const { return m_tag + "-" + role; }
    std::string Address(const std::string& role) const { return m_net.Host(role == "a" ? 1 : 2); }
    std::string HostName(const std::string& role) const { return "quirnel-" + role; }

    // ---- The daemons ------------------------------------------------------------------------

    void StartAvahi(const std::string& role)
    {
        const auto config = m_dir / role / "avahi-daemon.conf";
        std::ofstream(config) << AvahiConfig(role);
        const auto log = m_dir / role / "avahi.log";
        std::filesystem::remove(log);
        m_daemons[role + "/avahi"] = Spawn(role,
                                           {FindProgram("avahi-daemon"), "--no-drop-root", "--no-chroot",
                                            "--no-rlimits", "--no-proc-title", "-f", config.string()},
                                           log);
        AwaitLogLine(log, "Server startup complete", role + "'s avahi-daemon");
    }

    // Ends a machine's avahi-daemon as a crash would, at once; its bus stays.
    void KillAvahi(const std::string& role) { Stop(role + "/avahi", SIGKILL); }

    // Stops a machine's daemon where it stands, as one that hangs: "avahi" (its avahi-daemon) or
    // "bus" (its system bus). It answers nothing until Resume; its sockets stay open.
    void Pause(const std::string& role, const std::string& daemon) { ::kill(Pid(role, daemon), SIGSTOP); }
    void Resume(const std::string& role, const std::string& daemon) { ::kill(Pid(role, daemon), SIGCONT); }
    pid_t Pid(const std::string& role, const std::string& daemon) const
    {
        return m_daemons.at(role + "/" + daemon);
    }

    // Reloads the services of the machine's /etc/avahi/services, as the daemon does on SIGHUP.
    void ReloadServices(const std::string& role) const { ::kill(m_daemons.at(role + "/avahi"), SIGHUP); }

    // The folder that is /etc/avahi/services on the machine.
    std::filesystem::path ServicesFolder(const std::string& role) const { return m_dir / role / "services"; }

    std::string AvahiLog(const std::string& role) const { return Slurp(m_dir / role / "avahi.log"); }

    // ---- The tools --------------------------------------------------------------------------

    // Announces a game from the machine until StopPublishing; the name as given, bytes and all.
    void Publish(const std::string& role, const std::string& name, std::uint16_t port)
    {
        PublishAll(role, {name}, port);
    }

    // Announces the games together, which takes the daemon's probing once rather than once each.
    void PublishAll(const std::string& role, const std::vector<std::string>& names, std::uint16_t port)
    {
        std::vector<std::pair<std::string, std::filesystem::path>> started;
        for (const std::string& name : names)
            started.emplace_back(
                name, StartPublishing(role, name, {"-s", name, "_quirnel._tcp", std::to_string(port)}));
        for (const auto& [name, log] : started)
            AwaitLogLine(log, "Established under name", "avahi-publish of " + name);
    }

    // A game announced at a host of a made-up name, which the machine announces too at whatever
    // address it is given (one that leads nowhere, say).
    struct Elsewhere {
        std::string name;
        std::string host;
        std::string address;
    };
    void PublishAt(const std::string& role, const std::vector<Elsewhere>& games, std::uint16_t port)
    {
        std::vector<std::pair<std::string, std::filesystem::path>> started;
        for (const Elsewhere& game : games) {
            const std::string host = game.host + ".local";
            started.emplace_back(host, StartPublishing(role, host, {"-a", "-R", host, game.address}));
            started.emplace_back(game.name, StartPublishing(role, game.name,
                                                            {"-s", "-H", host, game.name, "_quirnel._tcp",
                                                             std::to_string(port)}));
        }
        for (const auto& [name, log] : started)
            AwaitLogLine(log, "Established under name", "avahi-publish of " + name);
    }

    // The tool ends as a player's program does when it quits: its announcement is withdrawn.
    void StopPublishing(const std::string& name)
    {
        const auto it = m_publishers.find(name);
        if (it == m_publishers.end())
            return;
        StopProcess(it->second, SIGTERM);
        m_publishers.erase(it);
    }

    // The games avahi-browse finds and resolves from the machine, as it lists them when it has
    // heard all there is for now.
    std::vector<BrowsedService> Browse(const std::string& role)
    {
        const auto log = m_dir / role / "browse.out";
        const pid_t pid = Spawn(role, {FindProgram("avahi-browse"), "-rtp", "_quirnel._tcp"}, log);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                StopProcess(pid, SIGKILL);
                break;
            }
            Pump(20);
        }
        std::vector<BrowsedService> services;
        std::istringstream lines(Slurp(log));
        for (std::string line; std::getline(lines, line);) {
            const std::vector<std::string> fields = Split(line, ';');
            if (fields.size() >= 9 && fields[0] == "=")
                services.push_back(
                    {fields[1], fields[2], Unescaped(fields[3]), fields[7], std::atoi(fields[8].c_str())});
        }
        return services;
    }

private:
    // Starts avahi-publish on the machine with these arguments, known by `what` to StopPublishing;
    // its log.
    std::filesystem::path StartPublishing(const std::string& role, const std::string& what,
                                          const std::vector<std::string>& arguments)
    {
        const auto log = m_dir / role / ("publish-" + std::to_string(++m_nPublished) + ".log");
        std::vector<std::string> argv = {FindProgram("avahi-publish")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_publishers[what] = Spawn(role, argv, log);
        return log;
    }

    static int NextSerial()
    {
        static std::atomic<int> serial{0};
        return ++serial;
    }

    static std::string Slurp(const std::filesystem::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    static std::vector<std::string> Split(const std::string& line, char separator)
    {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream stream(line);
        while (std::getline(stream, field, separator))
            fields.push_back(field);
        return fields;
    }

    // avahi-browse writes a name's dots, backslashes and bytes outside printable ASCII as DNS
    // escapes: \. \\ and \DDD in decimal.
    static std::string Unescaped(const std::string& text)
    {
        std::string name;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto digit = [&](std::size_t k) {
                return k < text.size() && std::isdigit((unsigned char)text[k]);
            };
            if (text[i] == '\\' && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
                name.push_back(char(std::atoi(text.substr(i + 1, 3).c_str())));
                i += 3;
            } else if (text[i] == '\\' && i + 1 < text.size()) {
                name.push_back(text[++i]);
            } else {
                name.push_back(text[i]);
            }
        }
        return name;
    }

    void AddNamespace(const std::string& name)
    {
        MustRun({"ip", "netns", "add", name});
        m_namespaces.push_back(name);
        MustRun({"ip", "-n", name, "link", "set", "lo", "up"});
        // The link-local addresses are usable at once, not after a second of duplicate detection.
        RunInNamespace(name, [] {
            for (const char* setting :
                 {"/proc/sys/net/ipv6/conf/default/accept_dad", "/proc/sys/net/ipv6/conf/all/accept_dad"})
                std::ofstream(setting) << "0\n";
            return true;
        });
    }

    void Link(bool bIpv4)
    {
        m_net = UnusedNets({"10.215.7.0", "10.215.8.0", "172.29.215.0", "192.168.215.0"}, 1)[0];
        MustRun({"ip", "link", "add", kInterface, "netns", Name("a"), "type", "veth", "peer", kInterface,
                 "netns", Name("b")});
        for (const char* role : {"a", "b"}) {
            if (bIpv4)
                MustRun({"ip", "-n", Name(role), "addr", "add", Address(role) + "/24", "dev", kInterface});
            MustRun({"ip", "-n", Name(role), "link", "set", kInterface, "up"});
        }
    }

    // Every interface of either machine is loopback or the veth whose other end lies in the
    // other machine, and the machine's own namespace has no end of it.
    void CheckIsolated() const
    {
        for (const char* role : {"a", "b"}) {
            const std::string other = Name(std::string(role) == "a" ? "b" : "a");
            std::istringstream links(NamespaceLinks(Name(role)));
            for (std::string line; std::getline(links, line);) {
                if (line.empty() || line.find("LOOPBACK") != std::string::npos)
                    continue;
                if (line.find("link-netns " + other) == std::string::npos)
                    throw std::runtime_error("machine " + std::string(role) +
                                             " has a link that leads elsewhere: " + line);
            }
        }
        if (MustRun({"ip", "-o", "link", "show"}).find(m_tag) != std::string::npos)
            throw std::runtime_error("the machine's own namespace has a link into the test network");
    }

    void AwaitLinkLocal() const
    {
        for (const char* role : {"a", "b"}) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (MustRun({"ip", "-n", Name(role), "-6", "addr", "show", "dev", kInterface, "scope", "link"})
                       .find("fe80::") == std::string::npos) {
                if (std::chrono::steady_clock::now() > giveUp)
                    throw std::runtime_error("no link-local address on machine " + std::string(role));
                Pump(20);
            }
        }
    }

    // A bus of the machine's own: no service is started on demand, and everyone on it may do
    // anything, as on a bus that only the test's daemons and tools use.
    void StartBus(const std::string& role)
    {
        const auto config = m_dir / role / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>system</type>\n"
               "  <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_type=\"method_call\"/>\n"
               "    <allow send_type=\"signal\"/>\n"
               "    <allow send_type=\"method_return\"/>\n"
               "    <allow send_type=\"error\"/>\n"
               "    <allow receive_type=\"method_call\"/>\n"
               "    <allow receive_type=\"signal\"/>\n"
               "    <allow receive_type=\"method_return\"/>\n"
               "    <allow receive_type=\"error\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        const auto socket = m_busFolders.at(role) / "system_bus_socket";
        std::filesystem::remove(socket);
        m_daemons[role + "/bus"] = Spawn(
            role, {FindProgram("dbus-daemon"), "--config-file=" + config.string(), "--nofork", "--nopidfile"},
            m_dir / role / "bus.log");
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Answers(socket)) {
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error(role + "'s bus did not start:\n" + Slurp(m_dir / role / "bus.log"));
            Pump(20);
        }
    }

    static bool Answers(const std::filesystem::path& socket)
    {
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        std::snprintf(to.sun_path, sizeof to.sun_path, "%s", socket.c_str());
        const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }

    std::string AvahiConfig(const std::string& role) const
    {
        return "[server]\nhost-name=" + HostName(role) + "\nallow-interfaces=" + kInterface +
               "\nuse-ipv4=yes\nuse-ipv6=yes\nenable-dbus=yes\n"
               "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
               "[wide-area]\nenable-wide-area=no\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    }

    void AwaitLogLine(const std::filesystem::path& log, const std::string& line, const std::string& who) const
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (Slurp(log).find(line) == std::string::npos) {
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error(who + " did not say \"" + line + "\":\n" + Slurp(log));
            Pump(20);
        }
    }

    // Starts a program on the machine: in its network namespace and in a mount namespace of its
    // own that shows the machine's folders at /run/dbus, /run/avahi-daemon and
    // /etc/avahi/services. Its output goes to the log; the kernel ends it with this thread,
    // should the test die first. Everything between fork and exec is a plain system call.
    pid_t Spawn(const std::string& role, const std::vector<std::string>& argv,
                const std::filesystem::path& log)
    {
        const std::string bus = m_busFolders.at(role).string();
        const std::string avahi = (m_dir / role / "avahi").string();
        const std::string services = (m_dir / role / "services").string();
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::string envBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket";
        std::string envPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
        std::string envLang = "LC_ALL=C.UTF-8";
        char* env[] = {envBus.data(), envPath.data(), envLang.data(), nullptr};
        const UniqueFd ns(::open(NamespacePath(Name(role)).c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!ns.IsOpen() || !out.IsOpen())
            throw std::runtime_error("cannot open machine " + role + "'s namespace or a log");
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent || ::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/run/dbus", 0755) != 0 ||
                ::mkdir("/run/avahi-daemon", 0755) != 0 ||
                ::mount(bus.c_str(), "/run/dbus", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(avahi.c_str(), "/run/avahi-daemon", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(services.c_str(), "/etc/avahi/services", nullptr, MS_BIND, nullptr) != 0 ||
                ::setns(ns.Get(), CLONE_NEWNET) != 0)
                ::_exit(126);
            ::dup2(out.Get(), STDOUT_FILENO);
            ::dup2(out.Get(), STDERR_FILENO);
            ::execve(args[0], args.data(), env);
            ::_exit(127);
        }
        if (pid < 0)
            throw std::runtime_error("cannot start " + argv[0]);
        m_children.push_back(pid);
        return pid;
    }

    void Stop(const std::string& daemon, int nSignal)
    {
        const auto it = m_daemons.find(daemon);
        if (it == m_daemons.end())
            return;
        // A paused daemon takes its signal once it runs again.
        ::kill(it->second, SIGCONT);
        StopProcess(it->second, nSignal);
        m_daemons.erase(it);
    }

    void StopProcess(pid_t pid, int nSignal)
    {
        StopChild(pid, nSignal);
        std::erase(m_children, pid);
    }

    void TearDown()
    {
        if (m_bOnA && m_originalNamespace.IsOpen())
            ::setns(m_originalNamespace.Get(), CLONE_NEWNET);
        m_bOnA = false;
        // The tools first, then the daemons they talk to, the avahi-daemons before their buses.
        for (auto& [name, pid] : m_publishers)
            StopProcess(pid, SIGTERM);
        m_publishers.clear();
        for (const char* daemon : {"a/avahi", "b/avahi", "a/bus", "b/bus"})
            Stop(daemon, SIGTERM);
        for (pid_t pid : std::vector<pid_t>(m_children))
            StopProcess(pid, SIGKILL);
        for (const auto& name : m_namespaces)
            RunCommand({"ip", "netns", "del", name});
        m_namespaces.clear();
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
        if (m_busFolders.count("a"))
            std::filesystem::remove(m_busFolders["a"] / "system_bus_socket", ignored);
    }

    std::string m_tag;
    std::filesystem::path m_dir;
    std::vector<std::string> m_namespaces;
    std::map<std::string, std::filesystem::path> m_busFolders;
    Ipv4Net m_net;
    std::map<std::string, pid_t> m_daemons;
    std::map<std::string, pid_t> m_publishers;
    std::vector<pid_t> m_children;
    int m_nPublished = 0;
    UniqueFd m_originalNamespace;
    bool m_bOnA = false;
};

}  // namespace testkit
