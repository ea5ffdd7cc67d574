// A home router scripted in-process behind the Gateway interface: it gives the answers a test
// lines up, in turn, records every call, and can hold an add or a removal until the test lets it
// go, so that a test can ask the mapper for something else while the router "thinks".
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "router/AddressReach.h"
#include "router/Gateway.h"

namespace testkit {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = GatewayAnswer::Kind;

// Far beyond anything the mapper waits for: what has not happened by then never happens.
constexpr auto kPatience = std::chrono::seconds(20);

inline GatewayAnswer Granted(const char* externalAddress = "11.22.33.44", std::uint16_t nExternalPort = 4000,
                             std::chrono::seconds lifetime = std::chrono::seconds(3600))
{
    return {Kind::Done, Grant{"UPnP", 4000, nExternalPort, ParseIpv4(externalAddress), lifetime}, ""};
}

inline GatewayAnswer Answer(Kind kind, const char* why = "scripted")
{
    return {kind, std::nullopt, kind == Kind::Done ? "" : why};
}

// The router's side of the script, shared with the test: the mapper owns the gateway itself.
struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<GatewayAnswer> adds;     // given in turn; Silent once they run out
    std::deque<GatewayAnswer> removes;  // likewise
    std::vector<std::string> calls;     // "add 4000", "remove 4000", "forget"
    std::vector<Clock::time_point> addTimes;
    bool bHoldAdds = false;     // an add waits in its changing step until released
    bool bHoldRemoves = false;  // likewise a removal
    int nHeld = 0;              // calls waiting now

    void Release()
    {
        std::lock_guard lock(mutex);
        bHoldAdds = bHoldRemoves = false;
        changed.notify_all();
    }

    // Waits until `done` holds of the script.
    template <typename Done> bool AwaitState(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return done(*this); });
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ScriptedGateway : public Gateway {
public:
    explicit ScriptedGateway(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    GatewayAnswer Add(std::uint16_t port, std::chrono::seconds, const Deadline&,
                      const Deadline& changing) override
    {
        std::unique_lock lock(m_script->mutex);
        m_script->calls.push_back("add " + std::to_string(port));
        m_script->addTimes.push_back(Clock::now());
        if (!Hold(lock, m_script->bHoldAdds, changing))
            return Answer(Kind::Silent, "cut short");
        return Next(m_script->adds);
    }

    GatewayAnswer Remove(const Grant& grant, const Deadline& deadline) override
    {
        std::unique_lock lock(m_script->mutex);
        m_script->calls.push_back("remove " + std::to_string(grant.nExternalPort));
        if (!Hold(lock, m_script->bHoldRemoves, deadline))
            return Answer(Kind::Silent, "cut short");
        return Next(m_script->removes);
    }

    void Forget() override
    {
        std::lock_guard lock(m_script->mutex);
        m_script->calls.push_back("forget");
        m_script->changed.notify_all();
    }

private:
    // While held, waits for the release; false when the owner cut the wait short first.
    bool Hold(std::unique_lock<std::mutex>& lock, const bool& bHold, const Deadline& deadline)
    {
        ++m_script->nHeld;
        m_script->changed.notify_all();
        while (bHold && !deadline.Interrupted())
            m_script->changed.wait_for(lock, milliseconds(5));
        --m_script->nHeld;
        m_script->changed.notify_all();
        return !deadline.Interrupted();
    }

    GatewayAnswer Next(std::deque<GatewayAnswer>& answers)
    {
        m_script->changed.notify_all();
        if (answers.empty())
            return Answer(Kind::Silent, "no answer scripted");
        GatewayAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::shared_ptr<Script> m_script;
};

}  // namespace testkit
