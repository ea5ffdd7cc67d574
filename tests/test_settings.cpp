// The role, host and port the player last used: kept after a game and after Rozlacz, and kept
// for the next run in the settings file once a connection or a listen has succeeded. A missing,
// unreadable or garbage file gives the start defaults and never stops the start; a file that
// cannot be read is told of once and never written over, and another program holding the file
// never holds the window.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "FilePlaces.h"
#include "Fixtures.h"
#include "platform/CProfile.h"
#include "platform/CWinApp.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

QString SettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quirnel/quirnel.conf";
}

void WriteSettings(const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadSettings()
{
    QFile file(SettingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The score file of the program, which the window writes at the end of each game.
QString WindowScoresPath()
{
    return QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/quirnel/scores";
}

TEST(Settings, a_connection_that_stood_is_remembered_for_the_next_run)
{
    BoxWatcher boxes;
    RawPeer listener = RawPeer::ListenOn(0);
    {
        auto window = OpenWindow();
        ConnectTo(*window, "127.0.0.1", listener.LocalPort());
        RawPeer far = listener.Accept();
        ASSERT_TRUE(far.Valid());
        ASSERT_TRUE(WaitConnected(*window));
    }
    EXPECT_TRUE(ReadSettings().contains("host=127.0.0.1")) << ReadSettings().toStdString();
    auto next = OpenWindow();
    EXPECT_TRUE(IsAtStart(*next, ClientFields("127.0.0.1", listener.LocalPort())));

    // A listen that stands is remembered as well, with the server role.
    const std::uint16_t port = FreePort();
    ASSERT_TRUE(Listen(*next, port));
    next.reset();
    auto third = OpenWindow();
    EXPECT_TRUE(IsAtStart(*third, Fields{kRoleServer, "127.0.0.1", port}));
    EXPECT_TRUE(boxes.Seen().empty());
    // Replaced whole: nothing but the file itself (and its hidden lock) is left beside it.
    EXPECT_EQ(QDir(QFileInfo(SettingsPath()).absolutePath()).entryList(QDir::Files),
              QStringList{"quirnel.conf"});
}

// A refused attempt keeps the typed values on screen until the next attempt, but nothing of it
// is written: the next run starts as the last one that connected.
TEST(Settings, an_attempt_that_fails_is_not_written)
{
    BoxWatcher boxes;
    WriteSettings("[connection]\nrole=client\nhost=example.org\nport=4321\n");
    const QByteArray before = ReadSettings();
    auto window = OpenWindow();
    ASSERT_TRUE(IsAtStart(*window, ClientFields("example.org", 4321)));
    const std::uint16_t refused = FreePort();
    ConnectTo(*window, "127.0.0.1", refused);
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kCannotConnectInfo; }));
    Click(*window, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*window, ClientFields("127.0.0.1", refused)));
    EXPECT_EQ(ReadSettings(), before);
}

struct BadFile {
    const char* name;
    QByteArray bytes;
    Fields fields;  // what the first window shows
};

class BadSettings : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSettings, give_the_start_defaults_for_what_makes_no_sense)
{
    BoxWatcher boxes;
    WriteSettings(GetParam().bytes);
    auto window = OpenWindow();
    EXPECT_TRUE(IsAtStart(*window, GetParam().fields));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    File, BadSettings,
    ::testing::Values(BadFile{"empty", "", Fields{}},
                      BadFile{"binary_noise", QByteArray("\x00\xff\x13[\x01=\x02\n\xfe", 10), Fields{}},
                      BadFile{"entries_without_a_section", "role=server\nport=5000\n", Fields{}},
                      BadFile{"a_role_that_is_none", "[connection]\nrole=admiral\nport=5000\n",
                              Fields{kRoleClient, "loopback", 5000}},
                      BadFile{"a_port_out_of_range", "[connection]\nrole=server\nport=70000\n",
                              Fields{kRoleServer, "loopback", 4000}},
                      BadFile{"a_port_of_zero", "[connection]\nrole=server\nport=0\n",
                              Fields{kRoleServer, "loopback", 4000}},
                      BadFile{"a_port_with_words", "[connection]\nport=4000abc\nhost=gra.example\n",
                              Fields{kRoleClient, "gra.example", 4000}},
                      BadFile{"an_empty_host", "[connection]\nhost=\n", Fields{}},
                      BadFile{"a_host_with_a_control_character", "[connection]\nhost=gra\x1b.example\n",
                              Fields{}},
                      BadFile{"a_huge_file", QByteArray(200 * 1024, 'x'), Fields{}}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder where the file should be cannot be read, nor written: the window starts as usual and
// a connection still stands.
TEST(BadSettings, an_unreadable_and_unwritable_place_never_stops_the_start_or_a_game)
{
    BoxWatcher boxes;
    QDir().mkpath(SettingsPath());
    auto window = OpenWindow();
    EXPECT_TRUE(IsAtStart(*window));
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectTo(*window, "loopback", listener.LocalPort());
    RawPeer far = listener.Accept();
    EXPECT_TRUE(WaitConnected(*window));
    EXPECT_TRUE(boxes.Seen().empty());
    QDir(SettingsPath()).removeRecursively();
}

// Connects the window to a listener on loopback until the connection stands, so that it saves.
void ConnectAndSave(CQuirnelDlg& window, RawPeer& listener)
{
    ConnectTo(window, "127.0.0.1", listener.LocalPort());
    RawPeer far = listener.Accept();
    ASSERT_TRUE(far.Valid());
    ASSERT_TRUE(WaitConnected(window));
}

QByteArray ConnectedSettings(const RawPeer& listener)
{
    return "[connection]\nhost=127.0.0.1\nport=" + QByteArray::number(listener.LocalPort()) +
           "\nrole=client\n";
}

// What the window writes back is its own entries alone, each with a value that fits: lines it does
// not know, and values it would not take, are gone after a save.
TEST(Settings, a_save_writes_back_only_the_window_s_own_entries)
{
    BoxWatcher boxes;
    WriteSettings("[connection]\nrole=server\nport=0\nadmin=1\nport_mapping=7\nhost=gra.example\n"
                  "[inne]\nx=y=z\n[connection\nrubbish\n");
    auto window = OpenWindow();
    ASSERT_TRUE(IsAtStart(*window, Fields{kRoleServer, "gra.example", 4000}));
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectAndSave(*window, listener);
    EXPECT_EQ(ReadSettings(), ConnectedSettings(listener));
    EXPECT_TRUE(boxes.Seen().empty());
}

// Listening on port 0 takes any free port, which is no port to come back to: the role is kept, the
// port stays the one kept before.
TEST(Settings, a_listen_on_port_0_keeps_the_port_saved_before)
{
    BoxWatcher boxes;
    WriteSettings("[connection]\nrole=client\nhost=gra.example\nport=4321\n");
    auto window = OpenWindow();
    ASSERT_NE(ListenOnAnyPort(*window), 0);
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=gra.example\nport=4321\nrole=server\n");
}

// A link in the file's place is read like the file it points to; a save puts a file of the
// window's own in the link's place and leaves the file it pointed to as it was.
TEST(Settings, a_link_in_the_file_s_place_is_read_and_a_save_replaces_the_link_not_its_target)
{
    BoxWatcher boxes;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("shared.conf");
    const QByteArray targetBytes = "[connection]\nhost=gra.example\nport=4321\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(targetBytes);
    }
    QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
    ASSERT_TRUE(QFile::link(target, SettingsPath()));
    auto window = OpenWindow();
    EXPECT_TRUE(IsAtStart(*window, ClientFields("gra.example", 4321)));
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectAndSave(*window, listener);
    EXPECT_FALSE(QFileInfo(SettingsPath()).isSymLink());
    EXPECT_EQ(ReadSettings(), ConnectedSettings(listener));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), targetBytes);
    EXPECT_TRUE(boxes.Seen().empty());
}

struct OddPlace {
    const char* name;
    std::function<bool(const QString& path)> make;
};

class SettingsPlace : public ::testing::TestWithParam<OddPlace> {};

// A link to nothing in the file's place is a missing file: the defaults, and a save puts a file
// there.
TEST_P(SettingsPlace, that_is_no_file_gives_the_defaults_and_a_save_puts_a_file_there)
{
    BoxWatcher boxes;
    QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
    ASSERT_TRUE(GetParam().make(SettingsPath()));
    auto window = OpenWindow();
    EXPECT_TRUE(IsAtStart(*window));
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectAndSave(*window, listener);
    const QFileInfo info(SettingsPath());
    EXPECT_TRUE(info.isFile() && !info.isSymLink());
    EXPECT_EQ(ReadSettings(), ConnectedSettings(listener));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Odd, SettingsPlace,
                         ::testing::Values(OddPlace{
                             "a_link_to_nothing",
                             [](const QString& path) { return QFile::link(path + ".gone", path); }}),
                         [](const auto& info) { return std::string(info.param.name); });

class UnreadableFiles : public WindowWithPeer,
                        public ::testing::WithParamInterface<testkit::UnreadablePlace> {
protected:
    void TearDown() override
    {
        testkit::RemovePlace(SettingsPath());
        testkit::RemovePlace(WindowScoresPath());
    }

    static int Count(const QStringList& lines, const QString& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }
};

// A settings file and a score file the program cannot read (no right to, too large, no file at
// all) are not the program's to replace: the window starts with the defaults and says so once,
// one line for each in the chat list; a listen that stands, a whole game, a choice in the menu
// and another window later, both are as they were, byte for byte.
TEST_P(UnreadableFiles, are_told_of_once_and_left_as_they_are_after_a_game_and_a_settings_change)
{
    QDir().mkpath(QFileInfo(SettingsPath()).absolutePath());
    QDir().mkpath(QFileInfo(WindowScoresPath()).absolutePath());
    ASSERT_TRUE(GetParam().make(SettingsPath(), "[connection]\nrole=server\nport=4321\n"));
    ASSERT_TRUE(GetParam().make(WindowScoresPath(), "7 3 host:127.0.0.1\n"));
    const std::string settingsPrint = testkit::PrintOf(SettingsPath());
    const std::string scoresPrint = testkit::PrintOf(WindowScoresPath());
    const QString settingsLine = "Ustawienia nie beda zapisywane: nie moge odczytac pliku " + SettingsPath();
    const QString scoresLine = "Wyniki nie beda zapisywane: nie moge odczytac pliku " + WindowScoresPath();
    {
        const testkit::WithoutRootsOverride player;
        ASSERT_TRUE(player.Dropped());
        window = OpenWindow();
        EXPECT_TRUE(IsAtStart(*window));
        EXPECT_EQ(AllLines(*window), (QStringList{settingsLine, scoresLine}));

        ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
        ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
        window->OnSysCommand(IDM_PORT_MAPPING, 0);
        EXPECT_EQ(AfxGetApp()->GetScoreBook().Get("host:127.0.0.1"), (ScoreBook::Totals{}));
        EXPECT_EQ(Count(AllLines(*window), settingsLine), 1);
        EXPECT_EQ(Count(AllLines(*window), scoresLine), 1);
        auto next = OpenWindow();
        EXPECT_TRUE(AllLines(*next).isEmpty()) << "told again: " << AllLines(*next).join("|").toStdString();
    }
    EXPECT_EQ(testkit::PrintOf(SettingsPath()), settingsPrint);
    EXPECT_EQ(testkit::PrintOf(WindowScoresPath()), scoresPrint);
    EXPECT_EQ(boxes.Seen().size(), 1u) << "a box beside the end of the game";
}

INSTANTIATE_TEST_SUITE_P(Odd, UnreadableFiles, ::testing::ValuesIn(testkit::kUnreadablePlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program holding the settings file and the score file (a script of the player's,
// another window stuck in a write) never holds the window: the save after a listen, a whole game
// and a choice in the menu go on as usual, each wait for the lock brief; the window reads back
// what it wrote, and within a few seconds of the lock's release everything is in the files.
TEST_F(WindowWithPeer, files_held_by_another_program_never_hold_the_window_and_nothing_is_lost)
{
    // Written after the window has read the file: the host it saves is the default.
    WriteSettings("[connection]\nhost=gra.example\n");
    testkit::LockHolder settingsHolder(SettingsPath());
    testkit::LockHolder scoresHolder(WindowScoresPath());
    ASSERT_TRUE(settingsHolder.Holds());
    ASSERT_TRUE(scoresHolder.Holds());
    QElapsedTimer clock;
    clock.start();
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
    window->OnSysCommand(IDM_PORT_MAPPING, 0);
    EXPECT_LT(clock.elapsed(), 10000) << "the window waited for the lock, held for 45 s";
    CWinApp* app = AfxGetApp();
    EXPECT_EQ(app->GetProfileString("connection", "role", ""), CString("server"));
    EXPECT_EQ(app->GetProfileInt("connection", "port_mapping", 0), 1);
    EXPECT_EQ(app->GetScoreBook().Get("host:127.0.0.1"), (ScoreBook::Totals{1, 0}));
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=gra.example\n");
    EXPECT_FALSE(QFileInfo::exists(WindowScoresPath()));

    settingsHolder.Release();
    scoresHolder.Release();
    EXPECT_TRUE(WaitFor([] {
        return ReadSettings() == "[connection]\nhost=loopback\nport_mapping=1\nrole=server\n" &&
               ScoreBook("quirnel").Get("host:127.0.0.1") == ScoreBook::Totals{1, 0};
    })) << ReadSettings().toStdString();
    EXPECT_FALSE(app->GetScoreBook().HasHeldBack());
}

// A file of 64 KiB is still read; one byte more, and it is not.
TEST(Profile, reads_a_file_of_64_kib_and_not_one_byte_more)
{
    for (const int nPadding : {0, 1}) {
        const QByteArray head = "[connection]\nhost=gra.example\n";
        WriteSettings(head + QByteArray(64 * 1024 - head.size() + nPadding, '\n'));
        EXPECT_EQ(CProfile("quirnel").GetString("connection", "host", "none"),
                  CString(nPadding == 0 ? "gra.example" : "none"))
            << nPadding;
    }
}

std::vector<CProfile::Entry> KnownEntries()
{
    return {CProfile::Word("connection", "role", {"client", "server"}),
            CProfile::Text("connection", "host", 16), CProfile::Number("connection", "port", 1, 65535)};
}

struct ProfileWrite {
    const char* entry;
    const char* value;
    bool bKept;
};

// A profile given its entries writes those alone, each only with a value that fits; a refused
// write leaves the file as it was.
TEST(Profile, with_declared_entries_writes_only_those_and_only_values_that_fit)
{
    CProfile profile("quirnel");
    profile.Declare(KnownEntries());
    const ProfileWrite writes[] = {
        {"port", "1", true},
        {"port", "65535", true},
        {"port", "0", false},
        {"port", "65536", false},
        {"port", "-1", false},
        {"port", "12a", false},
        {"role", "server", true},
        {"role", "admiral", false},
        {"host", "gra.example", true},
        {"host", "", false},
        {"host", "a.very.long.name.example", false},
        {"admin", "1", false},
    };
    for (const ProfileWrite& write : writes) {
        const QByteArray before = ReadSettings();
        EXPECT_EQ(profile.WriteString("connection", write.entry, write.value), write.bKept)
            << write.entry << "=" << write.value;
        if (write.bKept)
            EXPECT_EQ(profile.GetString("connection", write.entry, ""), CString(write.value));
        else
            EXPECT_EQ(ReadSettings(), before) << write.entry << "=" << write.value;
    }
    EXPECT_FALSE(profile.WriteInt("connection", "port", 0));
    EXPECT_FALSE(profile.WriteString("other", "port", "4000")) << "the same name in another section";
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=gra.example\nport=65535\nrole=server\n");
}

// At the program's end what is still held back gets one more brief wait for the lock: written if
// the lock is free by then, else said on the terminal, within the wait, and the file left as it was.
TEST(TheProgramsEnd, writes_what_is_held_back_if_the_lock_frees_else_says_so_within_the_wait)
{
    CWinApp* app = AfxGetApp();
    testkit::LockHolder holder(WindowScoresPath());
    ASSERT_TRUE(holder.Holds());
    EXPECT_TRUE(app->GetScoreBook().AddResult("komputer:easy", true));
    ASSERT_TRUE(app->GetScoreBook().HasHeldBack());

    QElapsedTimer clock;
    clock.start();
    ::testing::internal::CaptureStderr();
    app->WriteHeldBack(std::chrono::milliseconds(500));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(clock.elapsed(), 2000) << "the lock was waited for";
    EXPECT_EQ(said, "quirnel: " + WindowScoresPath().toStdString() +
                        " is held by another program: the last results were not saved\n");
    EXPECT_FALSE(QFileInfo::exists(WindowScoresPath()));

    holder.Release();
    ::testing::internal::CaptureStderr();
    app->WriteHeldBack(std::chrono::milliseconds(500));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(app->GetScoreBook().HasHeldBack());
    EXPECT_EQ(ScoreBook("quirnel").Get("komputer:easy"), (ScoreBook::Totals{1, 0}));
}

// Two windows saving while another program holds the file: each waits for the lock briefly,
// holds its value back and reads it back as written; once the lock is free each one's next write
// puts its values in the file, and neither loses the other's.
TEST(Profile, a_held_lock_holds_values_back_briefly_and_a_later_write_puts_them_in_the_file)
{
    WriteSettings("[connection]\nhost=gra.example\n");
    testkit::LockHolder holder(SettingsPath());
    ASSERT_TRUE(holder.Holds());
    CProfile first("quirnel");
    CProfile second("quirnel");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(first.WriteString("connection", "role", "server"));
    EXPECT_TRUE(second.WriteInt("connection", "port", 4321));
    EXPECT_TRUE(first.WriteInt("connection", "port", 5000));
    EXPECT_LT(clock.elapsed(), 2000) << "the lock was waited for";
    EXPECT_TRUE(first.HasHeldBack());
    EXPECT_EQ(first.GetString("connection", "role", ""), CString("server"));
    EXPECT_EQ(first.GetInt("connection", "port", 0), 5000);
    EXPECT_EQ(second.GetInt("connection", "port", 0), 4321);
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=gra.example\n");
    EXPECT_FALSE(first.WriteHeldBack(std::chrono::milliseconds(0)));

    holder.Release();
    EXPECT_TRUE(second.WriteHeldBack(std::chrono::milliseconds(0)));
    EXPECT_TRUE(first.WriteString("connection", "host", "inna.example"));
    EXPECT_FALSE(first.HasHeldBack());
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=inna.example\nport=5000\nrole=server\n");
}

// A file that cannot be read gives the defaults, says so, and refuses every write: nothing is
// held back for it and the file stays as it was.
TEST(Profile, a_file_that_cannot_be_read_is_never_written)
{
    WriteSettings("[connection]\nhost=gra.example\n");
    ASSERT_EQ(::chmod(SettingsPath().toLocal8Bit(), 0), 0);
    const std::string print = testkit::PrintOf(SettingsPath());
    {
        const testkit::WithoutRootsOverride player;
        ASSERT_FALSE(QFile(SettingsPath()).open(QIODevice::ReadOnly)) << "root's override still holds";
        CProfile profile("quirnel");
        EXPECT_TRUE(profile.IsUnreadable());
        EXPECT_EQ(profile.GetString("connection", "host", "none"), CString("none"));
        EXPECT_FALSE(profile.WriteString("connection", "host", "inna.example"));
        EXPECT_FALSE(profile.HasHeldBack());
    }
    EXPECT_EQ(testkit::PrintOf(SettingsPath()), print);
    EXPECT_FALSE(CProfile("quirnel").IsUnreadable()) << "root may read it";
}

// Two windows saving at the same moment each read the file just before they replace it, and take
// turns doing so: whatever one wrote stays when the other writes. Here two profiles write on two
// threads, each through descriptors of its own, as two programs would; each checks its own entry
// after every write of its own.
TEST(Profile, two_writers_at_once_keep_each_other_s_entries)
{
    constexpr int kWrites = 150;
    std::atomic<int> nLost{0};
    const auto writer = [&](const char* pszEntry) {
        CProfile profile("quirnel");
        profile.Declare(
            {CProfile::Number("race", "first", 1, kWrites), CProfile::Number("race", "second", 1, kWrites)});
        for (int n = 1; n <= kWrites; ++n)
            if (!profile.WriteInt("race", pszEntry, n) || profile.GetInt("race", pszEntry, 0) != n)
                ++nLost;
        // A write the other writer kept waiting past the profile's short wait (a loaded machine)
        // is held back, and goes in here.
        if (!profile.WriteHeldBack(std::chrono::seconds(10)))
            ++nLost;
    };
    std::thread first(writer, "first");
    std::thread second(writer, "second");
    first.join();
    second.join();
    EXPECT_EQ(nLost, 0);
    EXPECT_EQ(ReadSettings(), "[race]\nfirst=" + QByteArray::number(kWrites) +
                                  "\nsecond=" + QByteArray::number(kWrites) + "\n");
    EXPECT_EQ(QDir(QFileInfo(SettingsPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".quirnel.conf.lock", "quirnel.conf"}))
        << "a new file is left behind";
}

TEST(Profile, reads_what_it_wrote_and_keeps_every_value_on_its_line)
{
    CProfile profile("quirnel");
    EXPECT_EQ(profile.GetString("connection", "host", "none"), CString("none"));
    EXPECT_TRUE(profile.WriteString("connection", "host", "  a\nb\rc  "));
    EXPECT_TRUE(profile.WriteInt("connection", "port", -12));
    EXPECT_TRUE(profile.WriteString("other", "x", "y=z"));
    EXPECT_EQ(profile.GetString("connection", "host", ""), CString("abc"));
    EXPECT_EQ(profile.GetInt("connection", "port", 0), -12);
    EXPECT_EQ(profile.GetString("other", "x", ""), CString("y=z"));
    EXPECT_EQ(ReadSettings(), "[connection]\nhost=abc\nport=-12\n[other]\nx=y=z\n");
    EXPECT_EQ(CProfile().Path(), CString()) << "a profile without a name keeps nothing";
}

}  // namespace
