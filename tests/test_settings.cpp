// The role, host and port the player last used: kept after a game and after Rozlacz, and kept
// for the next run in the settings file once a connection or a listen has succeeded. A missing,
// unreadable or garbage file gives the start defaults and never stops the start.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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
    // Replaced whole: nothing but the file itself is left beside it.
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
                      BadFile{"a_port_with_words", "[connection]\nport=4000abc\nhost=gra.example\n",
                              Fields{kRoleClient, "gra.example", 4000}},
                      BadFile{"an_empty_host", "[connection]\nhost=\n", Fields{}},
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
