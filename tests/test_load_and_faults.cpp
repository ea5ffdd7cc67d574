// Bad input from the peer is harmless: a window listening as the server is flooded, reset,
// half-closed, starved and overfed by a raw peer on loopback, and keeps answering in the state
// the game's rules give.
//
// Large writes go out from a thread of their own with the peer's blocking socket, so the
// window's loop (this thread) keeps running while a write waits for it to read.

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTest>

#include "Fixtures.h"

using namespace testkit;

namespace {

// Connected, whatever the shots so far have made of the turn.
constexpr Look kConnectedAnyTurn{"connected", false, false, false, true, std::nullopt};

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool FireEnabled(CQuirnelDlg& dlg)
{
    return std::all_of(std::begin(kFireControls), std::end(kFireControls),
                       [&](int nID) { return Control(dlg, nID)->isEnabled(); });
}

// Writes on a thread of its own, to a blocking socket, as fast as the far side takes the bytes.
class BackgroundWriter {
public:
    BackgroundWriter() = default;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    ~BackgroundWriter() { Stop(); }

    // Writes the bytes in pieces of the given sizes, used in turn (one single write when there
    // are none); after each piece, afterPiece learns how many bytes have gone so far.
    void Start(int fd, std::string bytes, std::vector<size_t> pieces = {},
               std::function<void(size_t)> afterPiece = {})
    {
        Stop();
        m_fd = fd;
        m_bWriting = true;
        m_thread = std::thread(
            [this, bytes = std::move(bytes), pieces = std::move(pieces), afterPiece = std::move(afterPiece)] {
                size_t nAt = 0;
                for (size_t k = 0; nAt < bytes.size(); ++k) {
                    const size_t nPiece = pieces.empty()
                                              ? bytes.size() - nAt
                                              : std::min(pieces[k % pieces.size()], bytes.size() - nAt);
                    const ssize_t n = ::send(m_fd, bytes.data() + nAt, nPiece, MSG_NOSIGNAL);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    nAt += size_t(n);
                    m_nWritten = nAt;
                    if (afterPiece)
                        afterPiece(nAt);
                }
                m_bWriting = false;
            });
    }

    bool Writing() const { return m_bWriting; }
    size_t Written() const { return m_nWritten; }

    // Ends the writes at once: what has not gone yet is dropped, and the thread is over.
    void Stop()
    {
        if (m_bWriting)
            ::shutdown(m_fd, SHUT_WR);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_bWriting{false};
    std::atomic<size_t> m_nWritten{0};
    std::thread m_thread;
};

// A window in the server role with a raw peer, and a way to know that the window has taken
// in everything the peer sent.
class PeerOnLoopback : public ServerWithPeer {
protected:
    void SetUp() override
    {
        ServerWithPeer::SetUp();
        if (HasFatalFailure())
            return;
        nWindowFd = WindowEndOf(peer);
        ASSERT_GE(nWindowFd, 0);
    }

    // A new peer for a window that went back to the start.
    void ListenAndConnectAgain()
    {
        port = ListenOnAnyPort(*window);
        ASSERT_NE(port, 0) << "the window does not listen";
        peer = RawPeer::ConnectTo(port);
        ASSERT_TRUE(peer.Valid());
        ASSERT_TRUE(WaitFor([&] { return IsConnected(*window); }));
        nWindowFd = WindowEndOf(peer);
        ASSERT_GE(nWindowFd, 0);
    }

    // True once every byte written has reached the window's side and the window has read it.
    // The window reads and handles a receive in one go on this thread, so then every byte has
    // been through the game's receive handling.
    bool TakenIn(int nTimeoutMs = 20000)
    {
        return WaitFor(
            [&] {
                return !writer.Writing() && QueuedBytes(peer.Fd(), SIOCOUTQ) == 0 &&
                       QueuedBytes(nWindowFd, FIONREAD) == 0;
            },
            nTimeoutMs);
    }

    // A chat line that arrives alone: once everything before it has been handled, it is the
    // list's last line.
    ::testing::AssertionResult ChatArrivesAlone(const std::string& text)
    {
        if (!TakenIn())
            return ::testing::AssertionFailure() << "the window did not take in what came before";
        return ChatArrives(text);
    }

    int nWindowFd = -1;
    BackgroundWriter writer;  // stopped before the peer's socket closes
};

// ---- Floods ---------------------------------------------------------------------------------

// Cells the flood fires at: columns A to E of rows 2 to 9. Rows 1 and 10 stay out, because
// "000A1" followed by a shot cut right after its first "0" reads as A10 (the wire cannot tell);
// keeping half the board unfired shows that no shot lands on a cell it did not name.
std::vector<int> FloodTargets()
{
    std::vector<int> cells;
    for (int row = 1; row <= 8; ++row)
        for (int col = 0; col < 5; ++col)
            cells.push_back(row * kBoardSide + col);
    return cells;
}

std::string ShotFlood(int nShots)
{
    const std::vector<int> targets = FloodTargets();
    std::string shots;
    for (int k = 0; k < nShots; ++k)
        shots += "000" + CellName(targets[size_t(k) % targets.size()]);
    return shots;
}

std::string ChatFlood(int nLines)
{
    std::string chat;
    for (int k = 0; k < nLines; ++k)
        chat += "kkkkklinia " + std::to_string(k) + ".";
    return chat;
}

// Every shot of the flood was a miss on an empty board: marked where it was aimed and nowhere
// else, the last one recorded, and each miss handed this side the turn.
void ExpectFloodShotsMarked(CQuirnelDlg& dlg, int nShots)
{
    const std::vector<int> targets = FloodTargets();
    const std::set<int> aimed(targets.begin(), targets.end());
    for (int i = 0; i < kCells; ++i)
        EXPECT_EQ(Probe::EnemyShots(dlg)[i], aimed.count(i) ? 1 : 0) << CellName(i);
    EXPECT_EQ(Probe::LastShot(dlg), targets[size_t(nShots - 1) % targets.size()]);
    EXPECT_EQ(Probe::EnemyHits(dlg), 0);
    EXPECT_TRUE(FireEnabled(dlg));
}

// Shots are cheap, and fewer would let the flood end before the typed key is handled even in a
// window that answers at once. The sanitizers make every chat line several times slower to
// show; a tenth of the lines still fill the socket's buffers many times over.
constexpr int kFloodShots = 10000;
constexpr int kFloodChatLines = kAddressSanitized ? 10000 : 100000;

class FloodedWindow : public PeerOnLoopback {
protected:
    struct Outcome {
        bool bKeyHandled = false;
        bool bFloodRunningAtKey = false;
        QString textAtKey;
        long nGrowthKiB = 0;
    };

    // The peer writes the bytes back to back in random piece sizes, as fast as the window takes
    // them. Halfway through, the user types into the message field: a posted event that records
    // whether the flood was still running when the window handled it.
    Outcome Flood(const std::string& bytes)
    {
        Outcome outcome;
        Pump(50);
        const long nRssBefore = ResidentKiB();
        std::mt19937 random(20240611);
        std::vector<size_t> pieces(997);
        for (size_t& n : pieces)
            n = std::uniform_int_distribution<size_t>(1, 2048)(random);

        QLineEdit* message = Edit(*window, IDC_MESSAGE);
        std::atomic<bool> bPosted{false};
        writer.Start(peer.Fd(), bytes, pieces, [&, nHalfway = bytes.size() / 2](size_t nWritten) {
            if (nWritten < nHalfway || bPosted.exchange(true))
                return;
            QMetaObject::invokeMethod(
                message,
                [&] {
                    QTest::keyClick(message, Qt::Key_X);
                    outcome.textAtKey = message->text();
                    outcome.bFloodRunningAtKey = writer.Writing() || QueuedBytes(peer.Fd(), SIOCOUTQ) != 0 ||
                                                 QueuedBytes(nWindowFd, FIONREAD) != 0;
                    outcome.bKeyHandled = true;
                },
                Qt::QueuedConnection);
        });
        EXPECT_TRUE(TakenIn(40000)) << "written " << writer.Written() << " of " << bytes.size();
        outcome.nGrowthKiB = ResidentKiB() - nRssBefore;
        // Nothing may reach this frame's locals once it has returned, whatever went wrong.
        writer.Stop();
        QCoreApplication::removePostedEvents(message, QEvent::MetaCall);
        return outcome;
    }

    static void ExpectAnsweredDuringFlood(const Outcome& outcome)
    {
        ASSERT_TRUE(outcome.bKeyHandled);
        EXPECT_TRUE(outcome.bFloodRunningAtKey) << "the typed key waited for the end of the flood";
        EXPECT_TRUE(outcome.textAtKey.endsWith("x"));
    }
};

TEST_F(FloodedWindow, flood_of_shots_is_judged_while_the_window_keeps_answering)
{
    const Outcome outcome = Flood(ShotFlood(kFloodShots));
    ASSERT_TRUE(ChatArrivesAlone("koniec zalewu."));
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(HasLook(*window, kConnectedAnyTurn));
    ExpectFloodShotsMarked(*window, kFloodShots);
    EXPECT_EQ(Lines(*window), QStringList{"koniec zalewu."});
    ExpectAnsweredDuringFlood(outcome);
    // Shots keep nothing: a generous allowance for the toolkit, and the sanitizers' quarantine.
    EXPECT_LT(outcome.nGrowthKiB, (kAddressSanitized ? 512 : 64) * 1024);
}

// Shots go first, then the chat lines, all back to back. A chat runs to the end of what has
// arrived, so lines written back to back merge into fewer list lines, a shot behind a chat would
// be taken as chat text (hence the shots first), and a line whose prefix a receive cuts in two
// is dropped. What is asserted about the chat is therefore exact but not a count: every list
// line, with its prefix, is a piece of the chat as sent, the pieces come in order and never
// overlap, and nothing else shows.
TEST_F(FloodedWindow, flood_of_shots_and_chat_lines_is_handled_while_the_window_keeps_answering)
{
    const std::string chat = ChatFlood(kFloodChatLines);
    const Outcome outcome = Flood(ShotFlood(kFloodShots) + chat);
    const QStringList floodLines = Lines(*window);
    ASSERT_TRUE(ChatArrivesAlone("koniec zalewu."));
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(HasLook(*window, kConnectedAnyTurn));
    ExpectFloodShotsMarked(*window, kFloodShots);

    ASSERT_FALSE(floodLines.empty());
    size_t nNext = 0;
    size_t nShown = 0;
    for (const QString& line : floodLines) {
        const std::string text = line.toStdString();
        const size_t nAt = chat.find("kkkkk" + text, nNext);
        ASSERT_NE(nAt, std::string::npos) << "not a piece of the chat as sent, in order: " << text;
        nNext = nAt + 5 + text.size();
        nShown += 5 + text.size();
    }
    ExpectAnsweredDuringFlood(outcome);
    // What stays is the chat text the list keeps (stored as UTF-16, with a list item each); the
    // rest is a generous allowance for the toolkit, and the sanitizers' quarantine.
    EXPECT_LT(outcome.nGrowthKiB, long(nShown * 8 / 1024) + (kAddressSanitized ? 512 : 64) * 1024);
    RecordProperty("rss_growth_kib", std::to_string(outcome.nGrowthKiB));
    RecordProperty("chat_bytes_shown", std::to_string(nShown));
}

// Counts how often the list measures a line; it measures exactly as the list's own would.
class CountingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++nMeasured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable long nMeasured = 0;
};

// A peer's chat flood must not freeze the window in proportion to the list's length.
TEST_F(PeerOnLoopback, each_chat_line_measures_only_itself_not_every_line_before_it)
{
    constexpr int kLines = 200;
    auto* list = static_cast<QListWidget*>(Control(*window, IDC_SENT));
    auto* counter = new CountingDelegate(list);
    list->setItemDelegate(counter);
    for (int k = 0; k < kLines; ++k)
        ASSERT_TRUE(ChatArrivesAlone("linia " + std::to_string(k) + "."));
    // Asking where the last line stands runs the list's pending layout now, with every
    // measuring it was going to do.
    list->visualItemRect(list->item(list->count() - 1));
    ASSERT_EQ(Lines(*window).size(), kLines);
    EXPECT_LE(counter->nMeasured, 4L * kLines);
}

// ---- Peers that go wrong --------------------------------------------------------------------

TEST_F(PeerOnLoopback, peer_reset_keeps_the_connected_look_until_Rozlacz_and_a_new_peer_is_taken)
{
    peer.ResetAndClose();
    // Not a pause but proof that the window has taken the reset in: its socket is closed, and
    // the error that poll reports until somebody reads it is gone, read by the window's own
    // receive check, which then hands the close notification (with its error) to the endpoint.
    ASSERT_TRUE(WaitFor([&] {
        tcp_info info{};
        socklen_t n = sizeof info;
        pollfd p{nWindowFd, 0, 0};
        return ::getsockopt(nWindowFd, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 &&
               info.tcpi_state == TCP_CLOSE && ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLERR);
    }));
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(HasLook(*window, kConnected));

    Click(*window, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*window, fields));
    ASSERT_NO_FATAL_FAILURE(ListenAndConnectAgain());
    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_TRUE(ChatArrivesAlone("znowu jestem."));
}

TEST_F(PeerOnLoopback, peer_half_close_resets_the_window_as_a_normal_close_does)
{
    ASSERT_TRUE(ChatArrives("zaraz koncze."));
    ::shutdown(peer.Fd(), SHUT_WR);
    ASSERT_TRUE(WaitFor([&] { return !IsConnected(*window); }));
    EXPECT_TRUE(IsAtStart(*window, fields, kOpponentLeftInfo));
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Lines(*window), QStringList{"zaraz koncze."});
    // The window ended its side normally: an end of stream, not a reset.
    ASSERT_TRUE(peer.WaitReadable(5000));
    char byte = 0;
    EXPECT_EQ(::recv(peer.Fd(), &byte, 1, MSG_DONTWAIT), 0);

    ASSERT_NO_FATAL_FAILURE(ListenAndConnectAgain());
    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_TRUE(ChatArrivesAlone("znowu jestem."));
}

struct StallCase {
    const char* name;
    std::string bytes;  // sent in a single write, then nothing more
    std::function<void(CQuirnelDlg&)> check;
};

void PrintTo(const StallCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

const std::set<int> kSomeFleet = {0, 1, 2, 3, 20, 21, 22, 55, 99};

std::string Fleet(const std::set<int>& masts)
{
    std::string message = "tablica";
    for (int i = 0; i < kCells; ++i)
        message += masts.count(i) ? 'a' : 'b';
    return message;
}

std::vector<StallCase> StallCases()
{
    return {
        {"says_nothing", "",
         [](CQuirnelDlg& d) {
             EXPECT_TRUE(Lines(d).isEmpty());
             EXPECT_EQ(Probe::EnemyFleetArrived(d), 0);
             EXPECT_EQ(CellsHolding(Probe::EnemyFleet(d), 0).size(), size_t(kCells));
             EXPECT_EQ(CellsHolding(Probe::EnemyShots(d), 0).size(), size_t(kCells));
             EXPECT_EQ(CellsHolding(Probe::OwnBoard(d), 0).size(), size_t(kCells));
         }},
        {"sends_its_fleet_and_nothing_more", Fleet(kSomeFleet),
         [](CQuirnelDlg& d) {
             EXPECT_TRUE(Lines(d).isEmpty());
             EXPECT_EQ(Probe::EnemyFleetArrived(d), 1);
             const std::vector<int> masts(kSomeFleet.begin(), kSomeFleet.end());
             EXPECT_EQ(CellsHolding(Probe::EnemyFleet(d), 2), masts);
             EXPECT_EQ(CellsHolding(Probe::EnemyFleet(d), 0).size(), kCells - masts.size());
         }},
        {"sends_a_mebibyte_in_one_write", "kkkkk" + std::string((1 << 20) - 5, 'x'),
         [](CQuirnelDlg& d) {
             // Only the first receive carries the prefix: one line of at most what a receive
             // holds after it; the rest matches no prefix and is dropped.
             const QStringList lines = Lines(d);
             ASSERT_EQ(lines.size(), 1);
             EXPECT_FALSE(lines[0].isEmpty());
             EXPECT_LE(lines[0].size(), 1019);
             EXPECT_EQ(lines[0], QString(lines[0].size(), QLatin1Char('x')));
         }},
    };
}

class StalledPeer : public PeerOnLoopback, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledPeer, leaves_the_connection_standing_and_the_window_answering)
{
    if (!GetParam().bytes.empty())
        writer.Start(peer.Fd(), GetParam().bytes);
    ASSERT_TRUE(TakenIn());
    // Whatever the handling posted runs before the checks.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(boxes.Seen().empty());
    // The own fleet is not placed, so this side has no turn whatever arrived.
    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_EQ(Probe::Info(*window).str(), kConnectedInfo);
    GetParam().check(*window);

    EXPECT_TRUE(ChatArrivesAlone("jeszcze tu jestem."));
    Say(*window, "ja tez.");
    EXPECT_EQ(peer.Read(12), "kkkkkja tez.");
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(HasLook(*window, kConnected));
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledPeer, ::testing::ValuesIn(StallCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every message box is a window with a palette of its own, and the style keeps the pieces it
// draws a box with under that palette, pieces no later box can use. Over a long session of
// boxes they must not pile up: once the first boxes have been drawn, a hundred and fifty more
// (drawn as a shown box is, then closed) leave the heap in use where it was, give or take.
TEST(LongSession, boxes_drawn_one_after_another_leave_the_heap_where_it_was)
{
    if (kAddressSanitized)
        GTEST_SKIP() << "the sanitizer's allocator keeps the heap's figures to itself";
    auto window = OpenWindow();
    BoxWatcher boxes;
    boxes.SetHandler([](QMessageBox* box) {
        box->grab();
        CloseBox(box);
    });
    // A click on the own board before any connection opens a box.
    for (int i = 0; i < 50; ++i)
        ClickOwn(*window, 0);
    const long long before = testkit::HeapBytesInUse();
    for (int i = 0; i < 150; ++i)
        ClickOwn(*window, 0);
    ASSERT_EQ(boxes.Seen().size(), 200u);
    EXPECT_EQ(boxes.Seen().back().text, kNotConnected);
    EXPECT_LE(testkit::HeapBytesInUse() - before, 256 * 1024) << "bytes more in use after 150 boxes";
}

}  // namespace
