// The host field's list and the announcement of a listening window against a home network
// scripted in-process (ScriptedHomeNetwork.h), with no daemon anywhere: what the window asks of
// the network, the rows it shows as games come and go, what the player hears when the daemon goes
// and comes back, and the list that opens empty.
#include <QAbstractItemView>
#include <QComboBox>

#include "Fixtures.h"
#include "ScriptedHomeNetwork.h"
#include "dnssd/ServiceNames.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

using Daemon = HomeNetwork::Daemon;

const QString kNoDaemonLine = "Gier w sieci domowej nie widac: nie dziala avahi-daemon";

class ListAgainstAScript : public MainWindowTest {
protected:
    void SetUp() override
    {
        TestSeams::SetHomeNetworkMaker(
            [script = m_script] { return std::make_unique<ScriptedHomeNetwork>(script); });
        MainWindowTest::SetUp();
    }
    void TearDown() override { TestSeams::SetHomeNetworkMaker(nullptr); }

    QComboBox* Field() { return As<QComboBox>(IDC_SERVER_NAME); }
    QStringList Rows()
    {
        QStringList rows;
        for (int i = 0; i < Field()->count(); ++i)
            rows << Field()->itemText(i);
        return rows;
    }
    bool ListOpen() { return Field()->view()->isVisible(); }
    void OpenList()
    {
        Field()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(Field(), Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(WaitFor([&] { return ListOpen(); }));
    }
    void CloseList()
    {
        QTest::keyClick(Field()->view(), Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([&] { return !ListOpen(); }));
    }
    int NoDaemonLines() { return int(AllLines(Dlg()).count(kNoDaemonLine)); }

    std::shared_ptr<HomeScript> m_script = std::make_shared<HomeScript>();
};

TEST_F(ListAgainstAScript, sluchaj_announces_the_players_game_on_its_port_and_rozlacz_withdraws_it)
{
    const std::uint16_t nPort = ListenOnAnyPort(Dlg());
    ASSERT_NE(nPort, 0);
    ASSERT_FALSE(m_script->calls.empty());
    EXPECT_EQ(m_script->calls.back(), "announce " + ServiceNames::ForPlayer() + " " + std::to_string(nPort));
    Click(Dlg(), IDC_DISCONNECT);
    EXPECT_EQ(m_script->calls.back(), "withdraw");
    // The window lists the games a moment after it opened.
    EXPECT_TRUE(
        WaitFor([&] { return std::count(m_script->calls.begin(), m_script->calls.end(), "browse") > 0; }));
}

TEST_F(ListAgainstAScript, games_come_and_go_each_row_saying_where_and_a_chosen_one_fills_host_and_port)
{
    m_script->Daemon(Daemon::Running);
    m_script->Found("Zosia na stacji", "192.168.1.20", 4000);
    m_script->Found("Ola na laptopie", "fe80::1%wlan0", 4001);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == 2; })) << Rows().join('\n').toStdString();
    EXPECT_EQ(Rows(), (QStringList{"Zosia na stacji (192.168.1.20)", "Ola na laptopie (fe80::1%wlan0)"}));

    ASSERT_NO_FATAL_FAILURE(OpenList());
    Field()->view()->setCurrentIndex(Field()->model()->index(1, 0));
    QTest::keyClick(Field()->view(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return !ListOpen(); }));
    EXPECT_EQ(Text(Dlg(), IDC_SERVER_NAME), "fe80::1%wlan0");
    EXPECT_EQ(Text(Dlg(), IDC_PORT), "4001");
    EXPECT_EQ(Probe::Role(Dlg()), kRoleClient);

    m_script->Gone("Zosia na stacji");
    EXPECT_TRUE(WaitFor([&] { return Rows() == QStringList{"Ola na laptopie (fe80::1%wlan0)"}; }));
    EXPECT_EQ(Text(Dlg(), IDC_SERVER_NAME), "fe80::1%wlan0") << "the field changed under the player";
    EXPECT_EQ(NoDaemonLines(), 0);
}

// The player hears why the list is empty once, whether the daemon's absence is known when the
// list opens or only later; a daemon that comes back brings the list back.
TEST_F(ListAgainstAScript, the_player_hears_once_that_no_daemon_lists_games_and_the_list_comes_back_with_it)
{
    ASSERT_NO_FATAL_FAILURE(OpenList());
    ASSERT_NO_FATAL_FAILURE(CloseList());
    Pump(50);
    EXPECT_EQ(NoDaemonLines(), 0) << "said before the daemon answered";
    m_script->Daemon(Daemon::NoBus);
    EXPECT_TRUE(WaitFor([&] { return NoDaemonLines() == 1; }));

    m_script->Daemon(Daemon::Running);
    m_script->Found("Zosia na stacji", "192.168.1.20", 4000);
    ASSERT_TRUE(WaitFor([&] { return Rows().size() == 1; }));
    m_script->Daemon(Daemon::Waiting);
    EXPECT_TRUE(WaitFor([&] { return Rows().empty(); }));
    ASSERT_NO_FATAL_FAILURE(OpenList());
    ASSERT_NO_FATAL_FAILURE(CloseList());
    m_script->Daemon(Daemon::Running);
    m_script->Found("Zosia na stacji", "192.168.1.20", 4000);
    EXPECT_TRUE(WaitFor([&] { return Rows() == QStringList{"Zosia na stacji (192.168.1.20)"}; }));
    EXPECT_EQ(NoDaemonLines(), 1);
}

// Alt+Down on an empty list shows that it is empty: one greyed row that cannot be chosen. Escape
// closes the list and leaves the window open; a game that comes while the list is open takes the
// row's place.
TEST_F(ListAgainstAScript, an_empty_list_opens_with_a_greyed_row_and_escape_closes_the_list_not_the_window)
{
    Type(Dlg(), IDC_SERVER_NAME, "gdzies");
    ASSERT_NO_FATAL_FAILURE(OpenList());
    ASSERT_EQ(Rows(), QStringList{"Brak gier w sieci domowej"});
    const QModelIndex row = Field()->model()->index(0, 0);
    EXPECT_FALSE(row.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(row.flags() & Qt::ItemIsSelectable);
    QTest::keyClick(Field()->view(), Qt::Key_Down);
    QTest::keyClick(Field()->view(), Qt::Key_Return);
    EXPECT_TRUE(ListOpen()) << "the row that says the list is empty was chosen";
    EXPECT_EQ(Text(Dlg(), IDC_SERVER_NAME), "gdzies");

    ASSERT_NO_FATAL_FAILURE(CloseList());
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(Field()->count(), 0);
    EXPECT_EQ(Text(Dlg(), IDC_SERVER_NAME), "gdzies");

    ASSERT_NO_FATAL_FAILURE(OpenList());
    m_script->Daemon(Daemon::Running);
    m_script->Found("Zosia na stacji", "192.168.1.20", 4000);
    EXPECT_TRUE(WaitFor([&] { return Rows() == QStringList{"Zosia na stacji (192.168.1.20)"}; }));
    ASSERT_NO_FATAL_FAILURE(CloseList());
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(Text(Dlg(), IDC_SERVER_NAME), "gdzies");
}

}  // namespace
