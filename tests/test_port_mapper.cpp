// The port mapper's bookkeeping against a scripted router in-process: what it tells, what it
// asks the router, and above all that it removes only what the router granted, whatever the owner
// asks meanwhile: a removal after a pending add, an add again after a pending removal, a removal
// that searches for the router afresh, and renewals no more often than the least interval.
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedGateway.h"
#include "router/PortMapper.h"

namespace {

using namespace testkit;
using NewsKind = PortMapper::News::Kind;

// Runs a PortMapper against a ScriptedGateway with no network. A test fills the script with
// answers, calls Start, drives the mapper with Map and Unmap, then compares the news told with the
// calls the script recorded. The script has to be filled before the mapper can reach for an
// answer, so each test sets it up before Start or before the request that uses it.
class PortMapperScripted : public ::testing::Test {
protected:
    void Start(PortMapper::Timing timing = {})
    {
        // On a second Start within one test the new mapper is built first, and only the assignment
        // then destroys the old one.
        mapper = std::make_unique<PortMapper>(std::make_unique<ScriptedGateway>(script), timing);
    }

    std::optional<PortMapper::News> AwaitNews()
    {
        pollfd ready{mapper->NotifyFd(), POLLIN, 0};
        // poll gives 1 when the descriptor is readable, 0 when the patience runs out and -1 on an
        // error; the last two both come back as no news, so a mapper that stays silent fails the
        // test instead of hanging it.
        if (::poll(&ready, 1, int(milliseconds(kPatience).count())) != 1)
            return std::nullopt;
        return mapper->TakeNews();
    }

    // The ASSERT leaves only this helper, not the test that called it, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop there too. The same holds for AwaitCalls and AwaitHeld.
    void ExpectNews(NewsKind kind)
    {
        const auto news = AwaitNews();
        ASSERT_TRUE(news.has_value());
        EXPECT_EQ(news->kind, kind) << news->why;
    }

    // Waits until the mapper has made this many calls and the script holds none.
    void AwaitCalls(std::size_t nCalls)
    {
        ASSERT_TRUE(script->AwaitState([&](Script& s) { return s.calls.size() >= nCalls && s.nHeld == 0; }))
            << ::testing::PrintToString(script->Calls());
    }

    void AwaitHeld()
    {
        // Once a call is held, the mapper is known to be in the middle of it, so what the test
        // asks next surely falls during the pending call and does not depend on thread timing.
        ASSERT_TRUE(script->AwaitState([](Script& s) { return s.nHeld > 0; }));
    }

    std::shared_ptr<Script> script = std::make_shared<Script>();
    // Declared after script, so it is destroyed first and the fixture's script is still there
    // while the mapper closes.
    std::unique_ptr<PortMapper> mapper;
};

using Calls = std::vector<std::string>;

TEST_F(PortMapperScripted, a_grant_is_told_with_its_outside_address_and_removed_on_unmap)
{
    script->adds = {Granted("11.22.33.44", 4000)};
    script->removes = {Answer(Kind::Done)};
    Start();

    mapper->Map(4000);
    const auto news = AwaitNews();
    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, NewsKind::Mapped);
    EXPECT_EQ(news->externalAddress, "11.22.33.44");
    EXPECT_EQ(news->externalReach, Reach::Internet);
    EXPECT_EQ(news->nExternalPort, 4000);
    EXPECT_EQ(news->via, "UPnP");

    mapper->Unmap();
    const auto removed = AwaitNews();
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(removed->kind, NewsKind::Removed);
    EXPECT_EQ(removed->why, "");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(script->Calls(), (Calls{"add 4000", "remove 4000"}));
}

TEST_F(PortMapperScripted, what_the_router_did_not_grant_is_never_removed)
{
    struct Case {
        const char* name;
        GatewayAnswer answer;
        bool bRouterAnswered;
    };
    const Case cases[] = {
        {"refused", Answer(Kind::Refused), true},
        {"port taken", Answer(Kind::PortTaken), true},
        {"silent", Answer(Kind::Silent), false},
        {"a grant of port 0", Granted("11.22.33.44", 0), true},
    };
    for (const Case& c : cases) {
        script = std::make_shared<Script>();
        script->adds = {c.answer};
        Start();

        mapper->Map(4000);
        const auto news = AwaitNews();
        ASSERT_TRUE(news.has_value()) << c.name;
        EXPECT_EQ(news->kind, NewsKind::Failed) << c.name;
        EXPECT_EQ(news->bRouterAnswered, c.bRouterAnswered) << c.name;
        mapper->Unmap();
        ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Removed)) << c.name;
        // Closing can remove a mapping too, as closing_removes_what_was_granted shows, so the
        // calls are compared only after the mapper is gone.
        mapper.reset();
        EXPECT_EQ(script->Calls(), (Calls{"add 4000"})) << c.name;
    }
}

TEST_F(PortMapperScripted, an_outside_address_is_told_with_who_can_reach_it)
{
    struct Case {
        const char* address;
        Reach reach;
    };
    for (const Case& c : {Case{"192.168.0.2", Reach::Private}, Case{"100.64.1.2", Reach::Shared},
                          Case{"0.0.0.0", Reach::Nowhere}, Case{"203.0.113.5", Reach::Nowhere}}) {
        // The previous round's mapper is still alive here and closes inside Start, so each round
        // gets a script of its own.
        script = std::make_shared<Script>();
        script->adds = {Granted(c.address)};
        Start();
        mapper->Map(4000);
        const auto news = AwaitNews();
        ASSERT_TRUE(news.has_value()) << c.address;
        EXPECT_EQ(news->kind, NewsKind::Mapped) << c.address;
        EXPECT_EQ(news->externalReach, c.reach) << c.address;
    }
}

TEST_F(PortMapperScripted, unmap_during_a_pending_add_waits_for_it_and_removes_only_what_was_granted)
{
    for (const bool bGranted : {true, false}) {
        script = std::make_shared<Script>();
        script->bHoldAdds = true;
        script->adds = {bGranted ? Granted() : Answer(Kind::Refused)};
        // Scripted in both rounds, though the refused one must leave it unused: its expected calls
        // end at the add.
        script->removes = {Answer(Kind::Done)};
        Start();

        mapper->Map(4000);
        ASSERT_NO_FATAL_FAILURE(AwaitHeld());
        mapper->Unmap();
        script->Release();

        // The add's own news is dropped: the owner asked for the removal since.
        const auto news = AwaitNews();
        ASSERT_TRUE(news.has_value());
        EXPECT_EQ(news->kind, NewsKind::Removed);
        EXPECT_EQ(news->why, "");
        mapper.reset();
        EXPECT_EQ(script->Calls(), bGranted ? (Calls{"add 4000", "remove 4000"}) : (Calls{"add 4000"}));
    }
}

TEST_F(PortMapperScripted, map_again_during_a_pending_removal_adds_once_the_removal_is_done)
{
    script->adds = {Granted(), Granted("11.22.33.45")};
    script->removes = {Answer(Kind::Done)};
    Start();
    mapper->Map(4000);
    ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Mapped));

    // Set before Unmap, so that the removal is caught when it comes.
    script->bHoldRemoves = true;
    mapper->Unmap();
    ASSERT_NO_FATAL_FAILURE(AwaitHeld());
    mapper->Map(4000);
    script->Release();

    // Told only once the router holds the new mapping.
    const auto news = AwaitNews();
    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, NewsKind::Mapped);
    EXPECT_EQ(news->externalAddress, "11.22.33.45");
    EXPECT_EQ(script->Calls(), (Calls{"add 4000", "remove 4000", "add 4000"}));
    // The finished removal leaves no Removed news behind, because the owner had asked for a
    // mapping again by then.
    EXPECT_FALSE(mapper->TakeNews().has_value());
}

TEST_F(PortMapperScripted, closing_during_a_pending_add_cuts_it_short_and_removes_nothing)
{
    script->bHoldAdds = true;
    script->adds = {Granted()};
    Start();
    mapper->Map(4000);
    ASSERT_NO_FATAL_FAILURE(AwaitHeld());

    // The add is still held and nobody calls Release, so the closing itself has to end the wait.
    mapper.reset();

    EXPECT_EQ(script->Calls(), (Calls{"add 4000"}));
}

TEST_F(PortMapperScripted, closing_removes_what_was_granted)
{
    script->adds = {Granted()};
    script->removes = {Answer(Kind::Done)};
    Start();
    mapper->Map(4000);
    ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Mapped));

    // The removal is part of the closing: once reset returns, it is already among the calls.
    mapper.reset();

    EXPECT_EQ(script->Calls(), (Calls{"add 4000", "remove 4000"}));
}

TEST_F(PortMapperScripted, a_failed_removal_looks_for_the_router_afresh_and_tries_once_more)
{
    struct Case {
        const char* name;
        std::deque<GatewayAnswer> removes;
        // Whether the second try succeeded. Removed is told either way; an empty why means that
        // the router confirmed it, and otherwise why says what went wrong.
        bool bConfirmed;
    };
    const Case cases[] = {
        {"the router moved", {Answer(Kind::Silent), Answer(Kind::Done)}, true},
        {"the router refused", {Answer(Kind::Refused), Answer(Kind::Done)}, true},
        {"the router is gone", {Answer(Kind::Silent), Answer(Kind::Silent)}, false},
    };
    for (const Case& c : cases) {
        script = std::make_shared<Script>();
        script->adds = {Granted()};
        script->removes = c.removes;
        Start();
        mapper->Map(4000);
        ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Mapped));

        mapper->Unmap();
        const auto news = AwaitNews();

        ASSERT_TRUE(news.has_value()) << c.name;
        EXPECT_EQ(news->kind, NewsKind::Removed) << c.name;
        EXPECT_EQ(news->why.empty(), c.bConfirmed) << c.name << ": " << news->why;
        mapper.reset();
        // The order matters: forget stands between the two removals, so the second goes to a
        // router searched for anew. There is no third try, even when both fail.
        EXPECT_EQ(script->Calls(), (Calls{"add 4000", "remove 4000", "forget", "remove 4000"})) << c.name;
    }
}

TEST_F(PortMapperScripted, renewals_come_no_more_often_than_the_least_interval_whatever_lease_is_granted)
{
    const auto minRenewal = milliseconds(800);
    // The router grants a lease of one second, whose half would come sooner than that.
    for (int i = 0; i < 4; ++i)
        script->adds.push_back(Granted("11.22.33.44", 4000, std::chrono::seconds(1)));
    // Half of the granted second is 500 ms, below the 800 ms floor, so the floor decides when to
    // renew.
    Start({std::chrono::seconds(3600), minRenewal, minRenewal});
    mapper->Map(4000);
    ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Mapped));

    // Three adds are the first mapping and two renewals, which gives two gaps to measure. The
    // script holds a fourth grant in case another renewal comes before the checks end.
    ASSERT_NO_FATAL_FAILURE(AwaitCalls(3));

    // The mapper is still running and may add again, so the times are read under the script's
    // lock.
    std::lock_guard lock(script->mutex);
    for (std::size_t i = 1; i < script->addTimes.size(); ++i)
        EXPECT_GE(script->addTimes[i] - script->addTimes[i - 1], minRenewal);
    // Nothing changed for friends: no news.
    EXPECT_FALSE(mapper->TakeNews().has_value());
}

TEST_F(PortMapperScripted, a_router_that_stops_renewing_is_told_once_the_lease_has_run_out)
{
    // Only the first add is granted; no renewal after it has a grant to find.
    script->adds = {Granted("11.22.33.44", 4000, std::chrono::seconds(1))};
    Start({std::chrono::seconds(3600), milliseconds(100), milliseconds(100)});
    mapper->Map(4000);
    ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Mapped));

    // The next news after Mapped must already be the Failed one: renewals that fail while the
    // lease still runs are not told one by one.
    const auto news = AwaitNews();

    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, NewsKind::Failed);
    EXPECT_NE(news->why.find("no longer renews"), std::string::npos) << news->why;
    // Each failed renewal looks for the router afresh; what ran out is not removed.
    mapper->Unmap();
    ASSERT_NO_FATAL_FAILURE(ExpectNews(NewsKind::Removed));
    const Calls calls = script->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "forget"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "remove 4000"), calls.end());
}

}  // namespace
