// The computer opponent without a network: its fleets (legal, varied, complete in shape), its
// game rules (turns, judging, what peer bytes may change), its honesty, its shooters, and the
// command lines of quirnel-bot and of the window program.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "bot/BotGame.h"
#include "bot/Options.h"
#include "bot/Shooter.h"
#include "rules/Board.h"
#include "rules/Fleet.h"

namespace {

using Cells = std::vector<int>;

CellSet CellsOf(const Cells& cells)
{
    CellSet set = 0;
    for (int cell : cells)
        set |= Bit(cell);
    return set;
}

std::string FleetMessage(CellSet masts)
{
    std::string message = "tablica";
    for (int cell = 0; cell < kCells; ++cell)
        message += (masts & Bit(cell)) ? 'a' : 'b';
    return message;
}

std::string ShotAt(int nCell)
{
    return "000" + CellName(nCell);
}

void Send(BotGame& game, const std::string& bytes)
{
    game.Receive(bytes.data(), int(bytes.size()));
}

int CellOfShot(const std::string& shot)
{
    const std::string name = shot.substr(3);
    return IsCellName(name.c_str(), int(name.size())) ? CellIndex(name.c_str(), int(name.size())) : -1;
}

// The place index of the ship of the size on exactly these cells.
int PlaceOf(int nSize, CellSet cells)
{
    const auto& places = ShipPlaces(nSize);
    for (int i = 0; i < int(places.size()); ++i)
        if (places[i].masts == cells)
            return i;
    ADD_FAILURE() << "no place of size " << nSize << " on those cells";
    return 0;
}

// A fleet from the cells of its ten ships, in the order of their sizes.
Fleet MakeFleet(const std::vector<Cells>& ships)
{
    Fleet fleet;
    for (int slot = 0; slot < kShips; ++slot)
        fleet.place[slot] = std::int16_t(PlaceOf(kShipSizes[slot], CellsOf(ships[std::size_t(slot)])));
    return fleet;
}

// Moves the slot's ship to any of its places, legal or not, even onto another ship.
void MoveAnywhere(Fleet& fleet, int nSlot, std::mt19937_64& random)
{
    fleet.place[nSlot] = std::int16_t(random() % ShipPlaces(kShipSizes[nSlot]).size());
}

// Rows 0, 2, 4 and 6 hold the ships, well apart.
const std::vector<Cells> kApart = {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28},
                                   {40, 41},     {43},      {45},         {47},     {49}};

// ---------------------------------------------------------------------------------------------
// Ship places and legality

TEST(BotFleet, every_chain_shape_is_a_place_and_the_t_shape_is_not)
{
    // Four masts: 140 straight, 81 squares, 576 L and 288 S shapes; the T has no chain through it.
    const struct {
        int nSize;
        std::size_t nPlaces;
    } rows[] = {{1, 100}, {2, 180}, {3, 160 + 324}, {4, 140 + 81 + 576 + 288}};
    for (const auto& row : rows)
        EXPECT_EQ(ShipPlaces(row.nSize).size(), row.nPlaces) << "size " << row.nSize;
    for (const ShipPlace& place : ShipPlaces(4))
        EXPECT_NE(place.masts, CellsOf({1, 10, 11, 12})) << "the T shape";
}

TEST(BotFleet, a_square_starts_anywhere_and_an_l_only_at_its_two_ends)
{
    EXPECT_EQ(ShipPlaces(4)[PlaceOf(4, CellsOf({0, 1, 10, 11}))].starts, CellsOf({0, 1, 10, 11}));
    EXPECT_EQ(ShipPlaces(4)[PlaceOf(4, CellsOf({0, 10, 20, 21}))].starts, CellsOf({0, 21}));
    EXPECT_EQ(ShipPlaces(3)[PlaceOf(3, CellsOf({0, 1, 11}))].starts, CellsOf({0, 11}));
}

TEST(BotFleet, legality_follows_the_window_s_first_mast_rule)
{
    struct Row {
        const char* name;
        std::vector<Cells> ships;
        bool bLegal;
    };
    std::vector<Row> rows = {
        {"ships apart", kApart, true},
        // The L three-master 15, 14, 4 starts at 15, clear of the four-master, and ends beside it.
        {"a later mast beside an earlier ship",
         {{0, 1, 2, 3}, {4, 14, 15}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         true},
        // Both ends of the L 4, 14, 13 lie next to the four-master.
        {"a first mast beside an earlier ship, whichever end",
         {{0, 1, 2, 3}, {4, 14, 13}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         false},
        // 36, 35 starts clear of 24, 34 and ends beside it; the other order cannot work.
        {"two-masters that touch, one placed before the other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 34}, {35, 36}, {40, 41}, {60}, {62}, {64}, {66}},
         true},
        {"a one-master beside a ship",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {42}, {45}, {47}, {49}},
         false},
        {"one-masters diagonally next to each other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {54}, {47}, {49}},
         false},
        {"ships sharing a cell",
         {{0, 1, 2, 3}, {3, 13, 23}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {45}, {47}, {49}},
         false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsLegal(MakeFleet(row.ships)), row.bLegal) << row.name;
}

// The sampler asks whether a moved ship leaves the fleet legal through a quicker check of its
// own; it must answer as the full check does, on legal fleets and on the many near misses that
// one to three ships moved at random make.
TEST(BotFleet, the_quick_legality_check_agrees_with_the_full_one)
{
    std::mt19937_64 random(11);
    int nLegal = 0;
    int nIllegal = 0;
    for (int i = 0; i < 20000; ++i) {
        Fleet fleet = DrawFleet(random);
        const int nMoved = int(random() % 4);
        for (int n = 0; n < nMoved; ++n)
            MoveAnywhere(fleet, int(random() % kShips), random);
        if (CountCells(fleet.Masts()) != kFleetMasts)
            continue;  // ships sharing a cell: the quick check assumes they do not
        const bool bLegal = IsLegal(fleet);
        ASSERT_EQ(HasPlacementOrder(fleet), bLegal) << "fleet " << i;
        (bLegal ? nLegal : nIllegal) += 1;
    }
    // Both answers must have been put to the test many times over.
    EXPECT_GT(nLegal, 1000);
    EXPECT_GT(nIllegal, 1000);
}

// The sampler lists the places a ship may take with the other nine held still through a check
// that works out once what they fix; for every place it must answer as the full check does. The
// nine come from drawn fleets, some with a second ship moved as long as the nine stay legal, so
// that ships touch, block each other's first masts and leave some ship a single one.
TEST(BotFleet, a_ship_moved_alone_is_judged_as_the_whole_fleet_is)
{
    std::mt19937_64 random(13);
    int nLegal = 0;
    int nIllegal = 0;
    for (int i = 0; i < 300; ++i) {
        Fleet fleet = DrawFleet(random);
        const int slot = int(random() % kShips);
        if (i % 2 == 1) {
            Fleet stirred = fleet;
            const int other = int(random() % kShips);
            MoveAnywhere(stirred, other, random);
            if (other != slot && HasPlacementOrderWithout(stirred, slot) &&
                CountCells(stirred.Masts() & ~stirred.Ship(slot).masts) == kFleetMasts - kShipSizes[slot])
                fleet = stirred;
        }
        const CellSet others = fleet.Masts() & ~fleet.Ship(slot).masts;
        const SlotLegality legality(fleet, slot);
        for (int place = 0; place < int(ShipPlaces(kShipSizes[slot]).size()); ++place) {
            if (ShipPlaces(kShipSizes[slot])[std::size_t(place)].masts & others)
                continue;
            fleet.place[slot] = std::int16_t(place);
            const bool bLegal = IsLegal(fleet);
            ASSERT_EQ(legality.Allows(place), bLegal)
                << "fleet " << i << ", slot " << slot << ", place " << place;
            (bLegal ? nLegal : nIllegal) += 1;
        }
    }
    EXPECT_GT(nLegal, 10000);
    EXPECT_GT(nIllegal, 10000);
}

// Before a ship is placed anew the sampler asks whether the other nine stand legal. In a fleet
// that only one pair of ships makes illegal, leaving out either of the two mends it and leaving
// out any other ship does not.
TEST(BotFleet, leaving_a_ship_out_judges_the_other_nine)
{
    struct Row {
        const char* name;
        std::vector<Cells> ships;
        std::set<int> mendingSlots;
    };
    const std::vector<Row> rows = {
        {"ships apart", kApart, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"the L three-master's first mast beside the four-master",
         {{0, 1, 2, 3}, {4, 14, 13}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         {0, 1}},
        {"a one-master beside a two-master",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {42}, {45}, {47}, {49}},
         {5, 6}},
        {"one-masters diagonally next to each other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {54}, {47}, {49}},
         {6, 7}},
    };
    for (const Row& row : rows) {
        const Fleet fleet = MakeFleet(row.ships);
        for (int slot = 0; slot < kShips; ++slot)
            EXPECT_EQ(HasPlacementOrderWithout(fleet, slot), row.mendingSlots.count(slot) == 1)
                << row.name << ", slot " << slot << " left out";
    }
}

TEST(BotFleet, drawn_fleets_are_legal_and_reach_bent_and_touching_shapes)
{
    std::mt19937_64 random(7);
    std::set<int> fourMasterShapes;  // by the number of distinct rows and columns it spans
    bool bBentThree = false;
    bool bTouching = false;
    for (int i = 0; i < 2000; ++i) {
        const Fleet fleet = DrawFleet(random);
        ASSERT_TRUE(IsLegal(fleet));
        ASSERT_EQ(CountCells(fleet.Masts()), kFleetMasts);
        const ShipPlace& four = fleet.Ship(0);
        std::set<int> rows, columns;
        for (int k = 0; k < 4; ++k) {
            rows.insert(four.cells[k] / 10);
            columns.insert(four.cells[k] % 10);
        }
        fourMasterShapes.insert(int(rows.size() * 10 + columns.size()));
        for (int slot : {1, 2})
            bBentThree = bBentThree || (fleet.Ship(slot).cells[0] / 10 != fleet.Ship(slot).cells[2] / 10 &&
                                        fleet.Ship(slot).cells[0] % 10 != fleet.Ship(slot).cells[2] % 10);
        for (int a = 0; a < kShips; ++a)
            for (int b = 0; b < kShips; ++b)
                bTouching = bTouching || (a != b && (fleet.Ship(a).halo & fleet.Ship(b).masts));
    }
    // Straight (1 x 4 and 4 x 1), square (2 x 2), and L or S (2 x 3 and 3 x 2).
    EXPECT_EQ(fourMasterShapes, (std::set<int>{14, 41, 22, 23, 32}));
    EXPECT_TRUE(bBentThree);
    EXPECT_TRUE(bTouching);
}

TEST(BotFleet, the_click_order_places_each_ship_as_a_chain_with_its_first_mast_clear)
{
    std::mt19937_64 random(11);
    for (int i = 0; i < 300; ++i) {
        const Fleet fleet = DrawFleet(random);
        const auto clicks = ClickOrder(fleet);
        CellSet placed = 0;
        CellSet blocked = 0;
        int nMast = 0;
        for (int size : kShipSizes) {
            ASSERT_FALSE(blocked & Bit(clicks[nMast])) << "first mast of a ship on a blocked cell";
            for (int k = 0; k < size; ++k, ++nMast) {
                const int cell = clicks[nMast];
                ASSERT_FALSE(placed & Bit(cell));
                if (k > 0) {
                    const int previous = clicks[nMast - 1];
                    const bool bBeside = (cell / 10 == previous / 10 && std::abs(cell - previous) == 1) ||
                                         std::abs(cell - previous) == 10;
                    ASSERT_TRUE(bBeside) << "mast " << nMast << " does not follow the previous one";
                }
                placed |= Bit(cell);
            }
            for (int m = nMast - size; m < nMast; ++m)
                for (int r = clicks[m] / 10 - 1; r <= clicks[m] / 10 + 1; ++r)
                    for (int c = clicks[m] % 10 - 1; c <= clicks[m] % 10 + 1; ++c)
                        if (r >= 0 && r < 10 && c >= 0 && c < 10)
                            blocked |= Bit(r * 10 + c);
        }
        EXPECT_EQ(placed, fleet.Masts());
    }
}

// ---------------------------------------------------------------------------------------------
// One game's rules

// A bot's opponent that answers every turn with a miss on the bot's water, so that the bot
// fires again; returns the bot's shots, at most nMax of them.
std::vector<int> ShotsAgainst(Role role, Level level, std::uint64_t nSeed, CellSet enemyMasts, int nMax)
{
    BotGame game(role, level, nSeed);
    Send(game, FleetMessage(enemyMasts));
    const int water = LowestCell(~game.OwnFleet().Masts());
    std::vector<int> shots;
    while (game.Result() == Outcome::Playing && int(shots.size()) < nMax) {
        if (!game.MayFire()) {
            Send(game, ShotAt(water));
            continue;
        }
        shots.push_back(CellOfShot(game.Fire()));
    }
    return shots;
}

TEST(BotGame, the_server_fires_only_once_the_opponent_s_fleet_is_in)
{
    BotGame game(Role::Server, Level::Normal, 1);
    EXPECT_EQ(game.FleetMessage().size(), 107u);
    EXPECT_FALSE(game.MayFire());
    Send(game, "kkkkkczesc");
    EXPECT_FALSE(game.MayFire());
    Send(game, FleetMessage(MakeFleet(kApart).Masts()));
    EXPECT_TRUE(game.MayFire());
}

TEST(BotGame, the_client_fires_only_after_the_server_misses_and_until_it_misses_itself)
{
    BotGame game(Role::Client, Level::Easy, 2);
    const CellSet own = game.OwnFleet().Masts();
    Send(game, FleetMessage(MakeFleet(kApart).Masts()));
    EXPECT_FALSE(game.MayFire());
    Send(game, ShotAt(LowestCell(own)));  // a hit keeps the server's turn
    EXPECT_FALSE(game.MayFire());
    EXPECT_EQ(game.EnemyHits(), 1);
    Send(game, ShotAt(LowestCell(~own)));  // a miss hands it over
    ASSERT_TRUE(game.MayFire());
    // The bot fires until a miss; then it waits again.
    for (int n = 0; n < 100 && game.MayFire(); ++n)
        game.Fire();
    EXPECT_FALSE(game.MayFire());
    EXPECT_EQ(game.Result(), Outcome::Playing);
}

TEST(BotGame, a_mast_hit_again_keeps_the_turn_but_counts_once_and_twenty_distinct_masts_win)
{
    BotGame game(Role::Client, Level::Easy, 3);
    Send(game, FleetMessage(MakeFleet(kApart).Masts()));
    std::vector<int> masts;
    for (int cell = 0; cell < kCells; ++cell)
        if (game.OwnFleet().Masts() & Bit(cell))
            masts.push_back(cell);
    Send(game, ShotAt(masts[0]));
    Send(game, ShotAt(masts[0]));
    EXPECT_EQ(game.EnemyHits(), 1);
    EXPECT_FALSE(game.MayFire());
    for (std::size_t i = 1; i + 1 < masts.size(); ++i)
        Send(game, ShotAt(masts[i]));
    EXPECT_EQ(game.Result(), Outcome::Playing);
    Send(game, ShotAt(masts.back()));
    EXPECT_EQ(game.Result(), Outcome::Lost);
    EXPECT_FALSE(game.MayFire());
}

TEST(BotGame, bytes_that_make_no_move_change_nothing)
{
    const CellSet enemy = MakeFleet(kApart).Masts();
    // Whole messages that no window sends, and bytes that start no message.
    const std::vector<std::string> junk = {
        std::string("\0\xff\x01zzz", 7),
        "000K1",
        "000A11",
        "000a1",
        "000A0",
        "tablica" + std::string(100, 'a'),
        "tablica" + std::string(19, 'a') + std::string(81, 'b'),
        "kkkkk" + std::string(5000, 'x'),
    };
    for (const std::string& bytes : junk) {
        BotGame game(Role::Server, Level::Normal, 4);
        Send(game, bytes);
        Send(game, "kkkkk");
        EXPECT_FALSE(game.MayFire()) << "no fleet yet after " << bytes.substr(0, 20);
        EXPECT_EQ(game.EnemyHits(), 0);
        Send(game, FleetMessage(enemy));
        EXPECT_TRUE(game.MayFire());
    }
}

TEST(BotGame, a_second_fleet_in_the_same_game_changes_no_answer)
{
    const CellSet first = MakeFleet(kApart).Masts();
    BotGame game(Role::Server, Level::Easy, 5);
    Send(game, FleetMessage(first));
    Send(game, "tablica" + std::string(20, 'a') + std::string(80, 'b'));
    int nHits = 0;
    for (int n = 0; n < 1000 && game.Result() == Outcome::Playing; ++n) {
        if (!game.MayFire()) {
            Send(game, ShotAt(LowestCell(~game.OwnFleet().Masts())));
            continue;
        }
        const int cell = CellOfShot(game.Fire());
        nHits += (first & Bit(cell)) ? 1 : 0;
        EXPECT_EQ(game.OwnHits(), nHits);
    }
    EXPECT_EQ(game.Result(), Outcome::Won);
}

// With one seed, two opponent fleets that agree on every cell the bot fired at up to some shot
// give the same shots up to there: the bot cannot have looked anywhere else.
TEST(BotGame, shots_depend_only_on_the_answers_to_earlier_shots)
{
    for (Level level : {Level::Easy, Level::Normal, Level::Hard}) {
        for (std::uint64_t seed : {21u, 22u, 23u}) {
            std::mt19937_64 random(seed);
            const CellSet a = DrawFleet(random).Masts();
            const std::vector<int> shotsA = ShotsAgainst(Role::Server, level, seed, a, 100);
            const std::size_t k = shotsA.size() / 2;
            CellSet fired = 0;
            for (std::size_t i = 0; i < k; ++i)
                fired |= Bit(shotsA[i]);
            // B keeps A's answers on the cells fired at and moves every other mast to water.
            CellSet b = a & fired;
            CellSet water = ~a & ~fired & ((CellSet(1) << 100) - 1);
            for (int n = CountCells(a & ~fired); n > 0; --n, water &= water - 1)
                b |= Bit(LowestCell(water));
            ASSERT_EQ(CountCells(b), kFleetMasts);
            ASSERT_NE(a, b);
            const std::vector<int> shotsB = ShotsAgainst(Role::Server, level, seed, b, int(k));
            EXPECT_EQ(std::vector<int>(shotsA.begin(), shotsA.begin() + std::ptrdiff_t(k)), shotsB)
                << LevelName(level) << " seed " << seed;
        }
    }
}

TEST(BotShooters, every_level_wins_without_firing_at_a_cell_twice)
{
    std::mt19937_64 random(5);
    for (Level level : {Level::Easy, Level::Normal, Level::Hard}) {
        std::vector<int> lengths;
        for (std::uint64_t seed = 0; seed < 6; ++seed) {
            const CellSet enemy = DrawFleet(random).Masts();
            const std::vector<int> shots = ShotsAgainst(Role::Server, level, seed, enemy, 1000);
            EXPECT_EQ(std::set<int>(shots.begin(), shots.end()).size(), shots.size()) << LevelName(level);
            int nHits = 0;
            for (int cell : shots)
                nHits += (enemy & Bit(cell)) ? 1 : 0;
            EXPECT_EQ(nHits, kFleetMasts);
            EXPECT_TRUE(enemy & Bit(shots.back())) << "the last shot is the twentieth hit";
            lengths.push_back(int(shots.size()));
        }
        if (level == Level::Hard) {
            EXPECT_LT(*std::max_element(lengths.begin(), lengths.end()), 95);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Command lines

TEST(BotCommandLine, options_are_read_and_wrong_ones_refused)
{
    const auto parsed =
        ParseBotCommandLine({"--port", "4100", "--connect", "[::1]", "--level", "hard", "--games", "3",
                             "--delay", "0", "--seed", "99", "--silence", "3"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->nPort, 4100);
    EXPECT_EQ(parsed.options->host, "[::1]");
    EXPECT_EQ(parsed.options->level, Level::Hard);
    EXPECT_EQ(parsed.options->nGames, 3);
    EXPECT_EQ(parsed.options->nDelayMs, 0);
    EXPECT_EQ(parsed.options->seed, 99u);
    EXPECT_EQ(parsed.options->nIdleLimitMs, 3000);

    const auto defaults = ParseBotCommandLine({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->nPort, 4000);
    EXPECT_TRUE(defaults.options->host.empty());
    EXPECT_EQ(defaults.options->nDelayMs, 400);
    EXPECT_EQ(defaults.options->nGames, 0);
    EXPECT_EQ(defaults.options->nIdleLimitMs, 600000);
    EXPECT_FALSE(defaults.options->bPortMapping);
    const auto mapping = ParseBotCommandLine({"--port-mapping", "--port", "4100"});
    ASSERT_TRUE(mapping.options);
    EXPECT_TRUE(mapping.options->bPortMapping);

    const std::vector<std::vector<std::string>> wrong = {
        {"--port", "65536"},
        {"--port", "40x"},
        {"--level", "expert"},
        {"--games", "0"},
        {"--delay", "-1"},
        {"--seed"},
        {"--colour", "red"},
        {"extra"},
        {"--connect", "h", "--loopback-only"},
        {"--port-mapping", "--connect", "h"},
        {"--port-mapping", "--loopback-only"},
        {"--silence", "0"},
        {"--silence", "2.5"},
    };
    for (const auto& args : wrong) {
        const auto result = ParseBotCommandLine(args);
        EXPECT_FALSE(result.options) << args[0];
        EXPECT_FALSE(result.error.empty()) << args[0];
    }
    EXPECT_TRUE(ParseBotCommandLine({"--help"}).bHelp);
}

TEST(WindowCommandLine, computer_help_version_and_wrong_options)
{
    struct Row {
        std::vector<std::string> args;
        std::optional<std::string> level;
        bool bNoPortMapping;
        std::optional<int> exitStatus;
        std::string out;
        std::string said = "";  // what the error names first
    };
    const Row rows[] = {
        {{}, std::nullopt, false, std::nullopt, ""},
        {{"--computer"}, "normal", false, std::nullopt, ""},
        {{"--computer", "hard"}, "hard", false, std::nullopt, ""},
        {{"--computer", "easy", "-platform", "offscreen"}, "easy", false, std::nullopt, ""},
        {{"--computer", "-platform", "offscreen"}, "normal", false, std::nullopt, ""},
        {{"--no-port-mapping"}, std::nullopt, true, std::nullopt, ""},
        {{"--computer", "--no-port-mapping"}, "normal", true, std::nullopt, ""},
        {{"--version"}, std::nullopt, false, 0, "quirnel 1.0.0.1\n"},
        {{"--computer", "expert"},
         "normal",
         false,
         2,
         "",
         "quirnel: unknown level expert (easy, normal or hard)"},
        {{"--fast"}, std::nullopt, false, 2, "", "quirnel: unknown option --fast"},
        {{"--no-port-mappings"}, std::nullopt, false, 2, "", "quirnel: unknown option --no-port-mappings"},
    };
    for (const Row& row : rows) {
        const CommandLine line = ReadCommandLine(row.args);
        const std::string what = row.args.empty() ? "no arguments" : row.args[0];
        EXPECT_EQ(line.exitStatus, row.exitStatus) << what;
        if (!line.exitStatus) {
            EXPECT_EQ(line.computerLevel, row.level) << what;
            EXPECT_EQ(line.bNoPortMapping, row.bNoPortMapping) << what;
        }
        if (!row.out.empty()) {
            EXPECT_EQ(line.out, row.out) << what;
        }
        if (line.exitStatus == 2) {
            EXPECT_TRUE(line.out.empty());
            EXPECT_TRUE(line.err.starts_with(row.said + "\n")) << line.err;
            EXPECT_NE(line.err.find("Usage: quirnel"), std::string::npos);
        }
    }
    const CommandLine help = ReadCommandLine({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--computer"), std::string::npos);
    EXPECT_NE(help.out.find("--no-port-mapping"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

}  // namespace
