// What the computer learned of each opponent, kept between runs: written by one and read back by
// another, a missing, broken or oversized file as nothing learned (never a wait, never a failure),
// lines that break the grammar skipped, bounded fleets and opponents, two computers writing at
// once or one holding the file, and forgetting.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <random>
#include <thread>

#include "rules/FleetDrawing.h"
#include "store/Habits.h"
#include "store/SmallFile.h"

namespace {

using Learned = Habits::Learned;

QString HabitsPath()
{
    return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/quirnel/habits";
}

bool WriteHabits(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(HabitsPath()).absolutePath());
    QFile file(HabitsPath());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray ReadHabits()
{
    QFile file(HabitsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<CellSet> DrawnFleets(int nFleets, std::uint64_t nSeed)
{
    std::mt19937_64 random(nSeed);
    std::vector<CellSet> fleets;
    for (int n = 0; n < nFleets; ++n)
        fleets.push_back(DrawFleet(random).Masts());
    return fleets;
}

double Keep(double trust)
{
    return trust;
}

// Each test starts from nothing learned: the tests of the bot's games learn too.
class HabitsFile : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(HabitsPath()); }
};

// A fleet as the file writes it: the masts of cells 0-3, 20-22, 24-26, 40-41, 43-44, 46-47, 60,
// 62, 64 and 66, cell 0 the lowest bit of the last digit.
constexpr CellSet kRowsFleet = (CellSet(0x55) << 60) | (CellSet(0xDB) << 40) | (CellSet(0x77) << 20) | 0xF;
constexpr char kRowsFleetText[] = "0000000055000db000770000f";

TEST_F(HabitsFile, what_one_computer_learned_is_read_back_by_another)
{
    const std::vector<CellSet> fleets = DrawnFleets(3, 1);
    {
        Habits writer("quirnel");
        EXPECT_TRUE(writer.Add("host:127.0.0.1", fleets[0], [](double) { return 0.75; }));
        EXPECT_TRUE(writer.Add("host:192.168.1.5", fleets[1], Keep));
        EXPECT_TRUE(writer.Add("host:127.0.0.1", fleets[2], [](double trust) { return trust - 0.5; }));
    }
    const Habits reader("quirnel");
    EXPECT_EQ(reader.Get("host:127.0.0.1"), (Learned{"host:127.0.0.1", 2, 0.25, {fleets[0], fleets[2]}}));
    EXPECT_EQ(reader.Get("host:192.168.1.5"), (Learned{"host:192.168.1.5", 1, 0.5, {fleets[1]}}));
    EXPECT_EQ(reader.GamesLearned("host:127.0.0.1"), 2);
    EXPECT_EQ(reader.GamesLearned("host:10.0.0.1"), 0);
    EXPECT_EQ(reader.Get("host:10.0.0.1"), (Learned{"host:10.0.0.1", 0, Habits::kFirstTrust, {}}));
    // The opponent met last stands last.
    const QList<QByteArray> lines = ReadHabits().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "quirnel-habits 1");
    EXPECT_TRUE(lines[1].startsWith("1 500 ") && lines[1].endsWith(" host:192.168.1.5"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("2 250 ") && lines[2].endsWith(" host:127.0.0.1"))
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], "");

    EXPECT_EQ(Habits::Format({{"host:a", 3, 0.125, {kRowsFleet}}}),
              std::string("quirnel-habits 1\n3 125 ") + kRowsFleetText + " host:a\n");
}

// Nothing is read or written without a home, and a missing file is nothing learned; the first game
// makes the folder and the file, the player's alone.
TEST_F(HabitsFile, a_missing_file_is_nothing_learned_and_the_first_game_makes_it)
{
    QDir(QFileInfo(HabitsPath()).absolutePath()).removeRecursively();
    Habits habits("quirnel");
    EXPECT_EQ(habits.Path(), HabitsPath().toStdString());
    EXPECT_EQ(habits.GamesLearned("host:127.0.0.1"), 0);
    EXPECT_FALSE(QFileInfo::exists(HabitsPath())) << "reading writes nothing";

    EXPECT_TRUE(habits.Add("host:127.0.0.1", kRowsFleet, Keep));
    EXPECT_EQ(habits.GamesLearned("host:127.0.0.1"), 1);
    struct stat status {};
    ASSERT_EQ(::stat(HabitsPath().toLocal8Bit(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    EXPECT_TRUE(Habits().Path().empty()) << "habits without a name keep nothing";
    EXPECT_FALSE(Habits().Add("host:127.0.0.1", kRowsFleet, Keep));
}

// A file that is not ours, too large, or not a file at all is nothing learned, at once. The next
// game puts a file of the computer's own in the place of one it could read; what it cannot read
// (too large, or no file) it leaves as it is, for it may be somebody's, and learns nothing.
TEST_F(HabitsFile, a_broken_or_oversized_file_is_nothing_learned_and_only_a_readable_one_is_replaced)
{
    const std::string line = std::string("7 900 ") + kRowsFleetText + " host:127.0.0.1\n";
    const QByteArray good = QByteArray("quirnel-habits 1\n") + line.c_str();
    struct Case {
        const char* name;
        std::function<bool()> make;
        bool bReplaced;
    };
    const Case cases[] = {
        {"junk",
         [] {
             return WriteHabits(QByteArray("\x7F"
                                           "ELF\x02\x01\0\0\xFF\xFE host:127.0.0.1\n",
                                           20));
         },
         true},
        {"another format", [&] { return WriteHabits("quirnel-habits 2\n" + QByteArray(line.c_str())); },
         true},
        {"no first line", [&] { return WriteHabits(QByteArray(line.c_str())); }, true},
        {"a link to nothing", [] { return QFile::link(HabitsPath() + ".gone", HabitsPath()); }, true},
        {"over the bound",
         [&] { return WriteHabits(good + QByteArray(int(Habits::kMaxFileBytes) - good.size() + 1, '\n')); },
         false},
        {"a link to an endless device", [] { return QFile::link("/dev/zero", HabitsPath()); }, false},
        {"a pipe", [] { return ::mkfifo(HabitsPath().toLocal8Bit(), 0600) == 0; }, false},
    };
    ASSERT_TRUE(WriteHabits(good + QByteArray(int(Habits::kMaxFileBytes) - good.size(), '\n')));
    EXPECT_EQ(Habits("quirnel").GamesLearned("host:127.0.0.1"), 7) << "a file of the bound is read";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(HabitsPath());
        ASSERT_TRUE(c.make());
        const QFileInfo before(HabitsPath());
        Habits habits("quirnel");
        EXPECT_EQ(habits.Get("host:127.0.0.1").fleets, std::vector<CellSet>{});
        EXPECT_EQ(habits.Add("host:127.0.0.1", kRowsFleet, Keep), c.bReplaced);
        if (c.bReplaced) {
            EXPECT_EQ(habits.Get("host:127.0.0.1"), (Learned{"host:127.0.0.1", 1, 0.5, {kRowsFleet}}));
            EXPECT_FALSE(QFileInfo(HabitsPath()).isSymLink());
        } else {
            EXPECT_EQ(habits.GamesLearned("host:127.0.0.1"), 0);
            EXPECT_EQ(QFileInfo(HabitsPath()).isSymLink(), before.isSymLink());
            EXPECT_EQ(QFileInfo(HabitsPath()).size(), before.size());
        }
    }
    QFile::remove(HabitsPath());
}

// Every line that breaks the grammar is skipped, and the others kept.
TEST_F(HabitsFile, lines_that_break_the_grammar_are_skipped)
{
    const std::string fleet = kRowsFleetText;
    std::string fortyOne = fleet;
    for (int n = 1; n < 41; ++n)
        fortyOne += "," + fleet;
    const std::string lines[] = {
        "",
        "1 500 " + fleet,                              // no key
        "1 500 " + fleet + " ",                        // an empty key
        "1  500 " + fleet + " host:a",                 // two spaces
        "01 500 " + fleet + " host:a",                 // a leading zero
        "-1 500 " + fleet + " host:a",                 // a sign
        "1 1001 " + fleet + " host:a",                 // trust beyond a thousand thousandths
        "1000000000 500 " + fleet + " host:a",         // too many games
        "0 500 " + fleet + " host:a",                  // fewer games than fleets
        "1 500 " + fleet.substr(1) + " host:a",        // a digit short
        "1 500 " + fleet.substr(0, 25) + "0 host:a",   // nineteen masts
        "1 500 " + fleet.substr(0, 24) + "ff host:a",  // twenty-three
        "1 500 " + fleet.substr(0, 25) + "F host:a",   // upper case
        "2 500 " + fleet + ",," + fleet + " host:a",   // an empty fleet
        "41 500 " + fortyOne + " host:a",              // more fleets than are kept
        "1 500 " + fleet + " host:a\x01",              // a control character in the key
        "1 500 " + fleet + " host:a\r",                // a line ended by CR LF
    };
    for (const std::string& bad : lines) {
        SCOPED_TRACE(bad.substr(0, 60));
        const std::string text = "quirnel-habits 1\n" + bad + "\n0 0 - host:b\n";
        EXPECT_EQ(Habits::Parse(text), (std::vector<Learned>{{"host:b", 0, 0.0, {}}}));
    }
    // A key written twice counts where it stands last, and a last line needs no line feed.
    EXPECT_EQ(Habits::Parse("quirnel-habits 1\n1 100 " + fleet + " host:a\n0 0 - host:b\n5 1000 " + fleet +
                            "," + fleet + " host:a"),
              (std::vector<Learned>{{"host:b", 0, 0.0, {}}, {"host:a", 5, 1.0, {kRowsFleet, kRowsFleet}}}));
}

// An opponent keeps the latest fleets, the oldest forgotten, and the count of every game; the
// file keeps the opponents met last, a game moving its opponent to the end of the line.
TEST_F(HabitsFile, keep_the_latest_fleets_and_the_opponents_met_last)
{
    const std::vector<CellSet> fleets = DrawnFleets(int(Habits::kMaxFleets) + 2, 2);
    Learned learned;
    for (CellSet masts : fleets)
        learned.Add(masts, 0.5);
    EXPECT_EQ(learned.nGames, int(fleets.size()));
    EXPECT_EQ(learned.fleets, std::vector<CellSet>(fleets.begin() + 2, fleets.end()));

    std::vector<Learned> opponents;
    for (std::size_t n = 0; n < Habits::kMaxOpponents; ++n)
        opponents.push_back({"host:" + std::to_string(n), int(Habits::kMaxFleets), 0.5, learned.fleets});
    const std::string full = Habits::Format(opponents);
    EXPECT_LE(full.size(), Habits::kMaxFileBytes) << "the largest file the bounds allow is read";
    ASSERT_TRUE(WriteHabits(QByteArray::fromStdString(full)));
    Habits habits("quirnel");
    EXPECT_EQ(habits.Get("host:0").fleets, learned.fleets);
    EXPECT_TRUE(habits.Add("host:0", fleets[0], Keep));
    EXPECT_TRUE(habits.Add("host:nowy", fleets[1], Keep));
    EXPECT_EQ(Habits::Parse(ReadHabits().toStdString()).size(), Habits::kMaxOpponents);
    EXPECT_EQ(habits.GamesLearned("host:0"), int(Habits::kMaxFleets) + 1);
    EXPECT_EQ(habits.GamesLearned("host:1"), 0) << "the one met longest ago is forgotten";
    EXPECT_EQ(habits.GamesLearned("host:2"), int(Habits::kMaxFleets));
    const std::vector<Learned> kept = Habits::Parse(ReadHabits().toStdString());
    EXPECT_EQ(kept[kept.size() - 2].key, "host:0");
    EXPECT_EQ(kept.back(), (Learned{"host:nowy", 1, 0.5, {fleets[1]}}));
}

// Keys as the score book allows them, and fleets of twenty masts on the board: anything else is
// refused and the file left as it was.
TEST_F(HabitsFile, keys_and_fleets_that_cannot_be_kept_are_refused)
{
    Habits habits("quirnel");
    ASSERT_TRUE(habits.Add("host:a", kRowsFleet, Keep));
    const QByteArray before = ReadHabits();
    EXPECT_FALSE(habits.Add("", kRowsFleet, Keep));
    EXPECT_FALSE(habits.Add("host:a\nb", kRowsFleet, Keep));
    EXPECT_FALSE(habits.Add(std::string(257, 'k'), kRowsFleet, Keep));
    EXPECT_FALSE(habits.Add("host:a", kRowsFleet >> 1, Keep)) << "nineteen masts";
    EXPECT_FALSE(habits.Add("host:a", (kRowsFleet & ~CellSet(1)) | (CellSet(1) << 100), Keep))
        << "off the board";
    EXPECT_EQ(ReadHabits(), before);
}

// Two computers learning at the same moment each add to what the file holds just then, taking
// turns: neither loses a game the other learned. Two threads here, each with descriptors of its
// own, as two programs would; both against the same opponent and one each of their own.
TEST_F(HabitsFile, two_computers_learning_at_once_both_keep_their_games)
{
    constexpr int kGames = 30;
    const std::vector<CellSet> fleets = DrawnFleets(2, 3);
    std::atomic<int> nFailed{0};
    const auto learner = [&](CellSet masts, const char* pszOwn) {
        Habits habits("quirnel");
        for (int n = 0; n < kGames; ++n)
            if (!habits.Add("host:wspolny", masts, Keep) || !habits.Add(pszOwn, masts, Keep))
                ++nFailed;
    };
    std::thread first(learner, fleets[0], "host:pierwszy");
    std::thread second(learner, fleets[1], "host:drugi");
    first.join();
    second.join();
    EXPECT_EQ(nFailed, 0);
    const Habits habits("quirnel");
    EXPECT_EQ(habits.GamesLearned("host:wspolny"), 2 * kGames);
    const std::vector<CellSet> shared = habits.Get("host:wspolny").fleets;
    EXPECT_EQ(std::count(shared.begin(), shared.end(), fleets[0]) +
                  std::count(shared.begin(), shared.end(), fleets[1]),
              std::ptrdiff_t(Habits::kMaxFleets));
    EXPECT_EQ(habits.GamesLearned("host:pierwszy"), kGames);
    EXPECT_EQ(habits.GamesLearned("host:drugi"), kGames);
    EXPECT_EQ(QDir(QFileInfo(HabitsPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".habits.lock", "habits"}))
        << "a new file is left behind";
}

// A computer that finds the file held by another program for longer than a moment keeps the game
// and writes it with the next one (or at its end), once the other has let go: nothing is lost.
TEST_F(HabitsFile, a_game_that_finds_the_file_held_is_kept_and_written_with_the_next)
{
    const std::vector<CellSet> fleets = DrawnFleets(2, 4);
    Habits habits("quirnel");
    ASSERT_TRUE(habits.Add("host:a", fleets[0], Keep));
    const QByteArray before = ReadHabits();
    {
        const SmallFile::Lock other(habits.Path(), std::chrono::milliseconds(0));
        ASSERT_TRUE(other.Held());
        EXPECT_TRUE(habits.Add("host:a", fleets[1], [](double) { return 0.9; }));
        EXPECT_TRUE(habits.HasHeldBack());
        EXPECT_EQ(ReadHabits(), before);
        EXPECT_EQ(habits.Get("host:a"), (Learned{"host:a", 2, 0.9, {fleets[0], fleets[1]}}));
        EXPECT_FALSE(habits.WriteHeldBack()) << "written while another held the file";
    }
    EXPECT_TRUE(habits.Add("host:b", fleets[0], Keep));
    EXPECT_FALSE(habits.HasHeldBack());
    EXPECT_TRUE(habits.WriteHeldBack());
    const Habits reader("quirnel");
    EXPECT_EQ(reader.Get("host:a"), (Learned{"host:a", 2, 0.9, {fleets[0], fleets[1]}}));
    EXPECT_EQ(reader.GamesLearned("host:b"), 1);
}

TEST_F(HabitsFile, forgetting_clears_every_opponent)
{
    Habits habits("quirnel");
    ASSERT_TRUE(habits.Add("host:a", kRowsFleet, Keep));
    ASSERT_TRUE(habits.Add("host:b", kRowsFleet, Keep));
    EXPECT_TRUE(habits.ForgetAll());
    EXPECT_EQ(ReadHabits(), "quirnel-habits 1\n");
    EXPECT_EQ(habits.GamesLearned("host:a"), 0);
    EXPECT_EQ(habits.GamesLearned("host:b"), 0);
}

}  // namespace
