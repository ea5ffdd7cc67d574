// The window's state that lives in classes of its own, tried without a window, a socket or a
// clock: the keyboard's cell cursors, what a screen reader says of each cell, the client's schedule
// for coming back and the evening's score, what a listen offers a friend elsewhere, the home
// network's games and the computer opponent's launch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dialog/BoardCursor.h"
#include "dialog/BoardReading.h"
#include "dialog/ComputerOpponent.h"
#include "dialog/Evening.h"
#include "dialog/HomeGames.h"
#include "dialog/ListenOffer.h"
#include "rules/Board.h"

namespace {

// ---- The cell cursors ------------------------------------------------------------------------

TEST(BoardCursor, stops_at_the_edges_and_goes_to_the_ends_of_its_row)
{
    // A key press and the cell it should lead to; cells are written as CellName gives them, column
    // letter first, then row number.
    struct Case {
        const char* from;
        UINT nKey;
        const char* to;
    };
    // The corner rows show that an arrow over an edge neither wraps nor changes row. Home and End
    // change the column alone, so E5 goes to A5 or J5, and a key that moves nothing, such as Space
    // or X, leaves the cell as it was.
    const Case cases[] = {
        {"A1", VK_LEFT, "A1"},   {"A1", VK_UP, "A1"},     {"A1", VK_RIGHT, "B1"},   {"A1", VK_DOWN, "A2"},
        {"J1", VK_RIGHT, "J1"},  {"J1", VK_UP, "J1"},     {"J1", VK_LEFT, "I1"},    {"A10", VK_DOWN, "A10"},
        {"A10", VK_LEFT, "A10"}, {"J10", VK_DOWN, "J10"}, {"J10", VK_RIGHT, "J10"}, {"E5", VK_HOME, "A5"},
        {"E5", VK_END, "J5"},    {"A10", VK_END, "J10"},  {"E5", VK_SPACE, "E5"},   {"E5", 'X', "E5"},
    };
    for (const Case& c : cases) {
        // A fresh cursor for each case, because the walk below counts its steps from A1.
        BoardCursor cursor;
        // Walks from A1 to the case's cell by arrows, as a player would.
        const int nFrom = CellIndex(c.from, int(std::string(c.from).size()));
        // Cells are numbered row by row from A1 as 0, so the remainder gives the steps right and
        // the quotient the steps down: E5 on a board ten wide is 44, four right and four down.
        for (int n = 0; n < nFrom % kBoardSide; ++n)
            cursor.Move(BoardCursor::Board::Own, VK_RIGHT);
        for (int n = 0; n < nFrom / kBoardSide; ++n)
            cursor.Move(BoardCursor::Board::Own, VK_DOWN);
        // Checks the walk itself first; from a wrong starting cell the key's result would mean
        // nothing.
        ASSERT_EQ(CellName(cursor.Cell(BoardCursor::Board::Own)), c.from);
        cursor.Move(BoardCursor::Board::Own, c.nKey);
        EXPECT_EQ(CellName(cursor.Cell(BoardCursor::Board::Own)), c.to) << c.from << " key " << c.nKey;
    }
}

TEST(BoardCursor, is_hidden_until_the_player_goes_by_the_keys_and_each_board_keeps_its_own)
{
    BoardCursor cursor;
    EXPECT_FALSE(cursor.Shown());
    // A move on a hidden cursor both shows it and takes effect, so the first Down already lands on
    // A2. Act differs: on a hidden cursor it does nothing but show it.
    cursor.Move(BoardCursor::Board::Enemy, VK_DOWN);
    EXPECT_TRUE(cursor.Shown());
    EXPECT_EQ(CellName(cursor.Cell(BoardCursor::Board::Enemy)), "A2");
    EXPECT_EQ(CellName(cursor.Cell(BoardCursor::Board::Own)), "A1");

    // Show makes the cursor visible without any move.
    BoardCursor tabbed;
    tabbed.Show();
    EXPECT_TRUE(tabbed.Shown());
}

// Space or Enter on a hidden cursor only shows it; a new game puts both cursors back on A1, hidden.
TEST(BoardCursor, a_key_acts_only_on_a_shown_cursor_and_each_game_starts_hidden_on_a1)
{
    BoardCursor cursor;
    EXPECT_FALSE(cursor.Act()) << "acted on a cell the player cannot see";
    EXPECT_TRUE(cursor.Shown());
    EXPECT_TRUE(cursor.Act());

    // Takes both cursors off A1, to J1 and A2, so that the checks after StartGame can tell a reset
    // from cursors that never moved.
    cursor.Move(BoardCursor::Board::Own, VK_END);
    cursor.Move(BoardCursor::Board::Enemy, VK_DOWN);
    cursor.StartGame();
    EXPECT_FALSE(cursor.Shown());
    EXPECT_EQ(CellName(cursor.Cell(BoardCursor::Board::Own)), "A1");
    EXPECT_EQ(CellName(cursor.Cell(BoardCursor::Board::Enemy)), "A1");
    // Hiding is part of the reset: the first Space or Enter of the new game shows the cursor again
    // instead of acting on A1.
    EXPECT_FALSE(cursor.Act());
}

// ---- What a screen reader says of a cell -------------------------------------------------------

TEST(BoardReading, names_each_cell_and_what_lies_there_in_the_windows_words)
{
    // One cell as the player may know it, and the words expected for it. bFleetShown matters for
    // the opponent's board alone; OwnCell takes no such argument.
    struct Case {
        bool bOwn;
        const char* cell;
        int nCode;  // own board: free, blocked or mast; opponent's: its fleet there
        int nShot;
        bool bFleetShown;
        const char* said;
    };
    // A shot outranks what lies in the cell: a hit mast is "trafiony", a missed blocked cell
    // "pudlo". Without a shot, a blocked own cell reads as plain water, and an opponent's mast
    // reads as water too until its fleet is shown, or the reader would give the fleet away.
    const Case cases[] = {
        {true, "A1", kFree, kNoShot, false, "A1, woda"},
        {true, "B7", kBlocked, kNoShot, false, "B7, woda"},
        {true, "B7", kMast, kNoShot, false, "B7, maszt"},
        {true, "B7", kMast, kHit, false, "B7, trafiony"},
        {true, "J10", kFree, kMiss, false, "J10, pudlo"},
        {true, "C3", kBlocked, kMiss, false, "C3, pudlo"},
        {false, "A1", kWater, kNoShot, false, "A1, woda"},
        {false, "B7", kMast, kNoShot, false, "B7, woda"},
        {false, "B7", kMast, kHit, false, "B7, trafiony"},
        {false, "J10", kWater, kMiss, false, "J10, pudlo"},
        {false, "B7", kMast, kNoShot, true, "B7, maszt nietrafiony"},
        {false, "B7", kMast, kHit, true, "B7, trafiony"},
        {false, "E5", kWater, kNoShot, true, "E5, woda"},
        {false, "E5", kWater, kMiss, true, "E5, pudlo"},
    };
    for (const Case& c : cases) {
        const int nCell = CellIndex(c.cell, int(std::string(c.cell).size()));
        // The two calls take code and shot in opposite order. Both are ints here, so a swap would
        // compile and show up only as wrong words.
        const std::string said = c.bOwn ? BoardReading::OwnCell(nCell, c.nCode, c.nShot)
                                        : BoardReading::EnemyCell(nCell, c.nShot, c.nCode, c.bFleetShown);
        EXPECT_EQ(said, c.said) << (c.bOwn ? "own " : "opponent's ") << c.cell << " code " << c.nCode
                                << " shot " << c.nShot << (c.bFleetShown ? " at the end" : "");
    }
}

// ---- Coming back, and the score ----------------------------------------------------------------

// The pause before each try when every try fails at once: 1, 2, 4 s, then 5 s each, and nothing
// once the next try would come after ten minutes.
TEST(RetrySchedule, doubles_from_one_second_to_five_and_gives_up_after_ten_minutes)
{
    // Start takes the present time and the moment to give up, both on the same clock, not a
    // duration.
    RetrySchedule schedule;
    schedule.Start(0, RetrySchedule::kForMs);
    std::vector<int> pauses;
    long long nNowMs = 0;
    // The clock moves by the pauses alone, as if a try took no time. The first three pauses use up
    // 7 s, then 118 pauses of 5 s reach 597 s; the next try would fall at 602 s, past the 600 s
    // limit, so Next returns nothing and the loop ends.
    while (const std::optional<int> pause = schedule.Next(nNowMs)) {
        pauses.push_back(*pause);
        nNowMs += *pause;
    }
    // Guards the begin() + 5 below, which would run past the end of a shorter vector.
    ASSERT_GE(pauses.size(), 5u);
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 5),
              (std::vector<int>{1000, 2000, 4000, 5000, 5000}));
    // This check and the next pin the end from both sides: the last try comes no later than the
    // limit, and one more longest pause would overshoot it.
    EXPECT_LE(nNowMs, RetrySchedule::kForMs);
    EXPECT_GT(nNowMs + RetrySchedule::kLongestMs, RetrySchedule::kForMs)
        << "gave up with a try still to come";
    // Running out stops the schedule by itself, with no call to Stop.
    EXPECT_FALSE(schedule.Running());
}

TEST(RetrySchedule, counts_the_time_the_tries_took_and_starts_afresh_but_resumes_where_it_stopped)
{
    struct Step {
        long long nNowMs;
        std::optional<int> pause;
    };
    // A try that waits out the connection's own limit eats into the ten minutes.
    const Step steps[] = {{0, 1000}, {11000, 2000}, {23000, 4000}, {595000, 5000}, {595001, std::nullopt}};
    RetrySchedule schedule;
    schedule.Start(0, RetrySchedule::kForMs);
    // The pause depends on how many times Next was asked, the end on the clock. At 595000 a 5 s
    // pause lands exactly on 600000 and is still given; one millisecond later it would overshoot
    // and is refused.
    for (const Step& step : steps)
        EXPECT_EQ(schedule.Next(step.nNowMs), step.pause) << step.nNowMs;

    // Start after a schedule has run out brings the pause back to one second. The end is an
    // absolute time, so the present time is added to it.
    schedule.Start(700000, 700000 + RetrySchedule::kForMs);
    EXPECT_TRUE(schedule.Running());
    EXPECT_EQ(schedule.Next(700000), 1000);
    EXPECT_EQ(schedule.Next(701000), 2000);
    // Stop and Resume keep the place in the doubling: after 1000 and 2000 comes 4000. Calling
    // Start here instead would go back to 1000.
    schedule.Stop();
    EXPECT_FALSE(schedule.Running());
    schedule.Resume();
    EXPECT_TRUE(schedule.Running());
    EXPECT_EQ(schedule.Next(703000), 4000)
        << "a connection let go before its game goes on with the same pause";
}

TEST(EveningScore, goes_on_against_the_same_opponent_and_starts_afresh_against_another)
{
    EveningScore score;
    EXPECT_FALSE(score.HasGames());
    score.Meet("host:192.168.1.5");
    // True counts a game for the player, false one for the opponent, so these three calls make 2
    // to 1.
    score.Count(true);
    score.Count(false);
    score.Count(true);
    EXPECT_EQ(score.Line(), "Wynik: ty 2, przeciwnik 1");
    // Meeting the key already held changes nothing, so a reconnection to the same opponent may
    // call Meet again without losing the score.
    score.Meet("host:192.168.1.5");
    EXPECT_EQ(score.Line(), "Wynik: ty 2, przeciwnik 1");
    // A different key clears the score and becomes the one later calls to Meet are compared with.
    score.Meet("komputer:hard");
    EXPECT_FALSE(score.HasGames());
    EXPECT_EQ(score.Line(), "Wynik: ty 0, przeciwnik 0");
    EXPECT_EQ(score.OpponentKey(), "komputer:hard");
}

// The time for coming back counts from the end of the game, not from the end box: a player who
// read the box for nine minutes has one minute left, one who read it longer has none.
TEST(RetrySchedule, counts_the_ten_minutes_from_the_end_of_the_game)
{
    // The game ended at 0 here, so the limit is kForMs however late Start is called.
    RetrySchedule schedule;
    schedule.Start(9 * 60 * 1000, RetrySchedule::kForMs);
    EXPECT_TRUE(schedule.Running());
    EXPECT_EQ(schedule.Next(9 * 60 * 1000), 1000);
    // The second pause would be 2 s with 1.5 s left. It is refused, not shortened to fit.
    EXPECT_EQ(schedule.Next(RetrySchedule::kForMs - 1500), std::nullopt);

    // A start past the limit leaves the schedule stopped at once, with no need to ask Next.
    schedule.Start(RetrySchedule::kForMs + 1, RetrySchedule::kForMs);
    EXPECT_FALSE(schedule.Running()) << "the evening was over before the box closed";
}

// Rozlacz, a refusal, the ten minutes: the evening ends, and the same opponent starts afresh.
TEST(EveningScore, ends_with_the_evening_and_the_same_opponent_starts_afresh)
{
    Evening evening;
    evening.Score().Meet("host:127.0.0.1");
    evening.Score().Count(false);
    // GameEnded has to come before the retry starts, since it sets the time that AwaitedUntilMs
    // returns below.
    evening.GameEnded(1000);
    evening.Retry().Start(2000, evening.AwaitedUntilMs());
    // End clears three things together: the score, the running retry and the place kept for the
    // opponent. Time 2000 is soon after the game's end, so Awaits is false there because of End
    // and not because time ran out.
    evening.End();
    EXPECT_FALSE(evening.Score().HasGames());
    EXPECT_FALSE(evening.Retry().Running());
    EXPECT_FALSE(evening.Awaits(2000));
    evening.Score().Meet("host:127.0.0.1");
    EXPECT_EQ(evening.Score().Line(), "Wynik: ty 0, przeciwnik 0");
}

// After a game the server keeps its evening's opponent's place: until the time for coming back is
// up, only a connection from that machine begins the next game.
TEST(Evening, keeps_the_next_game_for_its_opponent_until_the_time_for_coming_back_is_up)
{
    struct Case {
        const char* name;
        const char* machine;
        long long nNowMs;
        bool bTaken;
    };
    // An end other than 0 tells a limit counted from the game's end from one counted from the
    // clock's start.
    constexpr long long kEnd = 50000;
    // The place is kept up to, but not including, kEnd + kComeBackMs: a stranger is turned away
    // one millisecond before it and taken exactly on it.
    const Case cases[] = {
        {"the friend at once", "host:127.0.0.1", kEnd + 200, true},
        {"a stranger at once", "host:127.0.0.2", kEnd + 200, false},
        {"a stranger a moment before the end", "host:192.168.1.9", kEnd + Evening::kComeBackMs - 1, false},
        {"a stranger once the time is up", "host:127.0.0.2", kEnd + Evening::kComeBackMs, true},
        {"the friend once the time is up", "host:127.0.0.1", kEnd + Evening::kComeBackMs + 1, true},
    };
    for (const Case& c : cases) {
        Evening evening;
        evening.Score().Meet("host:127.0.0.1");
        // Knowing the opponent's key keeps nobody out; the place is kept only from GameEnded on,
        // so even the strangers are taken here.
        EXPECT_TRUE(evening.TakesNewcomer(c.machine, kEnd)) << "before the game ended: " << c.name;
        evening.GameEnded(kEnd);
        EXPECT_EQ(evening.TakesNewcomer(c.machine, c.nNowMs), c.bTaken) << c.name;
        // Lifts the hold at once, so the same machine at the same moment is now taken whatever the
        // case expected before.
        evening.StopAwaiting();
        EXPECT_TRUE(evening.TakesNewcomer(c.machine, c.nNowMs)) << "once the friend came back: " << c.name;
    }
}

TEST(EveningTotals, name_each_opponent_as_a_player_reads_it_a_screenful_at_most)
{
    // The empty text is one sentence without a line break, while lines of totals end in one.
    EXPECT_EQ(Evening::TotalsText({}), "Nie rozegrano jeszcze zadnej gry");
    // The key's prefix decides how the name reads: "host:" and "nazwa:" are dropped, and
    // "komputer:hard" becomes "komputer (hard)". The two numbers are games won and games lost.
    EXPECT_EQ(
        Evening::TotalsText(
            {{"host:192.168.1.5", {3, 1}}, {"komputer:hard", {0, 2}}, {"nazwa:Ola na laptopie", {1, 1}}}),
        "192.168.1.5: wygrane 3, przegrane 1\nkomputer (hard): wygrane 0, przegrane 2\n"
        "Ola na laptopie: wygrane 1, przegrane 1\n");

    std::vector<ScoreBook::Entry> many;
    // Each entry's number of wins equals its index, so a line of the text shows which entry it
    // came from.
    for (int n = 0; n < 32; ++n)
        many.push_back({"host:" + std::to_string(n), {n, 0}});
    const std::string text = Evening::TotalsText(many);
    // Of the 32 entries, 0 to 29 get a line each and the other two share the closing line, which
    // makes 31 line breaks.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 31);
    EXPECT_TRUE(text.ends_with("29: wygrane 29, przegrane 0\ni 2 innych przeciwnikow\n")) << text;
}

TEST(EveningTotals, say_how_many_of_the_player_s_games_the_computer_learned_from_once_it_has)
{
    // Nothing learned gives an empty line. One game takes the singular form, while 2 and 22 share
    // the plural.
    const std::pair<int, const char*> cases[] = {
        {0, ""},
        {1, "Komputer nauczyl sie z 1 twojej gry"},
        {2, "Komputer nauczyl sie z 2 twoich gier"},
        {22, "Komputer nauczyl sie z 22 twoich gier"},
    };
    for (const auto& [nGames, line] : cases)
        EXPECT_EQ(Evening::LearnedLine(nGames), line) << nGames;
}

// ---- What a listen offers ----------------------------------------------------------------------

using Steps = ListenOffer::Steps;
using Router = ListenOffer::Steps::Router;
using News = ListenOffer::News;

// Stands in for the computer's own address list. The first flag marks an IPv6 address and the
// second one on the home network, as the lines expected below show; with both false the address
// counts as an internet one.
std::vector<LocalAddresses::Address> HomeAndIpv6()
{
    return {{"2001:db8:5::2", true, false}, {"192.168.1.20", false, true}};
}

// News of an opened port. The outside port is fixed at 4000, so it suits tests that listen on that
// port.
News MappedAt(const char* address, Reach reach)
{
    News news;
    news.kind = News::Kind::Mapped;
    news.externalAddress = address;
    news.externalReach = reach;
    news.nExternalPort = 4000;
    news.via = "UPnP";
    return news;
}

// The flag parts a router that refused from one that stayed silent; the offer words the two
// differently.
News Failed(bool bRouterAnswered)
{
    News news;
    news.kind = News::Kind::Failed;
    news.bRouterAnswered = bRouterAnswered;
    return news;
}

TEST(ListenOffer, asks_the_router_then_tells_its_answer_and_the_own_addresses_once_a_listen)
{
    ListenOffer offer(HomeAndIpv6);
    // Steps carries the lines to tell and what to ask of the router. While the answer is awaited
    // the own addresses are held back, and they follow with the first news.
    EXPECT_EQ(offer.Begin(4000), (Steps{{"Otwieram port 4000 na routerze..."}, Router::Map}));
    EXPECT_EQ(offer.OnRouterNews(MappedAt("198.51.100.7", Reach::Internet), 4000),
              (Steps{{"Adres z internetu: 198.51.100.7 port 4000", "Adres IPv6: 2001:db8:5::2 port 4000",
                      "Adres w sieci domowej: 192.168.1.20 port 4000"}}));
    EXPECT_TRUE(offer.PortMapped());
    // A renewal with a new outside address tells that alone; the lease lost is told too.
    EXPECT_EQ(offer.OnRouterNews(MappedAt("198.51.100.8", Reach::Internet), 4000),
              (Steps{{"Adres z internetu: 198.51.100.8 port 4000"}}));
    // The same failure news reads differently by state: with a port mapped it means the mapping
    // was lost, without one that it was never made.
    EXPECT_EQ(offer.OnRouterNews(Failed(false), 4000), (Steps{{"Router przestal przekierowywac port 4000"}}));
    EXPECT_FALSE(offer.PortMapped());
    News removed;
    removed.kind = News::Kind::Removed;
    EXPECT_EQ(offer.OnRouterNews(removed, 4000), Steps{});

    // The next listen tells its addresses again.
    EXPECT_EQ(offer.Forget(), (Steps{{}, Router::Unmap}));
    // Forget above is what ends the first listen; without it the own addresses would count as told
    // already. The new port shows that the lines use the port passed in.
    offer.Begin(4001);
    EXPECT_EQ(
        offer.OnRouterNews(Failed(true), 4001).lines,
        (std::vector<std::string>{"Router odmowil otwarcia portu 4001", "Adres IPv6: 2001:db8:5::2 port 4001",
                                  "Adres w sieci domowej: 192.168.1.20 port 4001"}));
}

TEST(ListenOffer, says_only_what_holds_of_each_answer)
{
    struct Case {
        const char* name;
        News news;
        std::vector<LocalAddresses::Address> addresses;
        std::string line;
    };
    // Reach, not the address text, tells the mapped cases apart; Private and Shared give the same
    // sentence. For a silent router the computer's own addresses decide: one reachable from the
    // internet turns the warning into a milder line.
    const Case cases[] = {
        {"behind_another_router",
         MappedAt("192.168.0.2", Reach::Private),
         {},
         "Router stoi za kolejnym routerem (adres 192.168.0.2), znajomi z internetu nie polacza sie przez "
         "port 4000"},
        {"carrier_nat",
         MappedAt("100.64.0.9", Reach::Shared),
         {},
         "Router stoi za kolejnym routerem (adres 100.64.0.9), znajomi z internetu nie polacza sie przez "
         "port 4000"},
        {"no_outside_address",
         MappedAt("", Reach::Nowhere),
         {},
         "Router otworzyl port 4000, ale nie podal swojego adresu z internetu"},
        {"silent_router",
         Failed(false),
         {},
         "Router nie odpowiada, port 4000 nie jest otwarty od strony internetu"},
        {"silent_router_own_address",
         Failed(false),
         {{"203.0.113.4", false, false}},
         "Router nie odpowiada, ale ten komputer ma wlasny adres z internetu"},
    };
    for (const Case& c : cases) {
        ListenOffer offer([&] { return c.addresses; });
        offer.Begin(4000);
        const std::vector<std::string> lines = offer.OnRouterNews(c.news, 4000).lines;
        // Stops before front() is called on an empty vector, which is undefined behaviour.
        ASSERT_FALSE(lines.empty()) << c.name;
        // Just the first line is compared, as lines about the computer's own addresses can follow
        // it.
        EXPECT_EQ(lines.front(), c.line) << c.name;
    }
}

TEST(ListenOffer, without_the_router_tells_the_addresses_at_once_and_the_menu_turns_it_over)
{
    ListenOffer offer([] { return std::vector<LocalAddresses::Address>{}; });
    offer.SetOpensPort(false);
    // With port opening turned off there is no router answer to wait for, so Begin tells the
    // addresses itself and asks nothing of the router.
    EXPECT_EQ(offer.Begin(4000), (Steps{{"Ten komputer nie ma adresu w zadnej sieci"}}));
    EXPECT_EQ(offer.Begin(4000), Steps{}) << "told once a listen";

    // The first argument says whether the window is listening. If it is, turning the setting also
    // acts on the router at once.
    EXPECT_EQ(offer.Toggle(true, 4000), (Steps{{"Otwieram port 4000 na routerze..."}, Router::Map}));
    EXPECT_TRUE(offer.OpensPort());
    // The returned lines don't matter here; the call puts a mapping in place for the next Toggle
    // to close.
    offer.OnRouterNews(MappedAt("198.51.100.7", Reach::Internet), 4000);
    EXPECT_EQ(offer.Toggle(true, 4000), (Steps{{"Port 4000 na routerze zamkniety"}, Router::Unmap}));
    // The setting has gone off, on, off, and this third turn brings it on again, though no router
    // step is asked for.
    EXPECT_EQ(offer.Toggle(false, 0), Steps{}) << "not listening: only the setting turns";
    EXPECT_TRUE(offer.OpensPort());
}

// ---- The home network's games -----------------------------------------------------------------

// A game chosen from the list is an opponent by the name it was announced with, as long as the
// host field still holds its address and port; anything typed is an opponent by its machine.
TEST(HomeGames, name_the_opponent_of_a_chosen_game_and_any_other_by_its_machine)
{
    HomeGames games;
    games.Take({{"Ola na laptopie (192.168.1.20)", "192.168.1.20", 4000, "Ola na laptopie"}});
    struct Case {
        const char* name;
        bool bChosen;
        const char* host;
        UINT nPort;
        const char* key;
    };
    // The cases share one HomeGames, and a choice stays in force, so the case without a choice has
    // to come first.
    const Case cases[] = {
        {"typed before any choice", false, "192.168.1.20", 4000, "host:192.168.1.20"},
        {"the chosen game", true, "192.168.1.20", 4000, "nazwa:Ola na laptopie"},
        {"its address with another port", true, "192.168.1.20", 4001, "host:192.168.1.20"},
        {"another host typed after the choice", true, "LOOPBACK", 4000, "host:127.0.0.1"},
    };
    for (const Case& c : cases) {
        if (c.bChosen)
            games.Choose(0);
        // Address and port must both match the chosen row: port 4001 on the same address falls
        // back to the machine's key.
        EXPECT_EQ(games.OpponentKey(c.host, c.nPort), c.key) << c.name;
    }
}

TEST(HomeGames, tell_a_change_of_rows_the_game_of_a_row_and_why_none_are_listed_once)
{
    HomeGames games;
    EXPECT_FALSE(games.Take({}));
    const std::vector<HomeGames::Game> two = {
        {"Ola na laptopie (192.168.1.20)", "192.168.1.20", 4000, "Ola na laptopie"},
        {"Komputer (hard) na serwerku (192.168.1.7)", "192.168.1.7", 4001, "Komputer (hard) na serwerku"}};
    // Take returns whether the rows differ from those held, which is why an empty list on an empty
    // start gave false.
    EXPECT_TRUE(games.Take(two));
    EXPECT_FALSE(games.Take(two)) << "the same rows again change nothing";
    // Rows count from 0, so with two games row 2 is the first one past the end.
    EXPECT_EQ(games.Choose(2), nullptr);
    EXPECT_EQ(games.Choose(-1), nullptr) << "no row chosen";
    ASSERT_NE(games.Choose(1), nullptr);
    EXPECT_EQ(games.Choose(1)->nPort, 4001u);

    // A call that tells nothing doesn't use up the single telling: neither this one nor the false
    // one below stops the later call from returning true.
    EXPECT_FALSE(games.TellNoDaemon(true)) << "not before the player looks for games";
    games.Looked();
    EXPECT_FALSE(games.TellNoDaemon(false));
    EXPECT_TRUE(games.TellNoDaemon(true));
    EXPECT_FALSE(games.TellNoDaemon(true)) << "told once";
}

// ---- The computer opponent ---------------------------------------------------------------------

TEST(ComputerOpponent, is_connected_to_by_itself_once_ready_until_rozlacz_and_again_after_polacz)
{
    ComputerOpponent none;
    // ResumeConnecting alone can't switch a computer on; that takes Ready, which brings the port
    // and the level.
    none.ResumeConnecting();
    EXPECT_FALSE(none.IsOn());
    EXPECT_FALSE(none.ConnectsByItself())
        << "Polacz in a window without a computer connects nowhere by itself";

    ComputerOpponent computer;
    computer.Ready(4000, "hard");
    EXPECT_TRUE(computer.IsOn());
    EXPECT_TRUE(computer.ConnectsByItself());
    EXPECT_EQ(computer.Port(), 4000);
    EXPECT_EQ(computer.OpponentKey(), "komputer:hard");
    // Stopping ends the automatic connecting but leaves the computer on, so ResumeConnecting below
    // is enough without a second Ready.
    computer.StopConnecting();
    EXPECT_FALSE(computer.ConnectsByItself());
    EXPECT_TRUE(computer.IsOn());
    computer.ResumeConnecting();
    EXPECT_TRUE(computer.ConnectsByItself());
}

}  // namespace
