// A name server that takes every question and never answers, in a network namespace of the
// test's own: its resolv.conf (which `ip netns exec` puts in place of the machine's for whatever
// runs there) names only this server, on the namespace's own loopback. A lookup run there waits
// on it as on a broken name server, and nothing leaves the namespace. Needs root, as CI has;
// Available() says why not otherwise.
#pragma once

#include <QDir>
#include <QFile>

#include "RouterFixture.h"

namespace testkit {

class SilentNameServer {
public:
    static std::string Unavailable()
    {
        if (::geteuid() != 0)
            return "making a network namespace needs root";
        if (FindProgram("ip").empty())
            return "ip (iproute2) is not installed";
        return {};
    }

    SilentNameServer() : m_name("qrn" + std::to_string(::getpid()) + "-dns")
    {
        RunCommand({"ip", "netns", "delete", m_name});
        MustRun({"ip", "netns", "add", m_name});
        MustRun({"ip", "-n", m_name, "link", "set", "lo", "up"});
        QDir().mkpath(QString::fromStdString(ConfigDir()));
        QFile conf(QString::fromStdString(ConfigDir() + "/resolv.conf"));
        // One try, waiting far longer than any limit under test.
        if (!conf.open(QIODevice::WriteOnly) ||
            conf.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") <= 0)
            throw std::runtime_error("cannot write the namespace's resolv.conf");
        conf.close();
        m_socket = RunInNamespace(m_name, [] {
            UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(53);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (!fd.IsOpen() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                throw std::runtime_error("cannot bind the silent name server");
            return fd;
        });
        // The questions stay queued on the socket, unread and unanswered, for the life of the test.
    }

    ~SilentNameServer()
    {
        m_socket.Reset();
        RunCommand({"ip", "netns", "delete", m_name});
        QDir(QString::fromStdString(ConfigDir())).removeRecursively();
    }
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // The command line that runs a program inside the namespace, with its resolv.conf.
    std::vector<std::string> Inside(std::vector<std::string> command) const
    {
        std::vector<std::string> argv = {FindProgram("ip"), "netns", "exec", m_name};
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    }

private:
    std::string ConfigDir() const { return "/etc/netns/" + m_name; }

    std::string m_name;
    UniqueFd m_socket;
};

}  // namespace testkit
