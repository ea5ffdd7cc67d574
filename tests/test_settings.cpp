// The role, host and port the player last used: kept after a game and after Rozlacz, and kept
// for the next run in the settings file once a connection or a listen has succeeded. A missing,
// unreadable or garbage file gives the start defaults and never stops the start.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "Fixtures.h"
#include "platform/CProfile.h"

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

// Something other than a file in the file's place is not read at all: a pipe would hold the
// window's start until somebody wrote into it, a device would be read without end. A save then
// puts a file there.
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

INSTANTIATE_TEST_SUITE_P(
    Odd, SettingsPlace,
    ::testing::Values(
        OddPlace{"a_pipe", [](const QString& path) { return ::mkfifo(path.toLocal8Bit(), 0600) == 0; }},
        OddPlace{"a_link_to_an_endless_device",
                 [](const QString& path) { return QFile::link("/dev/zero", path); }},
        OddPlace{"a_link_to_nothing", [](const QString& path) { return QFile::link(path + ".gone", path); }}),
    [](const auto& info) { return std::string(info.param.name); });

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
