// The totals of games won and lost against each opponent, kept between runs: written and read
// back by another book, a missing or broken file as no totals at all (never a wait, never a
// failure), a file that cannot be read never written over, keys that cannot be a line refused,
// two writers at once, a lock held by another program, and a bounded list of opponents.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "FilePlaces.h"
#include "app/Quirnel.h"
#include "store/Opponent.h"
#include "store/ScoreBook.h"

namespace {

using Totals = ScoreBook::Totals;

QString ScoresPath()
{
    return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/quirnel/scores";
}

void WriteScores(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(ScoresPath()).absolutePath());
    QFile file(ScoresPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadScores()
{
    QFile file(ScoresPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets an environment variable for one scope (unset with nullptr) and puts it back after.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char* pszName, const char* pszValue)
        : m_name(pszName), m_bHad(qEnvironmentVariableIsSet(pszName))
    {
        m_old = qgetenv(pszName);
        if (pszValue)
            qputenv(pszName, pszValue);
        else
            qunsetenv(pszName);
    }
    ~EnvironmentGuard()
    {
        if (m_bHad)
            qputenv(m_name.c_str(), m_old);
        else
            qunsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    bool m_bHad;
    QByteArray m_old;
};

TEST(ScoreBook, results_written_by_one_book_are_read_back_by_another)
{
    {
        ScoreBook writer("quirnel");
        EXPECT_TRUE(writer.AddResult("komputer:hard", true));
        EXPECT_TRUE(writer.AddResult("host:192.168.1.5", false));
        EXPECT_TRUE(writer.AddResult("komputer:hard", true));
        EXPECT_TRUE(writer.AddResult("komputer:hard", false));
    }
    const ScoreBook reader("quirnel");
    EXPECT_EQ(reader.Get("komputer:hard"), (Totals{2, 1}));
    EXPECT_EQ(reader.Get("host:192.168.1.5"), (Totals{0, 1}));
    EXPECT_EQ(reader.Get("host:192.168.1.6"), (Totals{0, 0}));
    EXPECT_EQ(reader.All(),
              (std::vector<ScoreBook::Entry>{{"host:192.168.1.5", {0, 1}}, {"komputer:hard", {2, 1}}}));
    // The opponent played last stands last.
    EXPECT_EQ(ReadScores(), "0 1 host:192.168.1.5\n2 1 komputer:hard\n");
}

// The totals are the player's business alone: the folder and the file are closed to other users.
TEST(ScoreBook, a_missing_file_gives_no_totals_and_the_first_result_makes_the_folder_and_the_file)
{
    QDir(QFileInfo(ScoresPath()).absolutePath()).removeRecursively();
    ScoreBook book("quirnel");
    EXPECT_EQ(book.Path(), ScoresPath().toStdString());
    EXPECT_EQ(book.Get("komputer:easy"), (Totals{}));
    EXPECT_TRUE(book.All().empty());
    EXPECT_FALSE(QFileInfo::exists(ScoresPath())) << "reading writes nothing";

    EXPECT_TRUE(book.AddResult("komputer:easy", true));
    EXPECT_EQ(book.Get("komputer:easy"), (Totals{1, 0}));
    struct stat status {};
    ASSERT_EQ(::stat(ScoresPath().toLocal8Bit(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFileInfo(ScoresPath()).absolutePath().toLocal8Bit(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(ScoreBook().Path().empty()) << "a book without a name keeps nothing";
    EXPECT_FALSE(ScoreBook().AddResult("komputer:easy", true));
}

// The application's book is the one every window of the program reads, named as its settings are.
TEST(ScoreBook, the_application_keeps_one_under_its_own_name)
{
    EXPECT_EQ(theApp.GetScoreBook().Path(), ScoresPath().toStdString());
    EXPECT_TRUE(theApp.GetScoreBook().AddResult("komputer:normal", true));
    EXPECT_EQ(ScoreBook("quirnel").Get("komputer:normal"), (Totals{1, 0}));
}

struct StatePlace {
    const char* xdgStateHome;  // nullptr: unset
    const char* home;
    const char* path;
};

// The state folder of the desktop's base directories, and ~/.local/state without it; a relative
// setting does not count.
TEST(ScoreBook, lives_in_the_state_folder_of_the_desktop_s_base_directories)
{
    const StatePlace places[] = {
        {"/srv/state", "/home/gracz", "/srv/state/quirnel/scores"},
        {nullptr, "/home/gracz", "/home/gracz/.local/state/quirnel/scores"},
        {"", "/home/gracz", "/home/gracz/.local/state/quirnel/scores"},
        {"state", "/home/gracz", "/home/gracz/.local/state/quirnel/scores"},
        {nullptr, nullptr, ""},
    };
    for (const StatePlace& place : places) {
        SCOPED_TRACE(place.path);
        const EnvironmentGuard state("XDG_STATE_HOME", place.xdgStateHome);
        const EnvironmentGuard home("HOME", place.home);
        EXPECT_EQ(ScoreBook("quirnel").Path(), std::string(place.path));
    }
}

struct BrokenPlace {
    const char* name;
    std::function<bool(const QString& path)> make;
};

class BrokenScores : public ::testing::TestWithParam<BrokenPlace> {};

// A file that reads but holds no totals gives none, and so does a link to nothing; the book goes
// on working: a result puts a file of its own there (the file is the program's own, in its own
// folder, and what it cannot make sense of is no total to keep).
TEST_P(BrokenScores, give_no_totals_and_a_result_still_counts)
{
    QDir().mkpath(QFileInfo(ScoresPath()).absolutePath());
    ASSERT_TRUE(GetParam().make(ScoresPath()));
    ScoreBook book("quirnel");
    EXPECT_EQ(book.Get("komputer:hard"), (Totals{}));
    EXPECT_TRUE(book.All().empty());
    EXPECT_FALSE(book.IsUnreadable());

    EXPECT_TRUE(book.AddResult("komputer:hard", false));
    EXPECT_EQ(ReadScores(), "0 1 komputer:hard\n");
    EXPECT_FALSE(QFileInfo(ScoresPath()).isSymLink());
    QFile::remove(ScoresPath());
}

INSTANTIATE_TEST_SUITE_P(
    Odd, BrokenScores,
    ::testing::Values(BrokenPlace{"junk_bytes",
                                  [](const QString& path) {
                                      static const char kJunk[] = "\x7F"
                                                                  "ELF\x02\x01\x01\0\0 komputer:hard\xFF\xFE";
                                      return testkit::WriteBytes(path, QByteArray(kJunk, sizeof kJunk - 1));
                                  }},
                      BrokenPlace{"numbers_too_large_or_not_numbers",
                                  [](const QString& path) {
                                      return testkit::WriteBytes(
                                          path,
                                          "99999999999 0 komputer:hard\n0 4294967297 komputer:hard\n"
                                          "-1 0 komputer:hard\n+1 0 komputer:hard\n1e3 0 komputer:hard\n"
                                          "0x1 0 komputer:hard\n");
                                  }},
                      BrokenPlace{"a_link_to_nothing",
                                  [](const QString& path) { return QFile::link(path + ".gone", path); }}),
    [](const auto& info) { return std::string(info.param.name); });

class UnreadableScores : public ::testing::TestWithParam<testkit::UnreadablePlace> {};

// What the book cannot read is no book of its own: it gives no totals, at once (a pipe is never
// waited on, an endless device never read), says it cannot be read, and stays as it is, byte for
// byte, whatever result comes; a result then counts nowhere.
TEST_P(UnreadableScores, give_no_totals_and_are_never_written_over)
{
    QDir().mkpath(QFileInfo(ScoresPath()).absolutePath());
    ASSERT_TRUE(GetParam().make(ScoresPath(), "7 3 komputer:hard\n"));
    const std::string print = testkit::PrintOf(ScoresPath());
    {
        const testkit::WithoutRootsOverride player;
        ASSERT_TRUE(player.Dropped());
        ScoreBook book("quirnel");
        EXPECT_TRUE(book.IsUnreadable());
        EXPECT_EQ(book.Get("komputer:hard"), (Totals{}));
        EXPECT_TRUE(book.All().empty());
        EXPECT_FALSE(book.AddResult("komputer:hard", false));
        EXPECT_FALSE(book.AddResult("host:inny", true));
        EXPECT_FALSE(book.HasHeldBack()) << "a result kept for a file that cannot be read";
        EXPECT_EQ(book.Get("host:inny"), (Totals{}));
    }
    EXPECT_EQ(testkit::PrintOf(ScoresPath()), print);
    testkit::RemovePlace(ScoresPath());
}

INSTANTIATE_TEST_SUITE_P(Odd, UnreadableScores, ::testing::ValuesIn(testkit::kUnreadablePlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// A file read by root alone is read by root; the player's own book reads again once the file is
// the player's to read.
TEST(ScoreBook, a_file_that_is_unreadable_no_longer_is_read_and_written_again)
{
    WriteScores("7 3 komputer:hard\n");
    ASSERT_EQ(::chmod(ScoresPath().toLocal8Bit(), 0), 0);
    ScoreBook book("quirnel");
    {
        const testkit::WithoutRootsOverride player;
        ASSERT_FALSE(QFile(ScoresPath()).open(QIODevice::ReadOnly)) << "root's override still holds";
        EXPECT_FALSE(book.AddResult("komputer:hard", true));
    }
    ASSERT_EQ(::chmod(ScoresPath().toLocal8Bit(), 0600), 0);
    EXPECT_FALSE(book.IsUnreadable());
    EXPECT_TRUE(book.AddResult("komputer:hard", true));
    EXPECT_EQ(ReadScores(), "8 3 komputer:hard\n");
}

// Another program that holds the file (a script of the player's, another window stuck in a
// write) never holds up the end of a game: each result waits for the lock only briefly, is then
// held back and counted in the totals shown, and the book's next write puts it in the file once
// the lock is free. Two windows' books held back at once lose nothing of each other's.
TEST(ScoreBook, a_held_lock_holds_results_back_briefly_and_a_later_write_puts_them_in_the_file)
{
    WriteScores("7 3 komputer:hard\n");
    testkit::LockHolder holder(ScoresPath());
    ASSERT_TRUE(holder.Holds());
    ScoreBook first("quirnel");
    ScoreBook second("quirnel");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(first.AddResult("komputer:hard", true));
    EXPECT_TRUE(second.AddResult("host:drugi", false));
    EXPECT_TRUE(first.AddResult("komputer:hard", false));
    EXPECT_LT(clock.elapsed(), 2000) << "the lock was waited for";
    EXPECT_TRUE(first.HasHeldBack());
    EXPECT_EQ(first.Get("komputer:hard"), (Totals{8, 4}));
    EXPECT_EQ(ReadScores(), "7 3 komputer:hard\n");
    EXPECT_FALSE(first.WriteHeldBack(std::chrono::milliseconds(0)));

    holder.Release();
    EXPECT_TRUE(first.WriteHeldBack(std::chrono::milliseconds(0)));
    EXPECT_TRUE(second.AddResult("host:drugi", true));
    EXPECT_FALSE(second.HasHeldBack());
    EXPECT_EQ(ReadScores(), "8 4 komputer:hard\n1 1 host:drugi\n");
}

// The book's owner hears of each result held back, to try again later.
TEST(ScoreBook, a_result_held_back_is_told_to_the_owner)
{
    testkit::LockHolder holder(ScoresPath());
    ASSERT_TRUE(holder.Holds());
    ScoreBook book("quirnel");
    int nTold = 0;
    book.OnHeldBack([&] { ++nTold; });
    EXPECT_TRUE(book.AddResult("komputer:easy", true));
    EXPECT_EQ(nTold, 1);
    holder.Release();
    EXPECT_TRUE(book.AddResult("komputer:easy", true));
    EXPECT_EQ(nTold, 1);
    EXPECT_EQ(ScoreBook("quirnel").Get("komputer:easy"), (Totals{2, 0}));
}

// Lines that are not totals are skipped, the others kept; the next write leaves the skipped out.
TEST(ScoreBook, lines_that_are_not_totals_are_skipped_and_the_others_kept)
{
    WriteScores("1 2 komputer:easy\n"
                "garbage\n"
                "1 2\n"
                "1 2 \n"
                "01 2 host:zero\n"
                "1  2 host:two-spaces\n"
                "1\t2 host:tab\n"
                "5 6 host:ctrl\x01x\n"
                "\n"
                "7 8 host:moj komputer\r\n"
                "3 4 komputer:easy\n"
                "9 9 host:last");
    ScoreBook book("quirnel");
    EXPECT_EQ(book.All(), (std::vector<ScoreBook::Entry>{{"host:last", {9, 9}}, {"komputer:easy", {3, 4}}}));
    EXPECT_TRUE(book.AddResult("host:moj komputer", true));
    EXPECT_EQ(ReadScores(), "3 4 komputer:easy\n9 9 host:last\n1 0 host:moj komputer\n");
}

struct KeyCase {
    std::string key;
    bool bAllowed;
};

// A key is one line of text, bounded: anything else is refused and the file left as it was.
TEST(ScoreBook, keys_that_are_empty_too_long_or_break_the_line_are_refused)
{
    const KeyCase cases[] = {
        {"komputer:hard", true},
        {"host:moj komputer", true},
        {"host:gra.example", true},
        {std::string(ScoreBook::kMaxKeyBytes, 'k'), true},
        {std::string(ScoreBook::kMaxKeyBytes + 1, 'k'), false},
        {"", false},
        {"host:a\nb", false},
        {"host:a\rb", false},
        {"host:a\tb", false},
        {"host:a\x7F", false},
        {"host:\x1B[31m", false},
    };
    ScoreBook book("quirnel");
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QByteArray before = ReadScores();
        EXPECT_EQ(book.AddResult(c.key.c_str(), true), c.bAllowed);
        if (c.bAllowed)
            EXPECT_EQ(book.Get(c.key.c_str()), (Totals{1, 0}));
        else
            EXPECT_EQ(ReadScores(), before);
    }
    EXPECT_EQ(book.All().size(), 4u);
    EXPECT_FALSE(book.AddResult(nullptr, true));
}

// Two windows counting games at the same moment each add to what the file holds just then, taking
// turns: neither loses a game the other counted. Here two books count on two threads, each through
// descriptors of its own, as two programs would, both against the same opponent and one each of
// their own.
TEST(ScoreBook, two_writers_at_once_both_keep_their_results)
{
    constexpr int kGames = 60;
    std::atomic<int> nFailed{0};
    const auto writer = [&](bool bWon, const char* pszOwn) {
        ScoreBook book("quirnel");
        for (int n = 0; n < kGames; ++n)
            if (!book.AddResult("host:wspolny", bWon) || !book.AddResult(pszOwn, bWon))
                ++nFailed;
        // A write the other writer kept waiting past the book's short wait (a loaded machine) is
        // held back, and goes in here.
        if (!book.WriteHeldBack(std::chrono::seconds(10)))
            ++nFailed;
    };
    std::thread first(writer, true, "host:pierwszy");
    std::thread second(writer, false, "host:drugi");
    first.join();
    second.join();
    EXPECT_EQ(nFailed, 0);
    const ScoreBook book("quirnel");
    EXPECT_EQ(book.Get("host:wspolny"), (Totals{kGames, kGames}));
    EXPECT_EQ(book.Get("host:pierwszy"), (Totals{kGames, 0}));
    EXPECT_EQ(book.Get("host:drugi"), (Totals{0, kGames}));
    EXPECT_EQ(QDir(QFileInfo(ScoresPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".scores.lock", "scores"}))
        << "a new file is left behind";
}

// The book keeps the opponents played last; a game against one moves it to the end of the line.
TEST(ScoreBook, keeps_the_opponents_played_last_and_forgets_the_one_played_longest_ago)
{
    QByteArray file;
    for (std::size_t n = 0; n < ScoreBook::kMaxOpponents; ++n)
        file += "1 0 host:" + QByteArray::number(qulonglong(n)) + "\n";
    WriteScores(file);
    ScoreBook book("quirnel");
    EXPECT_EQ(book.All().size(), ScoreBook::kMaxOpponents);

    EXPECT_TRUE(book.AddResult("host:0", true));  // played again: now the last
    EXPECT_TRUE(book.AddResult("host:nowy", false));
    const std::vector<ScoreBook::Entry> all = book.All();
    EXPECT_EQ(all.size(), ScoreBook::kMaxOpponents);
    EXPECT_EQ(book.Get("host:0"), (Totals{2, 0}));
    EXPECT_EQ(book.Get("host:1"), (Totals{})) << "the one played longest ago is forgotten";
    EXPECT_EQ(book.Get("host:2"), (Totals{1, 0}));
    EXPECT_EQ(book.Get("host:nowy"), (Totals{0, 1}));
    EXPECT_TRUE(ReadScores().endsWith("1 0 host:199\n2 0 host:0\n0 1 host:nowy\n"));
}

TEST(ScoreBook, a_count_stops_at_its_largest_value_rather_than_wrap)
{
    WriteScores("999999999 999999998 komputer:hard\n");
    ScoreBook book("quirnel");
    EXPECT_TRUE(book.AddResult("komputer:hard", true));
    EXPECT_TRUE(book.AddResult("komputer:hard", false));
    EXPECT_TRUE(book.AddResult("komputer:hard", false));
    EXPECT_EQ(book.Get("komputer:hard"), (Totals{ScoreBook::kMaxCount, ScoreBook::kMaxCount}));
}

// One machine is one opponent however its host text is written; other machines stay apart.
TEST(OpponentKey, texts_that_name_one_machine_make_one_key)
{
    const std::pair<const char*, const char*> cases[] = {
        {"loopback", "host:127.0.0.1"},
        {"LoopBack", "host:127.0.0.1"},
        {"localhost", "host:127.0.0.1"},
        {"127.0.0.1", "host:127.0.0.1"},
        {"::1", "host:127.0.0.1"},
        {"[::1]", "host:127.0.0.1"},
        {"0:0:0:0:0:0:0:1", "host:127.0.0.1"},
        {"::ffff:127.0.0.1", "host:127.0.0.1"},
        {"::ffff:192.168.1.5", "host:192.168.1.5"},
        {"127.0.0.2", "host:127.0.0.2"},
        {"2001:DB8:0:0::5", "host:2001:db8::5"},
        {"[2001:db8::5]", "host:2001:db8::5"},
        {"Laptop.Local", "host:laptop.local"},
        {"fe80::1%eth0", "host:fe80::1%eth0"},
    };
    for (const auto& [host, key] : cases)
        EXPECT_EQ(Opponent::HostKey(host), key) << host;
    EXPECT_EQ(Opponent::ComputerKey("Hard"), "komputer:hard");
}

}  // namespace
