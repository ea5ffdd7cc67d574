// The computer opponent without a network: its game rules (turns, judging, what peer bytes may
// change), its honesty, its shooters, and the command lines of quirnel-bot and of the window
// program. The fleets it draws are the rules' (tests/test_rules.cpp).
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FleetKit.h"
#include "app/CommandLine.h"
#include "bot/BotGame.h"
#include "bot/HabitPrior.h"
#include "bot/Options.h"
#include "bot/Shooter.h"
#include "rules/Board.h"
#include "rules/FleetDrawing.h"

namespace {

using namespace fleetkit;

// Builds the 107-character fleet message: seven letters, then one character per cell in index
// order. The character at position 7 + cell is 'a' for a mast and 'b' for water, so a mast on cell
// 12 shows at position 19.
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

// Passes the length along with the bytes, so a zero byte inside the string reaches the game like
// any other; the junk test below depends on that.
void Send(BotGame& game, const std::string& bytes)
{
    game.Receive(bytes.data(), int(bytes.size()));
}

// Takes off the three-character prefix that ShotAt puts on and reads the rest as a cell name. A
// rest that names no cell gives -1; a string shorter than three characters makes substr throw.
int CellOfShot(const std::string& shot)
{
    const std::string name = shot.substr(3);
    return IsCellName(name.c_str(), int(name.size())) ? CellIndex(name.c_str(), int(name.size())) : -1;
}

// ---------------------------------------------------------------------------------------------
// One game's rules

// A bot's opponent that answers every turn with a miss on the bot's water, so that the bot
// fires again; returns the bot's shots, at most nMax of them.
std::vector<int> ShotsAgainst(Role role, Level level, std::uint64_t nSeed, CellSet enemyMasts, int nMax,
                              std::shared_ptr<const HabitPrior> prior = nullptr)
{
    BotGame game(role, level, nSeed, std::move(prior));
    Send(game, FleetMessage(enemyMasts));
    // The complement of the bot's masts is its water, and one such cell serves for the whole game.
    // A shot there hands the turn back without adding a hit, so the bot cannot lose while its
    // shots are gathered.
    const int water = LowestCell(~game.OwnFleet().Masts());
    std::vector<int> shots;
    // Ends when the game is decided or nMax shots are gathered, whichever comes first. A turn that
    // is not the bot's costs one water shot and adds nothing to the list.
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
    // Bytes that are not a fleet must not open the server's turn; the real fleet sent after them
    // must still be recognised.
    Send(game, "kkkkkczesc");
    EXPECT_FALSE(game.MayFire());
    Send(game, FleetMessage(MakeFleet(kApart).Masts()));
    EXPECT_TRUE(game.MayFire());
}

TEST(BotGame, the_client_fires_only_after_the_server_misses_and_until_it_misses_itself)
{
    BotGame game(Role::Client, Level::Easy, 2);
    const CellSet own = game.OwnFleet().Masts();
    // For the client, holding the opponent's fleet is not enough: unlike the server above, it
    // still has to wait for a miss.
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
    // The loop ends at the bot's first miss or after 100 shots. MayFire being false while the game
    // is still undecided shows that a miss ended the turn, not a win.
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
    // Starts at 1 because masts[0] is already hit, and stops before the last one. With 20 masts, i
    // runs from 1 to 18, which makes 19 distinct hits, so the game must still be open; the shot
    // after the loop is the twentieth.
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
        // A new game for each entry, so that what one leaves behind cannot hide the effect of
        // another.
        BotGame game(Role::Server, Level::Normal, 4);
        Send(game, bytes);
        Send(game, "kkkkk");
        EXPECT_FALSE(game.MayFire()) << "no fleet yet after " << bytes.substr(0, 20);
        EXPECT_EQ(game.EnemyHits(), 0);
        // The valid fleet arrives in the same stream as the junk. That it opens the turn shows
        // that the junk neither swallowed the bytes after it nor was taken for a fleet itself, be
        // it one with 100 masts or one with 19.
        Send(game, FleetMessage(enemy));
        EXPECT_TRUE(game.MayFire());
    }
}

TEST(BotGame, a_second_fleet_in_the_same_game_changes_no_answer)
{
    const CellSet first = MakeFleet(kApart).Masts();
    BotGame game(Role::Server, Level::Easy, 5);
    Send(game, FleetMessage(first));
    // This fleet has the right number of masts, 20, but on cells 0 to 19, so answers judged by it
    // would differ from those of the first fleet.
    Send(game, "tablica" + std::string(20, 'a') + std::string(80, 'b'));
    int nHits = 0;
    // The limit of 1000 rounds keeps the test from hanging if the game is never decided; the check
    // of the result after the loop then fails.
    for (int n = 0; n < 1000 && game.Result() == Outcome::Playing; ++n) {
        if (!game.MayFire()) {
            Send(game, ShotAt(LowestCell(~game.OwnFleet().Masts())));
            continue;
        }
        const int cell = CellOfShot(game.Fire());
        nHits += (first & Bit(cell)) ? 1 : 0;
        // The test counts hits against the first fleet on its own and compares after each shot, so
        // a change of fleet shows at the first answer that differs.
        EXPECT_EQ(game.OwnHits(), nHits);
    }
    EXPECT_EQ(game.Result(), Outcome::Won);
}

// A fleet that agrees with A on the cells fired at, every other mast moved to water.
CellSet SameAnswersElsewhere(CellSet a, const std::vector<int>& shots)
{
    CellSet fired = 0;
    for (int cell : shots)
        fired |= Bit(cell);
    // Masts already hit stay where they are, since their answers must not change.
    CellSet b = a & fired;
    // Leaves the cells that are water in A and were not fired at. The mask keeps the complement
    // within the 100 cells of the board, as the wider type has bits above them.
    CellSet water = ~a & ~fired & ((CellSet(1) << 100) - 1);
    // Puts one mast on the lowest free water cell for each mast of A not yet hit; water &= water -
    // 1 then drops that cell. With 20 masts and 8 of them hit, 12 cells are filled. The number of
    // masts is kept, not the shapes of the ships, and enough unfired water must be left.
    for (int n = CountCells(a & ~fired); n > 0; --n, water &= water - 1)
        b |= Bit(LowestCell(water));
    return b;
}

// With one seed, two opponent fleets that agree on every cell the bot fired at up to some shot
// give the same shots up to there: the bot cannot have looked anywhere else. So too for the hard
// level with what it learned of the opponent, fleet A itself among the fleets learned: what it
// learned shapes where it looks, never what it sees.
TEST(BotGame, shots_depend_only_on_the_answers_to_earlier_shots)
{
    struct Case {
        Level level;
        bool bLearned;
        std::vector<std::uint64_t> seeds;
    };
    const Case cases[] = {
        {Level::Easy, false, {21, 22, 23}},
        {Level::Normal, false, {21, 22, 23}},
        {Level::Hard, false, {21, 22, 23}},
        {Level::Hard, true, {24}},
    };
    for (const Case& c : cases) {
        for (std::uint64_t seed : c.seeds) {
            std::mt19937_64 random(seed);
            const CellSet a = DrawFleet(random).Masts();
            std::shared_ptr<const HabitPrior> prior;
            if (c.bLearned) {
                const std::vector<CellSet> learned = {DrawFleet(random).Masts(), a,
                                                      DrawFleet(random).Masts()};
                // The same prior goes to both runs below, so the opponent's fleet is the one thing
                // that differs between them.
                prior = HabitPrior::From(learned, 0.8);
            }
            const std::vector<int> shotsA = ShotsAgainst(Role::Server, c.level, seed, a, 100, prior);
            // Half of the game, rounded down: 61 shots give k = 30. A won game ends on a hit, so
            // at least one mast lies outside the first half and can be moved to make B differ from
            // A.
            const std::size_t k = shotsA.size() / 2;
            const CellSet b =
                SameAnswersElsewhere(a, std::vector<int>(shotsA.begin(), shotsA.begin() + std::ptrdiff_t(k)));
            // Both conditions are needed for the comparison to mean anything: B must have a full
            // count of masts, and it must not be A again.
            ASSERT_EQ(CountCells(b), kFleetMasts);
            ASSERT_NE(a, b);
            // Stops at k shots, because from there on the two fleets may answer differently and
            // the shots may rightly part.
            const std::vector<int> shotsB = ShotsAgainst(Role::Server, c.level, seed, b, int(k), prior);
            EXPECT_EQ(std::vector<int>(shotsA.begin(), shotsA.begin() + std::ptrdiff_t(k)), shotsB)
                << LevelName(c.level) << (c.bLearned ? " with habits" : "") << " seed " << seed;
        }
    }
}

TEST(BotShooters, every_level_wins_without_firing_at_a_cell_twice)
{
    // One generator runs through all the levels, so the fleets are drawn afresh for each game,
    // while the fixed seed repeats the same games in every run.
    std::mt19937_64 random(5);
    for (Level level : {Level::Easy, Level::Normal, Level::Hard}) {
        std::vector<int> lengths;
        for (std::uint64_t seed = 0; seed < 6; ++seed) {
            const CellSet enemy = DrawFleet(random).Masts();
            // The limit lies far above the 100 cells of the board, so a shooter that repeats
            // itself is caught by the comparison with the set, which drops duplicates, and is not
            // hidden by an early stop.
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
            // Only the hard level has to meet a length: each of its six games must take fewer than
            // 95 shots.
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
    // The silence limit is given in seconds and kept in milliseconds, so 3 becomes 3000.
    EXPECT_EQ(parsed.options->nIdleLimitMs, 3000);

    const auto defaults = ParseBotCommandLine({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->nPort, 4000);
    EXPECT_TRUE(defaults.options->host.empty());
    EXPECT_EQ(defaults.options->nDelayMs, 400);
    // Zero games can come only from the default, since an explicit --games 0 is among the refused
    // lines below.
    EXPECT_EQ(defaults.options->nGames, 0);
    EXPECT_EQ(defaults.options->nIdleLimitMs, 600000);
    EXPECT_FALSE(defaults.options->bPortMapping);
    EXPECT_TRUE(defaults.options->bLearning);
    EXPECT_FALSE(defaults.options->bForget);
    const auto mapping = ParseBotCommandLine({"--port-mapping", "--port", "4100"});
    ASSERT_TRUE(mapping.options);
    EXPECT_TRUE(mapping.options->bPortMapping);
    const auto forget = ParseBotCommandLine({"--forget"});
    ASSERT_TRUE(forget.options);
    EXPECT_TRUE(forget.options->bForget);
    // Forgetting does not switch learning off; the two settings are separate, though --forget
    // together with --no-learning is refused.
    EXPECT_TRUE(forget.options->bLearning);
    const auto noLearning = ParseBotCommandLine({"--no-learning", "--level", "hard"});
    ASSERT_TRUE(noLearning.options);
    EXPECT_FALSE(noLearning.options->bLearning);

    // Values just out of range (65536 is one past the highest port), numbers with trailing
    // characters, a missing value, unknown words, and pairs of options that are accepted alone but
    // exclude each other.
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
        {"--forget", "--no-learning"},
    };
    for (const auto& args : wrong) {
        const auto result = ParseBotCommandLine(args);
        // A refusal must give no options at all and a reason, so a caller cannot go on with
        // half-read settings.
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
        // Empty when the command line is accepted and the program is to go on; otherwise the
        // status it ends with.
        std::optional<int> exitStatus;
        std::string out;
        std::string said = "";  // what the error names first
    };
    // A level is optional after --computer: a following word that starts with a dash is left as
    // the next option, and the level is normal. Options such as -platform pass without an error,
    // while an unknown one with two dashes is refused, even if it merely adds a letter to a known
    // name.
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
        // The level and the port mapping count only if the program goes on, so the "normal" in the
        // row with the unknown level is not compared.
        if (!line.exitStatus) {
            EXPECT_EQ(line.computerLevel, row.level) << what;
            EXPECT_EQ(line.bNoPortMapping, row.bNoPortMapping) << what;
        }
        if (!row.out.empty()) {
            EXPECT_EQ(line.out, row.out) << what;
        }
        if (line.exitStatus == 2) {
            EXPECT_TRUE(line.out.empty());
            // The line break after the expected text pins the whole first line of the error, not
            // just its beginning; the usage has to follow somewhere after it.
            EXPECT_TRUE(line.err.starts_with(row.said + "\n")) << line.err;
            EXPECT_NE(line.err.find("Usage: quirnel"), std::string::npos);
        }
    }
    // Help that was asked for goes to the normal output with status 0, whereas the usage after a
    // wrong option goes to the error output with status 2.
    const CommandLine help = ReadCommandLine({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--computer"), std::string::npos);
    EXPECT_NE(help.out.find("--no-port-mapping"), std::string::npos);
    EXPECT_TRUE(help.err.empty());
}

}  // namespace
