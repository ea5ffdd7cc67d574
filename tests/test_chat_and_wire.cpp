// The messages on the wire as the window sends and receives them: chat lines typed into the real
// message field, the fleet message, and crafted bytes from a raw peer in every framing the
// connection can produce (split, joined, unknown), checked in the list and the state.
#include "Fixtures.h"

#include <QClipboard>
#include <algorithm>

using namespace testkit;

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// 100 fleet cells, "a" at the given cell indexes and "b" elsewhere.
std::string Cells(std::initializer_list<int> masts)
{
    std::string cells(100, 'b');
    for (int cell : masts)
        cells[size_t(cell)] = 'a';
    return cells;
}

// ---- Chat between two windows ------------------------------------------------------------------

TEST_F(ConnectedWindows, chat_lines_travel_both_ways_and_show_in_both_lists)
{
    const QString greeting = "Ahoj, tu serwer";
    const QString answer = QString::fromUtf8("Zażółć gęślą jaźń");
    Say(*server, greeting);
    ASSERT_TRUE(WaitFor([&] { return LastLine(*client) == greeting; }));
    Say(*client, answer);
    ASSERT_TRUE(WaitFor([&] { return LastLine(*server) == answer; }));

    const QStringList both{greeting, answer};
    EXPECT_EQ(Lines(*server), both);
    EXPECT_EQ(Lines(*client), both);
    EXPECT_TRUE(boxes.Seen().empty());
}

// ---- Sending -----------------------------------------------------------------------------------

// Sent, the field is empty for the next line; Wyslij on an empty field sends nothing.
TEST_F(ServerWithPeer, sent_line_goes_out_as_prefix_and_utf8_text_and_the_field_is_cleared_for_the_next)
{
    const QString line = QString::fromUtf8("Strzał w B7? Żółw");
    const std::string wire = "kkkkk" + Utf8(line);
    Say(*window, line);
    EXPECT_EQ(peer.Read(wire.size()), wire);
    EXPECT_EQ(Text(*window, IDC_MESSAGE), "");
    EXPECT_EQ(Lines(*window), QStringList{line});

    Click(*window, IDC_SEND);
    Say(*window, line);
    EXPECT_EQ(peer.Read(wire.size()), wire);
    EXPECT_EQ(Lines(*window), (QStringList{line, line}));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ServerWithPeer, enter_in_the_message_field_sends_the_line_and_keeps_the_window_open)
{
    QWidget* surface = window->GetWidget();
    surface->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(surface));
    Type(*window, IDC_MESSAGE, "enterem");
    ASSERT_EQ(QApplication::focusWidget(), Edit(*window, IDC_MESSAGE));

    QTest::keyClick(Edit(*window, IDC_MESSAGE), Qt::Key_Return);

    EXPECT_EQ(peer.Read(12), "kkkkkenterem");
    EXPECT_EQ(LastLine(*window), "enterem");
    EXPECT_TRUE(surface->isVisible());
}

TEST_F(ServerWithPeer, empty_message_sends_nothing_and_shows_nothing)
{
    Type(*window, IDC_MESSAGE, "");
    Click(*window, IDC_SEND);
    EXPECT_TRUE(Lines(*window).isEmpty());
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(WindowSent(), "");
}

TEST_F(ServerWithPeer, send_on_a_connection_the_peer_reset_warns_and_leaves_the_line_out_of_the_list)
{
    peer.ResetAndClose();
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));
    Say(*window, "stracona");

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Nie ma utworzonego polaczenia");
    EXPECT_EQ(boxes.Seen()[0].caption, "Uwaga");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Seen()[0].owner, window->GetWidget());
    EXPECT_TRUE(Lines(*window).isEmpty());
    EXPECT_EQ(Text(*window, IDC_MESSAGE), "stracona");
}

// The field holds at most 1019 bytes of UTF-8, so a line with its prefix fits one receive of the
// peer; whatever the user types or pastes beyond that is cut between two characters.
struct LimitCase {
    const char* name;
    QString before;  // already in the field
    QString input;
    bool paste;
    QString kept;
};

class MessageLimit : public ServerWithPeer, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(MessageLimit, field_keeps_whole_characters_within_1019_bytes_and_the_line_arrives_whole)
{
    const LimitCase& c = GetParam();
    QLineEdit* edit = Edit(*window, IDC_MESSAGE);
    edit->setFocus();
    edit->setText(c.before);
    if (c.paste) {
        QApplication::clipboard()->setText(c.input);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        KeyIn(edit, c.input);
    }
    ASSERT_EQ(edit->text().size(), c.kept.size());
    ASSERT_EQ(edit->text(), c.kept);
    ASSERT_LE(Utf8(edit->text()).size(), 1019u);

    Click(*window, IDC_SEND);
    const std::string wire = "kkkkk" + Utf8(c.kept);
    EXPECT_EQ(peer.Read(wire.size()), wire);
    EXPECT_TRUE(boxes.Seen().empty());
}

const QString kEuro = QString::fromUtf8("€");            // 3 bytes
const QString kSmile = QString::fromUtf8("\U0001F600");  // 4 bytes, two UTF-16 units
const QString kOgonek = QString::fromUtf8("ą");          // 2 bytes

INSTANTIATE_TEST_SUITE_P(
    Field, MessageLimit,
    ::testing::Values(LimitCase{"typed_ascii_stops_at_1019_bytes", QString(1017, 'a'), "bcd", false,
                                QString(1017, 'a') + "bc"},
                      LimitCase{"typed_two_byte_letter_that_fits_exactly_is_kept", QString(1017, 'a'),
                                kOgonek, false, QString(1017, 'a') + kOgonek},
                      LimitCase{"typed_two_byte_letter_over_the_limit_is_left_out_whole", QString(1018, 'a'),
                                kOgonek + "z", false, QString(1018, 'a') + "z"},
                      LimitCase{"pasted_three_byte_text_is_cut_at_a_character", "", kEuro.repeated(400), true,
                                kEuro.repeated(339)},
                      LimitCase{"pasted_four_byte_characters_are_never_split", "x", kSmile.repeated(300),
                                true, "x" + kSmile.repeated(254)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerWithPeer, fleet_goes_out_as_107_bytes_in_cell_order)
{
    // Masts on A1 and J10 among them; the cells they block around them are water on the wire.
    const Fleet fleet = {0, 1, 2, 3, 5, 6, 7, 20, 21, 22, 24, 25, 27, 28, 40, 41, 43, 45, 47, 99};
    PlaceMasts(*window, fleet);

    ASSERT_EQ(Probe::OwnBoard(*window)[10], 1) << "A2 is blocked";
    std::string cells(100, 'b');
    for (int cell : fleet)
        cells[std::size_t(cell)] = 'a';
    EXPECT_EQ(peer.Read(107), "tablica" + cells);
    EXPECT_EQ(WindowSent(), "") << "more than one fleet message";
    EXPECT_TRUE(Probe::FleetOut(*window));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
}

// ---- Receiving -----------------------------------------------------------------------------------

TEST_F(ServerWithPeer, bare_chat_prefix_adds_an_empty_line)
{
    ASSERT_TRUE(ChatArrives("przed"));
    ASSERT_TRUE(ChatArrives(""));
    EXPECT_EQ(Lines(*window), (QStringList{"przed", ""}));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ServerWithPeer, received_line_that_is_not_utf8_shows_replacement_characters)
{
    PeerSends("kkkkkab\xff"
              "cd\xc3");
    ASSERT_TRUE(WaitFor([&] { return Lines(*window).size() == 1; }));
    EXPECT_EQ(LastLine(*window), QString::fromUtf8("ab\uFFFDcd\uFFFD"));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ServerWithPeer, received_line_leaves_the_drafts_in_the_message_and_target_fields)
{
    // A miss by the opponent hands over the turn, which opens the target field for typing.
    ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker("000A1"));
    ASSERT_TRUE(Edit(*window, IDC_TARGET)->isEnabled());
    Type(*window, IDC_MESSAGE, "pisze jeszcze");
    Type(*window, IDC_TARGET, "c3");

    ASSERT_TRUE(ChatArrives("wtracone"));

    EXPECT_EQ(Text(*window, IDC_MESSAGE), "pisze jeszcze");
    EXPECT_EQ(Text(*window, IDC_TARGET), "c3");
    EXPECT_EQ(LinesWithoutMarkers(*window), QStringList{"wtracone"});
    Click(*window, IDC_SEND);
    EXPECT_EQ(peer.Read(18), "kkkkkpisze jeszcze");
}

// Crafted bytes from the peer, each write sent on its own after the window has handled the one
// before. A closing chat line proves that everything before it has been handled.
struct Crafted {
    const char* name;
    std::vector<std::string> writes;
    QStringList lines;       // chat lines added, in order
    std::vector<int> fleet;  // masts of the enemy fleet afterwards
    std::vector<int> shots;  // cells shot at, as they arrive (misses: no own masts)
};

const std::string kFleet = "tablica" + Cells({0, 9, 10, 99});
const std::vector<int> kFleetMasts{0, 9, 10, 99};

class CraftedBytes : public ServerWithPeer, public ::testing::WithParamInterface<Crafted> {};

TEST_P(CraftedBytes, reach_the_list_and_the_state_as_the_framing_reads_them)
{
    const Crafted& c = GetParam();
    for (const std::string& bytes : c.writes)
        PeerSends(bytes);
    ASSERT_TRUE(ChatArrives("END"));

    EXPECT_EQ(Lines(*window), c.lines + QStringList{"END"});
    EXPECT_EQ(CellsHolding(Probe::EnemyFleet(*window), 2), c.fleet);
    EXPECT_EQ(CellsHolding(Probe::EnemyFleet(*window), 1), std::vector<int>{});
    std::vector<int> shotCells = c.shots;
    std::sort(shotCells.begin(), shotCells.end());
    EXPECT_EQ(CellsHolding(Probe::EnemyShots(*window), 1), shotCells);
    EXPECT_EQ(CellsHolding(Probe::EnemyShots(*window), 2), std::vector<int>{});
    if (!c.shots.empty()) {
        EXPECT_EQ(Probe::LastShot(*window), c.shots.back());
    }
    EXPECT_TRUE(IsConnected(*window));
    EXPECT_TRUE(boxes.Seen().empty());
}

std::string FleetWithStrayBytes()
{
    std::string cells = Cells({0, 99});
    cells[1] = 'x';
    cells[2] = 'A';
    cells[3] = '\0';
    cells[4] = 'c';
    return "tablica" + cells;
}

INSTANTIATE_TEST_SUITE_P(
    Wire, CraftedBytes,
    ::testing::Values(
        Crafted{"fleet_cells_run_in_cell_index_order", {kFleet}, {}, kFleetMasts, {}},
        Crafted{"fleet_bytes_other_than_a_or_b_are_water", {FleetWithStrayBytes()}, {}, {0, 99}, {}},
        Crafted{"short_fleet_is_completed_by_a_later_write",
                {kFleet.substr(0, 37), kFleet.substr(37)},
                {},
                kFleetMasts,
                {}},
        Crafted{"fleet_prefix_split_over_two_writes", {"tab", kFleet.substr(3)}, {}, kFleetMasts, {}},
        Crafted{"chat_prefix_split_over_two_writes", {"kk", "kkkPrzerwa"}, {"Przerwa"}, {}, {}},
        Crafted{"shot_prefix_split_over_two_writes", {"00", "0C3"}, {}, {}, {22}},
        Crafted{"unknown_prefixes_change_nothing",
                {"hello", "TABLICA" + std::string(100, 'a'), std::string("\x01\x02\xff\0", 4), "K1kkk",
                 "000K1", "000a5"},
                {},
                {},
                {}},
        Crafted{"two_shots_in_one_write", {"000B7000A10"}, {}, {}, {61, 90}},
        Crafted{"chat_line_and_fleet_in_one_write", {"kkkkkhello" + kFleet}, {"hello"}, kFleetMasts, {}},
        Crafted{
            "fleet_and_chat_line_in_one_write", {kFleet + "kkkkkpo flocie"}, {"po flocie"}, kFleetMasts, {}},
        Crafted{"shot_and_chat_line_in_one_write", {"000D4kkkkkstrzal"}, {"strzal"}, {}, {33}},
        Crafted{"shot_behind_a_chat_line_belongs_to_its_text", {"kkkkkab000B7"}, {"ab000B7"}, {}, {}},
        Crafted{"shots_of_5_and_6_bytes", {"000B7", "000A10", "000J10"}, {}, {}, {61, 90, 99}},
        Crafted{"row_1_shot_stays_row_1_when_a_0_follows_later", {"000A1", "0"}, {}, {}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
