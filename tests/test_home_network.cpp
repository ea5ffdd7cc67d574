// Games on the home network between two machines made for the test (LanFixture.h), each with a
// system bus and an avahi-daemon of its own, the window on machine a: the independent avahi tools
// on machine b find the listening window and publish games that the window lists and joins; a
// machine without the daemon plays as before; a daemon that restarts is taken up again, and one
// that hangs, or whose bus hangs, holds up neither the window nor the computer; a flood of hostile
// names from one machine fills a few plain rows and hides no friend; games that read alike are
// told apart by where they are. And the computer opponent announcing itself while it waits.
#include <QComboBox>
#include <QProcess>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include "Fixtures.h"
#include "LanFixture.h"
#include "dnssd/GameList.h"
#include "dnssd/ServiceNames.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond what DNS-SD takes between two machines on one link.
constexpr int kPatienceMs = 20000;

QComboBox* HostField(CQuirnelDlg& window)
{
    return qobject_cast<QComboBox*>(Control(window, IDC_SERVER_NAME));
}

QStringList Listed(CQuirnelDlg& window)
{
    QStringList items;
    for (int i = 0; i < HostField(window)->count(); ++i)
        items << HostField(window)->itemText(i);
    return items;
}

// Whether a row of the list is a game of this name (a row also says where the game is).
bool IsRowOf(const QString& row, const QString& name)
{
    return row == name || row.startsWith(name + " (");
}

bool IsListedIn(CQuirnelDlg& window, const QString& name)
{
    const QStringList rows = Listed(window);
    return std::any_of(rows.begin(), rows.end(), [&](const QString& row) { return IsRowOf(row, name); });
}

// The row of the game of this name at this address, as the list shows it.
QString Row(const std::string& name, const std::string& address)
{
    return QString::fromStdString(name + " (" + address + ")");
}

// Alt+Down in the host field, as in any combo box.
void OpenList(CQuirnelDlg& window)
{
    HostField(window)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(HostField(window), Qt::Key_Down, Qt::AltModifier);
}

// Opens the list and chooses the game with the keyboard, as a player would.
bool ChooseFromList(CQuirnelDlg& window, const QString& name)
{
    QComboBox* field = HostField(window);
    const QStringList rows = Listed(window);
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const QString& r) { return IsRowOf(r, name); });
    if (row == rows.end())
        return false;
    const int nIndex = int(row - rows.begin());
    OpenList(window);
    if (!WaitFor([&] { return field->view()->isVisible(); }))
        return false;
    field->view()->setCurrentIndex(field->model()->index(nIndex, 0));
    QTest::keyClick(field->view(), Qt::Key_Return);
    return WaitFor([&] { return !field->view()->isVisible(); });
}

// A TCP connection from the calling thread's namespace; invalid when none is made in time.
RawPeer ConnectToAddress(const std::string& address, std::uint16_t port)
{
    const std::optional<SocketAddress> to = NumericAddress(address, port);
    if (!to)
        return RawPeer();
    RawPeer peer(ConnectWithin(*to, std::chrono::seconds(5)));
    return peer;
}

// The event loop's longest silence while it runs: a fine timer notes every gap between its ticks.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_last = Clock::now();
        m_timer.start(10);
    }
    std::chrono::milliseconds Longest() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

class WindowOnTheHomeNetwork : public WindowWithPeer {
protected:
    void SetUp() override
    {
        const std::string why = LanMachines::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "machine a's avahi-daemon said:\n"
                      << m_lan.AvahiLog("a") << "\nmachine b's:\n"
                      << m_lan.AvahiLog("b") << "\nthe chat list:\n"
                      << AllLines(*window).join('\n').toStdString() << "\n";
        // The window goes while its daemon still stands.
        window.reset();
    }

    // The network, then a window opened on machine a as the program opens it.
    void BuildLan(const LanMachines::Settings& settings)
    {
        ASSERT_NO_THROW(m_lan.Build(settings));
        window = OpenWindow();
    }

    void ListenOn(std::uint16_t nPort)
    {
        ASSERT_TRUE(Listen(*window, nPort)) << "the window does not listen on " << nPort;
        port = nPort;
    }

    // What avahi-browse on the machine finds under this name, once it finds it (or once it no
    // longer does, when bGone); nothing when that does not happen in time.
    std::optional<BrowsedService> AwaitBrowsed(const std::string& role, const std::string& name,
                                               bool bGone = false)
    {
        std::optional<BrowsedService> found;
        const auto giveUp = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        do {
            found.reset();
            for (const BrowsedService& service : m_lan.Browse(role))
                if (service.name == name && (!found || service.protocol == "IPv4"))
                    found = service;
            if (found.has_value() != bGone)
                return found;
            Pump(200);
        } while (Clock::now() < giveUp);
        ADD_FAILURE() << name << (bGone ? " stayed" : " did not show") << " on machine " << role;
        return found;
    }

    bool IsListed(const QString& name) { return IsListedIn(*window, name); }

    bool AwaitListed(const QString& name, bool bListed = true)
    {
        return WaitFor([&] { return IsListed(name) == bListed; }, kPatienceMs);
    }

    LanMachines m_lan;
};

const std::string kOwnOffer = ServiceNames::ForPlayer();
constexpr std::uint16_t kGamePort = 4000;

TEST_F(WindowOnTheHomeNetwork, a_listening_window_is_found_with_its_port_and_goes_while_it_is_no_offer)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    const std::optional<BrowsedService> found = AwaitBrowsed("b", kOwnOffer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nPort, kGamePort);
    EXPECT_EQ(found->address, m_lan.Address("a"));

    Click(*window, IDC_DISCONNECT);
    EXPECT_FALSE(AwaitBrowsed("b", kOwnOffer, true)) << "after Rozlacz";

    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_TRUE(AwaitBrowsed("b", kOwnOffer)) << "listening again";
    const std::string address = m_lan.Address("a");
    peer = RunInNamespace(m_lan.Name("b"), [&] { return ConnectToAddress(address, kGamePort); });
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WaitConnected(*window));
    EXPECT_FALSE(AwaitBrowsed("b", kOwnOffer, true)) << "during a game";

    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return window->Phase() == GamePhase::Idle; }));
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_TRUE(AwaitBrowsed("b", kOwnOffer)) << "listening after the game";

    Click(*window, IDC_CLOSE);
    window.reset();
    EXPECT_FALSE(AwaitBrowsed("b", kOwnOffer, true)) << "after Zamknij";
    window = OpenWindow();
}

// Two windows on one machine, both listening as the same player: each lists the other's game and
// leaves its own out, the second under the name the daemon gives it ("... #2").
TEST_F(WindowOnTheHomeNetwork, a_window_lists_another_window_of_its_machine_and_leaves_its_own_game_out)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    const std::unique_ptr<CQuirnelDlg> second = OpenWindow();
    ASSERT_TRUE(Listen(*second, kGamePort + 1));
    const QString first = QString::fromStdString(kOwnOffer);
    const QString renamed = first + " #2";

    EXPECT_TRUE(AwaitListed(renamed)) << Listed(*window).join(", ").toStdString();
    EXPECT_TRUE(WaitFor([&] { return IsListedIn(*second, first); }, kPatienceMs))
        << Listed(*second).join(", ").toStdString();
    EXPECT_FALSE(IsListedIn(*window, first));
    EXPECT_FALSE(IsListedIn(*second, renamed));
    const std::optional<BrowsedService> found = AwaitBrowsed("b", renamed.toStdString());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nPort, kGamePort + 1);
}

struct Link {
    const char* name;
    bool bIpv4;
};

class GameOnTheOtherMachine : public WindowOnTheHomeNetwork, public ::testing::WithParamInterface<Link> {};

// Over IPv4, and on a link with nothing but link-local IPv6 addresses, reached through the
// interface it was seen on.
TEST_P(GameOnTheOtherMachine, is_listed_chosen_and_joined_and_goes_from_the_list_when_withdrawn)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({.bIpv4 = GetParam().bIpv4}));
    RawPeer listener = RunInNamespace(m_lan.Name("b"), [] { return RawPeer(OpenListener(0, false)); });
    ASSERT_TRUE(listener.Valid());
    const std::uint16_t nPort = listener.LocalPort();
    m_lan.Publish("b", "Zosia na stacji", nPort);

    ASSERT_TRUE(AwaitListed("Zosia na stacji")) << Listed(*window).join(", ").toStdString();
    ASSERT_TRUE(ChooseFromList(*window, "Zosia na stacji"));
    const QString host = Text(*window, IDC_SERVER_NAME);
    EXPECT_EQ(Listed(*window), QStringList{Row("Zosia na stacji", host.toStdString())});
    if (GetParam().bIpv4)
        EXPECT_EQ(host, QString::fromStdString(m_lan.Address("b")));
    else
        EXPECT_TRUE(host.startsWith("fe80:") && host.endsWith("%lan0")) << host.toStdString();
    EXPECT_EQ(Text(*window, IDC_PORT), QString::number(nPort));
    EXPECT_EQ(Probe::Role(*window), kRoleClient);
    EXPECT_EQ(Button(*window, IDC_CONNECT)->text().remove('&'), "Polacz");

    Click(*window, IDC_CONNECT);
    peer = listener.Accept(kPatienceMs);
    ASSERT_TRUE(peer.Valid()) << "the window did not connect to " << host.toStdString();
    ASSERT_TRUE(WaitConnected(*window));

    m_lan.StopPublishing("Zosia na stacji");
    EXPECT_TRUE(AwaitListed("Zosia na stacji", false));
}

INSTANTIATE_TEST_SUITE_P(Link, GameOnTheOtherMachine,
                         ::testing::Values(Link{"ipv4", true}, Link{"link_local_ipv6", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowOnTheHomeNetwork, the_list_keeps_what_the_player_types_while_games_come_and_go)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    Type(*window, IDC_SERVER_NAME, "gdzies.ex");
    m_lan.Publish("b", "Zosia na stacji", kGamePort);
    ASSERT_TRUE(AwaitListed("Zosia na stacji"));
    KeyIn(Edit(*window, IDC_SERVER_NAME), "ample");
    m_lan.StopPublishing("Zosia na stacji");
    ASSERT_TRUE(AwaitListed("Zosia na stacji", false));
    EXPECT_EQ(Text(*window, IDC_SERVER_NAME), "gdzies.example");
    Click(*window, IDC_CONNECT);
    EXPECT_EQ(Probe::Server(*window), "gdzies.example");
}

struct Missing {
    const char* name;
    bool bBus;  // the machine has a system bus, only no avahi-daemon on it
};

class WithoutTheDaemon : public WindowOnTheHomeNetwork, public ::testing::WithParamInterface<Missing> {};

// Opening the list costs no wait and opens no box: it shows that it is empty and Escape closes
// it, not the window; the chat list says why, once, as soon as the daemon's absence is known; and
// a game plays as ever.
TEST_P(WithoutTheDaemon, the_list_shows_it_is_empty_the_player_hears_why_once_and_a_game_plays)
{
    if (GetParam().bBus) {
        ASSERT_NO_FATAL_FAILURE(BuildLan({.bAvahiOnA = false}));
    }
    const QStringList before = AllLines(*window);
    const QStringList why = {"Gier w sieci domowej nie widac: nie dziala avahi-daemon"};
    // A wait for the missing daemon would last the bus's reply time-out, 25 s: a second tells the
    // two apart on the slowest machine, and says nothing of this one's speed.
    for (int nTime = 0; nTime < 2; ++nTime) {
        const auto start = Clock::now();
        OpenList(*window);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(HostField(*window)->view()->isVisible());
        EXPECT_EQ(Listed(*window), QStringList{"Brak gier w sieci domowej"});
        QTest::keyClick(HostField(*window)->view(), Qt::Key_Escape);
        EXPECT_FALSE(HostField(*window)->view()->isVisible());
        EXPECT_TRUE(window->GetWidget()->isVisible());
        EXPECT_TRUE(WaitFor([&] { return AllLines(*window) == before + why; }, kPatienceMs))
            << AllLines(*window).join('\n').toStdString();
    }
    EXPECT_EQ(HostField(*window)->count(), 0);
    EXPECT_TRUE(boxes.Seen().empty());

    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
}

INSTANTIATE_TEST_SUITE_P(Missing, WithoutTheDaemon,
                         ::testing::Values(Missing{"system_bus", false}, Missing{"avahi_daemon", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Killed, the daemon takes the list with it; started again, it lists the games and announces
// the listening window once more, without the player doing anything.
TEST_F(WindowOnTheHomeNetwork, after_the_daemon_restarts_the_list_and_the_announcement_come_back)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    m_lan.Publish("b", "Zosia na stacji", kGamePort);
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort + 1));
    ASSERT_TRUE(AwaitListed("Zosia na stacji"));
    ASSERT_TRUE(AwaitBrowsed("a", kOwnOffer));

    m_lan.KillAvahi("a");
    EXPECT_TRUE(AwaitListed("Zosia na stacji", false));
    m_lan.StartAvahi("a");
    EXPECT_TRUE(AwaitListed("Zosia na stacji"));
    const std::optional<BrowsedService> found = AwaitBrowsed("a", kOwnOffer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nPort, kGamePort + 1);
}

// Resumes a paused daemon after a long while should the test not have done so first: a wait on
// the daemon on the test's own thread would otherwise last for ever (a paused bus answers no
// registration, and that wait has no time-out).
class ResumeAfter {
public:
    ResumeAfter(pid_t pid, std::chrono::seconds after)
        : m_thread([this, pid, after] {
              std::unique_lock lock(m_mutex);
              if (!m_over.wait_for(lock, after, [this] { return m_bOver; }))
                  ::kill(pid, SIGCONT);
          })
    {
    }
    ~ResumeAfter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bOver = true;
        }
        m_over.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_bOver = false;
    std::thread m_thread;
};

bool Said(QProcess& bot, const QString& what)
{
    QString said;
    return WaitFor(
        [&] {
            bot.waitForReadyRead(20);
            said += QString::fromUtf8(bot.readAllStandardError());
            return said.contains(what);
        },
        kPatienceMs);
}

struct Hang {
    const char* name;
    const char* daemon;     // "avahi" or "bus"
    bool bBeforeTheWindow;  // paused before the window first reaches the daemon, else once it lists
};

// Far below the 25 s a call to a hung daemon waits for its answer, far above a turn of the loop.
constexpr auto kNeverHeld = std::chrono::seconds(2);
// Far beyond what the test takes while the daemon is paused.
constexpr auto kLongestPause = std::chrono::seconds(120);

class HungDaemon : public WindowOnTheHomeNetwork, public ::testing::WithParamInterface<Hang> {
protected:
    void TearDown() override
    {
        if (m_bot.state() != QProcess::NotRunning) {
            m_bot.kill();
            m_bot.waitForFinished();
        }
        WindowOnTheHomeNetwork::TearDown();
    }

    void Pause() { m_lan.Pause("a", GetParam().daemon); }
    void Resume() { m_lan.Resume("a", GetParam().daemon); }
    pid_t Paused() const { return m_lan.Pid("a", GetParam().daemon); }

    // The list opened and closed, Sluchaj, Rozlacz, Sluchaj again: the event loop's longest
    // silence meanwhile.
    std::chrono::milliseconds PlayerGoesThrough()
    {
        const LoopWatch watch;
        // Opening the list reaches for the daemon at once.
        OpenList(*window);
        EXPECT_TRUE(WaitFor([&] { return HostField(*window)->view()->isVisible(); }));
        // A hung daemon leaves the list as it was.
        EXPECT_EQ(IsListed("Zosia na stacji"), !GetParam().bBeforeTheWindow);
        QTest::keyClick(HostField(*window)->view(), Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([&] { return !HostField(*window)->view()->isVisible(); }));
        EXPECT_TRUE(window->GetWidget()->isVisible());
        EXPECT_TRUE(Listen(*window, kGamePort));
        EXPECT_EQ(Probe::Info(*window), "Czekam na przeciwnika na porcie 4000");
        Click(*window, IDC_DISCONNECT);
        EXPECT_EQ(window->Phase(), GamePhase::Idle);
        EXPECT_FALSE(Probe::ListenSocket(*window).IsOpen());
        EXPECT_TRUE(Listen(*window, kGamePort));
        Pump(100);
        return watch.Longest();
    }

    // The computer opponent listens, takes a player, sends its fleet and ends on SIGTERM; how
    // long the end took.
    std::chrono::milliseconds ComputerPlaysAndEnds()
    {
        m_bot.start(QUIRNEL_BOT_BINARY, {"--level", "easy", "--port", "4002", "--delay", "0"});
        EXPECT_TRUE(Said(m_bot, "listening on port 4002"));
        const std::string address = m_lan.Address("a");
        RawPeer player = RunInNamespace(m_lan.Name("b"), [&] { return ConnectToAddress(address, 4002); });
        EXPECT_EQ(player.Read(7, 5000), "tablica") << "the computer did not play";
        const auto start = Clock::now();
        ::kill(pid_t(m_bot.processId()), SIGTERM);
        EXPECT_TRUE(m_bot.waitForFinished(int(std::chrono::milliseconds(kLongestPause).count())));
        // Cleanly, the thread left to the daemon included (the sanitizers' leak check runs at exit).
        EXPECT_EQ(m_bot.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_bot.exitCode(), 0) << m_bot.readAllStandardError().toStdString();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    QProcess m_bot;
};

void Figure(const char* what, std::chrono::milliseconds figure)
{
    ::testing::Test::RecordProperty(what, int(figure.count()));
    std::cout << what << ": " << figure.count() << " ms\n";
}

// Paused (SIGSTOP), the daemon or the bus answers nothing, and a call that waits for it would
// wait 25 s, or for ever for the bus's registration: nothing the player does waits, the
// computer plays and ends, the window closes at once and another opens and listens; once the
// daemon runs again, that window's announcement and list are back.
TEST_P(HungDaemon, holds_neither_the_window_nor_the_computer_and_all_comes_back_when_it_runs)
{
    ASSERT_NO_THROW(m_lan.Build({}));
    m_lan.Publish("b", "Zosia na stacji", kGamePort);
    if (GetParam().bBeforeTheWindow)
        Pause();
    window = OpenWindow();
    if (!GetParam().bBeforeTheWindow) {
        ASSERT_TRUE(AwaitListed("Zosia na stacji"));
        Pause();
    }
    {
        const ResumeAfter safety(Paused(), kLongestPause);
        const std::chrono::milliseconds held = PlayerGoesThrough();
        Figure("longest_silence_of_the_event_loop_ms", held);
        EXPECT_LT(held, kNeverHeld);
        const std::chrono::milliseconds ending = ComputerPlaysAndEnds();
        Figure("computer_end_ms", ending);
        EXPECT_LT(ending, kNeverHeld);

        const auto start = Clock::now();
        window.reset();
        const auto closing = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        Figure("closing_the_window_ms", closing);
        EXPECT_LT(closing, kNeverHeld);
        window = OpenWindow();
        ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    }

    Resume();
    EXPECT_TRUE(AwaitBrowsed("b", kOwnOffer)) << "the announcement did not come back";
    EXPECT_TRUE(AwaitListed("Zosia na stacji")) << "the list did not come back";
    m_lan.Publish("b", "Bartek na netbooku", kGamePort);
    EXPECT_TRUE(AwaitListed("Bartek na netbooku")) << "the list does not follow the network";
}

INSTANTIATE_TEST_SUITE_P(Paused, HungDaemon,
                         ::testing::Values(Hang{"avahi_daemon", "avahi", false},
                                           Hang{"system_bus", "bus", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names no window would choose: every kind of character that acts rather than shows, markup,
// names as long as a label may be; more of them than the list takes.
std::vector<std::string> HostileNames()
{
    const std::vector<std::string> tricks = {"\t",           "\n",           "\r",           "\x7f",
                                             "\xc2\x85",     "\xe2\x80\xae", "\xe2\x80\x8b", "\xef\xbb\xbf",
                                             "\xe2\x81\xa6", "\xe2\x80\xa8"};
    std::vector<std::string> names;
    for (int i = 0; names.size() < GameList::kMaxGames + 30; ++i) {
        std::string name = "Gra " + std::to_string(i) + tricks[std::size_t(i) % tricks.size()] + "<b>x</b>";
        // Every third name as long as a label may be, in two-byte letters.
        while (i % 3 == 0 && name.size() + 2 <= ServiceNames::kMaxNameBytes)
            name += "\xc5\xbc";
        names.push_back(name);
    }
    return names;
}

// XML keeps every character but C0 controls other than tab, newline and carriage return.
std::string XmlText(const std::string& text)
{
    std::string xml;
    for (const char c : text) {
        if (c == '<')
            xml += "&lt;";
        else if (c == '>')
            xml += "&gt;";
        else if (c == '&')
            xml += "&amp;";
        else if (c == '\t' || c == '\n' || c == '\r' || c == '\x7f')
            xml += "&#" + std::to_string(int(static_cast<unsigned char>(c))) + ";";
        else
            xml += c;
    }
    return xml;
}

// The name of a row, without where the game is, is plain text within a label's bound.
bool IsPlain(const QString& row)
{
    const QString name = row.left(row.lastIndexOf(" ("));
    if (name.toUtf8().size() > int(ServiceNames::kMaxNameBytes))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return false;
    return true;
}

long RowsAt(CQuirnelDlg& window, const std::string& address)
{
    const QStringList rows = Listed(window);
    return std::count_if(rows.begin(), rows.end(), [&](const QString& row) {
        return row.endsWith(QString::fromStdString(" (" + address + ")"));
    });
}

// More hostile names from one machine than the list holds, all sorting before a friend's game
// announced after them, and games at addresses that lead to no other machine: the flooding machine
// fills a few rows, plain ones, the friend's game is listed, the others are not, and the window
// answers throughout.
TEST_F(WindowOnTheHomeNetwork, a_flood_from_one_machine_fills_a_few_plain_rows_and_hides_no_friend)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    const LoopWatch watch;
    int nFile = 0;
    for (const std::string& name : HostileNames())
        std::ofstream(m_lan.ServicesFolder("b") / ("gra" + std::to_string(++nFile) + ".service"))
            << "<?xml version=\"1.0\" standalone=\"no\"?>\n<service-group>\n  <name>" << XmlText(name)
            << "</name>\n  "
               "<service><type>_quirnel._tcp</type><port>4000</port></service>\n</service-group>\n";
    m_lan.ReloadServices("b");
    // Controls that XML cannot carry come from the tool.
    m_lan.PublishAll("b", {"Gra \x1b[31mczerwona\x1b[0m", std::string("Gra \x01\x02\x03", 7)}, kGamePort);
    m_lan.PublishAt("b", {{"Gra na petli", "petla", "127.0.0.1"}, {"Gra nigdzie", "nigdzie", "0.0.0.0"}},
                    kGamePort);
    const std::string flooder = m_lan.Address("b");
    EXPECT_TRUE(
        WaitFor([&] { return RowsAt(*window, flooder) == long(GameList::kMaxPerMachine); }, kPatienceMs))
        << Listed(*window).join('\n').toStdString();
    // A friend's game, another program on the window's machine, announced after the flood.
    m_lan.Publish("a", "Zosia na stacji", kGamePort);
    EXPECT_TRUE(AwaitListed("Zosia na stacji")) << Listed(*window).join('\n').toStdString();

    // The daemon on the other side has published them all by now, at the addresses given.
    std::set<std::string> published;
    for (const BrowsedService& service : m_lan.Browse("b"))
        published.insert(service.name + " at " + service.address);
    ASSERT_GE(published.size(), HostileNames().size());
    EXPECT_TRUE(published.count("Gra na petli at 127.0.0.1"));
    EXPECT_TRUE(published.count("Gra nigdzie at 0.0.0.0"));
    Pump(500);
    const QStringList listed = Listed(*window);
    EXPECT_EQ(RowsAt(*window, flooder), long(GameList::kMaxPerMachine)) << listed.join('\n').toStdString();
    EXPECT_EQ(listed.size(), int(GameList::kMaxPerMachine) + 1) << listed.join('\n').toStdString();
    EXPECT_TRUE(listed.contains(Row("Zosia na stacji", m_lan.Address("a"))));
    for (const QString& row : listed)
        EXPECT_TRUE(IsPlain(row)) << row.toStdString();
    // How long the event loop went unanswered is a figure of the machine's speed, recorded with
    // the results, never judged here; that the window still answers a click is.
    RecordProperty("longest_silence_of_the_event_loop_ms", int(watch.Longest().count()));
    Click(*window, IDC_SERVER);
    EXPECT_EQ(Probe::Role(*window), kRoleServer) << "the window did not answer a click";
}

// The issue's five "Ola na laptopie": the friend's, on the window's machine, and four from
// another machine that read the same (a Cyrillic O, a soft hyphen, a trailing space, a Hangul
// filler). Each row says where its game is; the three that differ only in what shows nothing
// lead to one place and are one row; the friend's row is the only one at its address.
TEST_F(WindowOnTheHomeNetwork, twin_names_are_told_apart_by_where_the_game_is)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    const std::string ola = "Ola na laptopie";
    const std::string cyrillic = "\xd0\x9e"
                                 "la na laptopie";
    m_lan.Publish("a", ola, kGamePort);
    m_lan.PublishAll("b", {cyrillic, "Ola na lap\xc2\xadtopie", ola + " ", ola + "\xe3\x85\xa4"}, kGamePort);

    const QStringList expected = {Row(ola, m_lan.Address("a")), Row(ola, m_lan.Address("b")),
                                  Row(cyrillic, m_lan.Address("b"))};
    EXPECT_TRUE(WaitFor([&] { return Listed(*window) == expected; }, kPatienceMs))
        << Listed(*window).join('\n').toStdString();
}

// The computer opponent waiting for a player on the home network: found by its level and host,
// gone while it plays, back when the game is over, gone when it ends; and never while it listens
// on loopback alone.
class BotOnTheHomeNetwork : public WindowOnTheHomeNetwork {
protected:
    void TearDown() override
    {
        for (QProcess* bot : {&m_bot, &m_loopbackBot})
            if (bot->state() != QProcess::NotRunning) {
                bot->kill();
                bot->waitForFinished();
            }
        WindowOnTheHomeNetwork::TearDown();
    }

    QProcess m_bot;
    QProcess m_loopbackBot;
};

TEST_F(BotOnTheHomeNetwork, announces_itself_while_it_waits_for_a_player_and_not_on_loopback_alone)
{
    ASSERT_NO_FATAL_FAILURE(BuildLan({}));
    m_loopbackBot.start(QUIRNEL_BOT_BINARY, {"--loopback-only", "--level", "easy", "--port", "4001"});
    ASSERT_TRUE(Said(m_loopbackBot, "listening on port 4001"));
    m_bot.start(QUIRNEL_BOT_BINARY, {"--level", "hard", "--port", "4002", "--delay", "0"});
    ASSERT_TRUE(Said(m_bot, "listening on port 4002"));

    const std::string name = ServiceNames::ForComputer("hard");
    const std::optional<BrowsedService> found = AwaitBrowsed("b", name);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->nPort, 4002);
    EXPECT_EQ(found->address, m_lan.Address("a"));
    // Both bots were listening before this one was found: the other would have been found too.
    for (const BrowsedService& service : m_lan.Browse("a"))
        EXPECT_NE(service.nPort, 4001) << service.name;

    const std::string address = m_lan.Address("a");
    peer = RunInNamespace(m_lan.Name("b"), [&] { return ConnectToAddress(address, 4002); });
    ASSERT_TRUE(peer.Valid());
    EXPECT_EQ(peer.Read(7), "tablica");
    EXPECT_FALSE(AwaitBrowsed("b", name, true)) << "while it plays";
    peer.Close();
    EXPECT_TRUE(AwaitBrowsed("b", name)) << "after the game";

    ::kill(pid_t(m_bot.processId()), SIGTERM);
    ASSERT_TRUE(m_bot.waitForFinished(10000));
    EXPECT_FALSE(AwaitBrowsed("b", name, true)) << "after it ended";
}

}  // namespace
