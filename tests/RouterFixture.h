// A home router made for one test, out of network namespaces that belong to this process alone:
// "home" (the test's own thread moves there, so the code under test runs at home), "home2" (a
// second machine at home), "router" (miniupnpd over nftables, with a config of the test's own)
// and "outside" (a peer on the internet side); on request "intruder", somebody else's device on
// the home machine's own link, behind the router's bridge. Every veth pair joins two of these
// namespaces and nothing else, so no packet of a test can reach the machine's own network or
// beyond. The test's
// own thread, the process's first, moves home rather than a helper: libnatpmp finds the gateway in
// /proc/net/route, which shows the namespace of a process's first thread, not the caller's.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "posix/UniqueFd.h"

extern char** environ;

namespace testkit {

struct RouterSettings {
    bool bUpnp = true;
    bool bNatPmp = true;
    // Off: nothing at the router answers the home side, as with a router that speaks neither.
    bool bAnswers = true;
    // On: the home link is a bridge at the router that an "intruder" namespace shares.
    bool bIntruder = false;
};

// ---- Commands ------------------------------------------------------------------------------------

struct CommandResult {
    int nStatus = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::vector<std::string>& argv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    CommandResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.output.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.nStatus = WEXITSTATUS(status);
    return result;
}

inline std::string JoinedCommand(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& arg : argv)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

// Runs a command that the network cannot do without; throws with its output when it fails.
inline std::string MustRun(const std::vector<std::string>& argv)
{
    CommandResult result = RunCommand(argv);
    if (result.nStatus != 0)
        throw std::runtime_error(JoinedCommand(argv) + " failed: " + result.output);
    return result.output;
}

inline bool IsExecutable(const std::string& path)
{
    return ::access(path.c_str(), X_OK) == 0;
}

inline std::string FindProgram(const std::string& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (IsExecutable(std::string(dir) + "/" + name))
            return std::string(dir) + "/" + name;
    return {};
}

// ---- Namespaces ----------------------------------------------------------------------------------

// Where `ip netns` keeps the named namespaces.
inline std::string NamespacePath(const std::string& name)
{
    return "/run/netns/" + name;
}

inline ino_t NamespaceInode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Moves the calling thread into a named namespace; threads it starts later begin there too.
inline void EnterNamespace(const std::string& name)
{
    const UniqueFd fd(::open(NamespacePath(name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen() || ::setns(fd.Get(), CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter namespace " + name);
    if (NamespaceInode("/proc/thread-self/ns/net") != NamespaceInode(NamespacePath(name)))
        throw std::runtime_error("the thread is not in namespace " + name + " after entering it");
}

// Runs `work` on a thread of its own inside a namespace and returns what it returned.
template <typename Work> auto RunInNamespace(const std::string& name, Work work) -> decltype(work())
{
    std::optional<decltype(work())> result;
    std::string failure;
    std::thread thread([&] {
        try {
            EnterNamespace(name);
            result.emplace(work());
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    thread.join();
    if (!result)
        throw std::runtime_error(failure);
    return std::move(*result);
}

// The links of a namespace, each with the name of the namespace its other end lies in. ip finds
// that name among all named namespaces, and fails while another process adds or deletes one, so
// it is asked again then.
inline std::string NamespaceLinks(const std::string& name)
{
    std::string links;
    for (int attempt = 0; attempt < 20; ++attempt) {
        links = MustRun({"ip", "-n", name, "-o", "-d", "link", "show"});
        if (links.find("Error:") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return links;
}

// Namespaces left by a run of these tests that died before its teardown: their owner's process
// id follows the prefix in their name, and whatever still runs inside one is that run's own.
inline void RemoveLeftoverNamespaces(std::string_view prefix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        const pid_t owner = pid_t(std::atoi(name.c_str() + prefix.size()));
        if (owner <= 0 || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        std::istringstream pids(RunCommand({"ip", "netns", "pids", name}).output);
        for (std::string pid; std::getline(pids, pid);)
            ::kill(pid_t(std::atoi(pid.c_str())), SIGKILL);
        RunCommand({"ip", "netns", "del", name});
    }
}

// Ends a child of this process with the signal, or with SIGKILL when it has not ended in 5 s.
inline void StopChild(pid_t pid, int nSignal)
{
    ::kill(pid, nSignal);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- Addresses -----------------------------------------------------------------------------------

struct Ipv4Net {
    std::uint32_t network = 0;
    int nPrefix = 24;

    std::string Host(int nHost) const
    {
        in_addr address{htonl(network | std::uint32_t(nHost))};
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        return text;
    }
    std::string Cidr() const { return Host(0) + "/" + std::to_string(nPrefix); }
    bool Overlaps(std::uint32_t address, int nOtherPrefix) const
    {
        const int shorter = std::min(nPrefix, nOtherPrefix);
        const std::uint32_t mask = shorter == 0 ? 0 : ~std::uint32_t(0) << (32 - shorter);
        return (network & mask) == (address & mask);
    }
};

inline Ipv4Net Net24(const char* base)
{
    in_addr address{};
    ::inet_pton(AF_INET, base, &address);
    return {ntohl(address.s_addr), 24};
}

// Whether any interface of the calling thread's namespace has an address in `net`.
inline bool MachineUses(const Ipv4Net& net)
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return true;
    bool bUsed = false;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        const std::uint32_t address =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        bUsed = bUsed || net.Overlaps(address, __builtin_popcount(mask));
    }
    ::freeifaddrs(all);
    return bUsed;
}

// The first candidates that no interface of the machine uses, so that an address of the test
// never stands for one of the machine's own neighbours in a message or a log.
inline std::vector<Ipv4Net> UnusedNets(std::initializer_list<const char*> candidates, std::size_t count)
{
    std::vector<Ipv4Net> nets;
    for (const char* candidate : candidates)
        if (nets.size() < count && !MachineUses(Net24(candidate)))
            nets.push_back(Net24(candidate));
    if (nets.size() < count)
        throw std::runtime_error("every candidate range for the test network is in use on this machine");
    return nets;
}

// ---- The network ---------------------------------------------------------------------------------

class RouterNetwork {
public:
    static constexpr const char* kPrefix = "qrn";
    static constexpr std::uint16_t kRouterHttpPort = 5000;

    // Why no network can be made here, or an empty text.
    static std::string Unavailable()
    {
        if (::geteuid() != 0)
            return "network namespaces and a router need root";
        for (const char* program : {"ip", "nft", "miniupnpd"})
            if (FindProgram(program).empty())
                return std::string(program) + " is not installed (iproute2, nftables, miniupnpd-nftables)";
        return {};
    }

    RouterNetwork()
        : m_tag(std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(NextSerial()))
    {
    }
    ~RouterNetwork() { TearDown(); }
    RouterNetwork(const RouterNetwork&) = delete;
    RouterNetwork& operator=(const RouterNetwork&) = delete;

    // Makes the namespaces, links and rules, proves they lead nowhere else, starts the router
    // and moves the calling thread home. Throws with the reason when a step fails.
    void Build(const RouterSettings& settings)
    {
        RemoveLeftoverNamespaces(kPrefix);
        ChooseAddresses();
        m_dir = std::filesystem::temp_directory_path() / ("quirnel-router-" + m_tag);
        std::filesystem::create_directories(m_dir);
        for (const char* role : {"home", "home2", "router", "outside"})
            AddNamespace(Name(role));
        if (settings.bIntruder)
            BridgeHomeLink();
        else
            Link(Name("home"), Name("router"), "lan0", m_homeNet);
        Link(Name("home2"), Name("router"), "lan1", m_home2Net);
        Link(Name("outside"), Name("router"), "wan0", m_outsideNet);
        EnableForwarding(Name("router"));
        CheckIsolated();
        LoadRules();
        m_settings = settings;
        if (settings.bAnswers)
            StartDaemon(settings);
        m_originalNamespace = UniqueFd(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        m_bHome = true;
        EnterNamespace(Name("home"));
    }

    std::string Name(const std::string& role) const { return m_tag + "-" + role; }
    std::string OutsideAddress() const { return m_outsideNet.Host(1); }
    std::string RouterHomeAddress() const { return m_homeNet.Host(1); }
    std::string IntruderAddress() const { return m_homeNet.Host(3); }
    std::string HomeAddress() const { return m_homeNet.Host(2); }
    std::string Home2Address() const { return m_home2Net.Host(2); }

    // The router's port forwardings, one rule each.
    std::vector<std::string> Forwardings() const
    {
        return LinesWith(RouterNft({"list", "chain", "inet", "filter", "prerouting_miniupnpd"}), "dnat");
    }
    // miniupnpd's lease file: PROTOCOL:EXTERNAL:CLIENT:INTERNAL:EXPIRY:DESCRIPTION per mapping.
    std::vector<std::string> Leases() const
    {
        std::ifstream file(m_dir / "leases");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
    // From now on the router drops whatever the home side sends it.
    void Silence() const
    {
        for (const char* lan : {"lan0", "lan1"})
            RouterNft({"add", "rule", "inet", "filter", "input", "iifname", lan, "drop"});
    }
    // Stops the router's daemon and starts it again with its HTTP server on another port, as a
    // router does after a restart; it takes up again the mappings of its lease file.
    void RestartDaemon(std::uint16_t nHttpPort)
    {
        StopDaemon();
        m_nHttpPort = nHttpPort;
        StartDaemon(m_settings);
    }
    std::string DaemonLog() const
    {
        std::ifstream file(m_dir / "miniupnpd.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Connects from outside to the router's address and `port`, sends `text` and returns the
    // reply, or "refused"/"failed: ..." when no connection is made within a few seconds.
    std::string ExchangeFromOutside(std::uint16_t port, const std::string& text) const
    {
        const std::string address = OutsideAddress();
        return RunInNamespace(Name("outside"), [&] { return Exchange(address, port, text); });
    }

private:
    static int NextSerial()
    {
        static std::atomic<int> serial{0};
        return ++serial;
    }

    void ChooseAddresses()
    {
        auto home = UnusedNets(
            {"192.168.213.0", "192.168.214.0", "172.29.213.0", "172.29.214.0", "10.213.7.0", "10.213.8.0"},
            2);
        m_homeNet = home[0];
        m_home2Net = home[1];
        // Debian's miniupnpd refuses to map behind a private or reserved outside address (the
        // documentation ranges included) and has no option to allow it, so the router's outside
        // gets a public-looking one. It exists only inside these namespaces: CheckIsolated()
        // proves that none of them has a link out, so no packet to it ever leaves them.
        m_outsideNet = UnusedNets({"11.213.7.0", "11.213.8.0"}, 1)[0];
    }

    void AddNamespace(const std::string& name)
    {
        MustRun({"ip", "netns", "add", name});
        m_namespaces.push_back(name);
        MustRun({"ip", "-n", name, "link", "set", "lo", "up"});
    }

    // A veth pair made straight inside the two namespaces, so that it never touches the
    // machine's own; the router takes host 1 of the net, the other side host 2 and its default
    // route through the router.
    void Link(const std::string& side, const std::string& router, const std::string& interface,
              const Ipv4Net& net)
    {
        MustRun({"ip", "link", "add", interface, "netns", side, "type", "veth", "peer", interface, "netns",
                 router});
        MustRun({"ip", "-n", router, "addr", "add", net.Host(1) + "/24", "dev", interface});
        MustRun({"ip", "-n", router, "link", "set", interface, "up"});
        MustRun({"ip", "-n", side, "addr", "add", net.Host(2) + "/24", "dev", interface});
        MustRun({"ip", "-n", side, "link", "set", interface, "up"});
        MustRun({"ip", "-n", side, "route", "add", "default", "via", net.Host(1)});
    }

    // The home link as a bridge at the router, named lan0 as the plain link is, so that the
    // router's config and rules stay the same; home takes host 2 of the net, the intruder host 3.
    // Multicast is flooded to every port, as a home switch without snooping does, and what the
    // bridge passes between its ports is not the router's to filter (where the kernel's bridge
    // filtering is loaded, it would otherwise meet the forward chain's drop).
    void BridgeHomeLink()
    {
        AddNamespace(Name("intruder"));
        const std::string router = Name("router");
        const bool bUnfiltered = RunInNamespace(router, [] {
            const char* setting = "/proc/sys/net/bridge/bridge-nf-call-iptables";
            if (::access(setting, F_OK) != 0)
                return true;
            std::ofstream(setting) << "0\n";
            std::string value;
            std::ifstream(setting) >> value;
            return value == "0";
        });
        if (!bUnfiltered)
            throw std::runtime_error("cannot keep the router from filtering its bridge in " + router);
        MustRun({"ip", "-n", router, "link", "add", "lan0", "type", "bridge", "mcast_snooping", "0"});
        MustRun({"ip", "-n", router, "addr", "add", m_homeNet.Host(1) + "/24", "dev", "lan0"});
        MustRun({"ip", "-n", router, "link", "set", "lan0", "up"});
        int nHost = 2;
        for (const char* role : {"home", "intruder"}) {
            const std::string side = Name(role);
            const std::string port = std::string("lan0-") + role[0];
            MustRun(
                {"ip", "link", "add", "lan0", "netns", side, "type", "veth", "peer", port, "netns", router});
            MustRun({"ip", "-n", router, "link", "set", port, "master", "lan0"});
            MustRun({"ip", "-n", router, "link", "set", port, "up"});
            MustRun({"ip", "-n", side, "addr", "add", m_homeNet.Host(nHost++) + "/24", "dev", "lan0"});
            MustRun({"ip", "-n", side, "link", "set", "lan0", "up"});
            MustRun({"ip", "-n", side, "route", "add", "default", "via", m_homeNet.Host(1)});
        }
    }

    // Forwarding is a setting of each namespace, read and written by the threads inside it.
    static void EnableForwarding(const std::string& router)
    {
        const bool bOn = RunInNamespace(router, [] {
            std::ofstream("/proc/sys/net/ipv4/ip_forward") << "1\n";
            std::string value;
            std::ifstream("/proc/sys/net/ipv4/ip_forward") >> value;
            return value == "1";
        });
        if (!bOn)
            throw std::runtime_error("cannot turn on forwarding in " + router);
    }

    // Every interface of every namespace here is loopback or a veth whose other end lies in
    // another namespace here, and the machine's own namespace has no end of any of them.
    void CheckIsolated() const
    {
        for (const auto& name : m_namespaces) {
            for (const auto& line : Lines(NamespaceLinks(name))) {
                // A bridge joins only the ports enslaved to it, each checked as a link here.
                if (line.find("LOOPBACK") != std::string::npos ||
                    line.find(" bridge forward_delay") != std::string::npos)
                    continue;
                bool bOurs = false;
                for (const auto& other : m_namespaces)
                    bOurs = bOurs || (other != name && line.find("link-netns " + other) != std::string::npos);
                if (!bOurs)
                    throw std::runtime_error("namespace " + name +
                                             " has a link that leads elsewhere: " + line);
            }
        }
        if (MustRun({"ip", "-o", "link", "show"}).find(m_tag) != std::string::npos)
            throw std::runtime_error("the machine's own namespace has a link into the test network");
    }

    // The table and chains that miniupnpd 2.3.1 fills by default: table inet "filter", chain
    // "miniupnpd" jumped to from forward, "prerouting_miniupnpd" and "postrouting_miniupnpd"
    // from the nat hooks. Forwarding lets home out and lets in only what miniupnpd allows.
    void LoadRules() const
    {
        const std::string home = m_homeNet.Cidr();
        const std::string home2 = m_home2Net.Cidr();
        const std::string rules = "table inet filter {\n"
                                  "  chain input { type filter hook input priority 0; policy accept; }\n"
                                  "  chain forward {\n"
                                  "    type filter hook forward priority 0; policy drop;\n"
                                  "    ct state established,related accept\n"
                                  "    iifname { \"lan0\", \"lan1\" } oifname \"wan0\" accept\n"
                                  "    jump miniupnpd\n"
                                  "  }\n"
                                  "  chain miniupnpd { }\n"
                                  "  chain prerouting {\n"
                                  "    type nat hook prerouting priority -100; policy accept;\n"
                                  "    jump prerouting_miniupnpd\n"
                                  "  }\n"
                                  "  chain postrouting {\n"
                                  "    type nat hook postrouting priority 100; policy accept;\n"
                                  "    jump postrouting_miniupnpd\n"
                                  "    oifname \"wan0\" ip saddr { " +
                                  home + ", " + home2 +
                                  " } masquerade\n"
                                  "  }\n"
                                  "  chain prerouting_miniupnpd { }\n"
                                  "  chain postrouting_miniupnpd { }\n"
                                  "}\n";
        const auto path = m_dir / "rules.nft";
        std::ofstream(path) << rules;
        MustRun({"ip", "netns", "exec", Name("router"), "nft", "-f", path.string()});
    }

    std::string Config(const RouterSettings& settings) const
    {
        std::string config;
        config += "ext_ifname=wan0\nlistening_ip=lan0\nlistening_ip=lan1\n";
        config += "http_port=" + std::to_string(m_nHttpPort) + "\n";
        config += std::string("enable_upnp=") + (settings.bUpnp ? "yes" : "no") + "\n";
        config += std::string("enable_natpmp=") + (settings.bNatPmp ? "yes" : "no") + "\n";
        config += "secure_mode=yes\nsystem_uptime=no\nipv6_disable=yes\n";
        config += "uuid=5b0f4e0a-3c1d-4e2f-9a7b-6c5d4e3f2a1b\n";
        config += "lease_file=" + (m_dir / "leases").string() + "\n";
        config += "upnp_table_name=filter\nupnp_nat_table_name=filter\nupnp_forward_chain=miniupnpd\n";
        config += "upnp_nat_chain=prerouting_miniupnpd\nupnp_nat_postrouting_chain=postrouting_miniupnpd\n";
        config += "allow 1024-65535 " + m_homeNet.Cidr() + " 1024-65535\n";
        config += "allow 1024-65535 " + m_home2Net.Cidr() + " 1024-65535\n";
        config += "deny 0-65535 0.0.0.0/0 0-65535\n";
        return config;
    }

    // miniupnpd in the foreground inside the router namespace; the kernel ends it with this
    // process, should the test die before it is stopped.
    void StartDaemon(const RouterSettings& settings)
    {
        const auto config = m_dir / "miniupnpd.conf";
        std::ofstream(config) << Config(settings);
        const std::vector<std::string> argv = {
            FindProgram("miniupnpd"), "-d", "-f", config.string(), "-P", (m_dir / "miniupnpd.pid").string()};
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        const UniqueFd ns(::open(NamespacePath(Name("router")).c_str(), O_RDONLY | O_CLOEXEC));
        const UniqueFd log(
            ::open((m_dir / "miniupnpd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!ns.IsOpen() || !log.IsOpen())
            throw std::runtime_error("cannot open the router's namespace or log");
        const pid_t parent = ::getpid();
        m_daemon = ::fork();
        if (m_daemon == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent || ::setns(ns.Get(), CLONE_NEWNET) != 0)
                ::_exit(126);
            ::dup2(log.Get(), STDOUT_FILENO);
            ::dup2(log.Get(), STDERR_FILENO);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (m_daemon < 0)
            throw std::runtime_error("cannot start miniupnpd");
        AwaitDaemonReady(settings);
    }

    void AwaitDaemonReady(const RouterSettings& settings)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp) {
            const std::string log = DaemonLog();
            const bool bHttp = !settings.bUpnp || log.find("HTTP listening on port") != std::string::npos;
            const bool bNatPmp = !settings.bNatPmp || log.find("Listening for NAT-PMP") != std::string::npos;
            if (bHttp && bNatPmp)
                return;
            int status = 0;
            if (::waitpid(m_daemon, &status, WNOHANG) == m_daemon) {
                m_daemon = -1;
                throw std::runtime_error("miniupnpd ended at start:\n" + log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("miniupnpd did not get ready within 10 s:\n" + DaemonLog());
    }

    void StopDaemon()
    {
        if (m_daemon > 0)
            StopChild(m_daemon, SIGTERM);
        m_daemon = -1;
    }

    void TearDown()
    {
        if (m_bHome && m_originalNamespace.IsOpen())
            ::setns(m_originalNamespace.Get(), CLONE_NEWNET);
        m_bHome = false;
        StopDaemon();
        for (const auto& name : m_namespaces)
            RunCommand({"ip", "netns", "del", name});
        m_namespaces.clear();
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }

    std::string RouterNft(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv = {"ip", "netns", "exec", Name("router"), "nft"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return MustRun(argv);
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    static std::vector<std::string> LinesWith(const std::string& text, const std::string& word)
    {
        std::vector<std::string> lines;
        for (auto& line : Lines(text))
            if (line.find(word) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    static std::string Exchange(const std::string& address, std::uint16_t port, const std::string& text)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
            return std::string("failed: ") + std::strerror(errno);
        pollfd wait{fd.Get(), POLLOUT, 0};
        int error = ETIMEDOUT;
        socklen_t length = sizeof error;
        if (::poll(&wait, 1, 3000) == 1)
            ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return error == ECONNREFUSED ? "refused" : std::string("failed: ") + std::strerror(error);
        ::send(fd.Get(), text.data(), text.size(), MSG_NOSIGNAL);
        std::string reply;
        char buffer[256];
        wait.events = POLLIN;
        while (::poll(&wait, 1, 3000) == 1) {
            const ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, std::size_t(n));
        }
        return reply;
    }

    std::string m_tag;
    std::filesystem::path m_dir;
    std::vector<std::string> m_namespaces;
    Ipv4Net m_homeNet;
    Ipv4Net m_home2Net;
    Ipv4Net m_outsideNet;
    pid_t m_daemon = -1;
    RouterSettings m_settings;
    std::uint16_t m_nHttpPort = kRouterHttpPort;
    UniqueFd m_originalNamespace;
    bool m_bHome = false;
};

// Listens on a port of the namespace it was made in and answers each connection with
// "echo:" and what it received, until it goes.
class EchoListener {
public:
    explicit EchoListener(std::uint16_t port) : m_listen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int one = 1;
        ::setsockopt(m_listen.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(port);
        if (::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            ::listen(m_listen.Get(), 4) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot listen on port " + std::to_string(port));
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoListener()
    {
        ::close(m_stop[1]);
        m_thread.join();
        ::close(m_stop[0]);
    }
    EchoListener(const EchoListener&) = delete;
    EchoListener& operator=(const EchoListener&) = delete;

private:
    void Serve()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen.Get(), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
                return;
            const UniqueFd peer(::accept(m_listen.Get(), nullptr, nullptr));
            pollfd readable{peer.Get(), POLLIN, 0};
            char buffer[256];
            const ssize_t n =
                ::poll(&readable, 1, 3000) == 1 ? ::recv(peer.Get(), buffer, sizeof buffer, 0) : 0;
            const std::string reply = "echo:" + std::string(buffer, std::size_t(std::max<ssize_t>(n, 0)));
            ::send(peer.Get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    UniqueFd m_listen;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The fixture: skips where no network can be made (not root, tools missing); each test builds
// the router it needs and runs at home from then on.
class HomeRouterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = RouterNetwork::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "miniupnpd said:\n" << m_network.DaemonLog() << "\n";
    }

    void BuildRouter(const RouterSettings& settings) { ASSERT_NO_THROW(m_network.Build(settings)); }

    RouterNetwork m_network;
};

}  // namespace testkit
