// A home network scripted in-process behind the HomeNetwork interface: it records what the
// program asks (announce, withdraw, browse), and tells the program what the test says the network
// looks like (games found and gone, the daemon gone and back), as news through its own eventfd,
// so that a window runs against it exactly as against the daemon, with no daemon anywhere.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dnssd/HomeNetwork.h"
#include "posix/EventFd.h"

namespace testkit {

// The network's side of the script, shared with the test: the program owns the network itself.
struct HomeScript {
    std::vector<std::string> calls;  // "announce NAME PORT", "withdraw", "browse"
    HomeNetwork::News now;           // what the program hears next
    std::optional<HomeNetwork::News> untold;
    EventFd newsReady;

    // The network now looks like this: the program hears it through its descriptor.
    void Tell()
    {
        untold = now;
        newsReady.Raise();
    }
    void Found(const std::string& name, const std::string& host, std::uint16_t nPort)
    {
        now.games.push_back({name, host, nPort});
        Tell();
    }
    void Gone(const std::string& name)
    {
        std::erase_if(now.games, [&](const HomeNetwork::Game& game) { return game.name == name; });
        Tell();
    }
    void Daemon(HomeNetwork::Daemon daemon)
    {
        now.daemon = daemon;
        // A daemon that goes takes its list with it.
        if (daemon != HomeNetwork::Daemon::Running)
            now.games.clear();
        Tell();
    }
};

class ScriptedHomeNetwork : public HomeNetwork {
public:
    explicit ScriptedHomeNetwork(std::shared_ptr<HomeScript> script) : m_script(std::move(script)) {}

    void Announce(Namer namer, std::uint16_t nPort) override
    {
        m_script->calls.push_back("announce " + namer() + " " + std::to_string(nPort));
    }
    void Withdraw() override { m_script->calls.push_back("withdraw"); }
    void Browse() override { m_script->calls.push_back("browse"); }
    int NotifyFd() const override { return m_script->newsReady.Get(); }
    std::optional<News> TakeNews() override
    {
        m_script->newsReady.Lower();
        return std::exchange(m_script->untold, std::nullopt);
    }

private:
    std::shared_ptr<HomeScript> m_script;
};

}  // namespace testkit
