// What the games of the home network read and write as text: every name from
// the network made plain and bounded before it is shown, and folded so that names
// that read alike are one text, the names a window and the computer offer
// themselves under, the address of a game to connect to (never one that leads to
// no other machine), which games the list offers and how its rows read, and the
// host text of a link-local address with its interface.
#include <net/if.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dnssd/GameList.h"
#include "dnssd/ServiceNames.h"
#include "posix/PlainText.h"
#include "posix/Sockets.h"

namespace {

// One row of the table: the bytes as a peer might send them, the bound, and the text they must
// become. The name ends up in the test's own name, so it has to be unique here and made of
// letters, digits and underscores.
struct PlainCase {
    const char* name;
    // A std::string and not a C string, because a row may hold a NUL: "nul_and_delete" passes the
    // length 5 so that the bytes behind the NUL are kept.
    std::string bytes;
    // Counted in bytes, not letters: a Polish letter takes two of them and the ship sign four.
    std::size_t nMax;
    std::string expected;
};

class PlainName : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainName, names_from_the_network_keep_their_letters_and_lose_whatever_acts)
{
    // The bound is handed in by the row, so Utf8 both replaces and cuts in this one call.
    const std::string plain = PlainText::Utf8(GetParam().bytes, GetParam().nMax);
    EXPECT_EQ(plain, GetParam().expected);
    // Checked apart from the text, so that a row whose own expected text is longer than its bound
    // fails as well.
    EXPECT_LE(plain.size(), GetParam().nMax);
}

// As long as a label may be, one byte short of it, and each with more behind.
const std::string k63 = std::string(63, 'x');
// 65 bytes, of which the first 63 are k63. It is built from a copy of k63 during static
// initialization, which runs in the order of definition, so k63 has to stand above it.
const std::string k63AndMore = std::string(k63).append("yz");
const std::string k62 = std::string(62, 'x');
// 62 bytes and a letter of two make 64. A cut at 63 would leave half the letter, so the whole
// letter goes and 62 bytes remain.
const std::string k62AndALetter = std::string(k62).append("\xc5\xbc");

// A well-formed character that is refused becomes one question mark however many bytes it has: c2
// 85 gives "?". Malformed bytes give one mark per byte: the overlong c0 af gives two, the
// surrogate ed a0 80 three, f4 90 80 80 four. Literals are split where a letter from a to f
// follows a hex escape, since the escape would swallow it: "\x7f" and "c" must stay apart.
INSTANTIATE_TEST_SUITE_P(
    Bytes, PlainName,
    ::testing::Values(PlainCase{"plain_ascii", "Ola na laptopie", 63, "Ola na laptopie"},
                      PlainCase{"polish_letters_stay",
                                "Zo\xc5\x9b"
                                "ka na \xc5\xbc"
                                "aglu",
                                63,
                                "Zo\xc5\x9bka na \xc5\xbc"
                                "aglu"},
                      PlainCase{"markup_is_only_text", "<b>Gra</b> &amp;", 63, "<b>Gra</b> &amp;"},
                      PlainCase{"tab_newline_and_carriage_return", "a\tb\nc\rd", 63, "a?b?c?d"},
                      PlainCase{"terminal_escape", "\x1b[31mczerwony\x1b[0m", 63, "?[31mczerwony?[0m"},
                      PlainCase{"nul_and_delete",
                                std::string("a\0b\x7f"
                                            "c",
                                            5),
                                63, "a?b?c"},
                      PlainCase{"c1_control", "a\xc2\x85z", 63, "a?z"},
                      PlainCase{"right_to_left_override",
                                "gra\xe2\x80\xae"
                                "kcab",
                                63, "gra?kcab"},
                      PlainCase{"zero_width_and_byte_order_mark",
                                "a\xe2\x80\x8b"
                                "b\xef\xbb\xbf"
                                "c",
                                63, "a?b?c"},
                      PlainCase{"bidirectional_isolate",
                                "a\xe2\x81\xa6"
                                "b",
                                63, "a?b"},
                      PlainCase{"line_separator",
                                "a\xe2\x80\xa8"
                                "b",
                                63, "a?b"},
                      PlainCase{"stray_continuation_byte",
                                "a\x80"
                                "b",
                                63, "a?b"},
                      PlainCase{"cut_sequence_at_the_end", "ab\xc5", 63, "ab?"},
                      PlainCase{"overlong_slash",
                                "a\xc0\xaf"
                                "b",
                                63, "a??b"},
                      PlainCase{"surrogate_half",
                                "a\xed\xa0\x80"
                                "b",
                                63, "a???b"},
                      PlainCase{"beyond_unicode",
                                "a\xf4\x90\x80\x80"
                                "b",
                                63, "a????b"},
                      PlainCase{"four_byte_letter_stays",
                                "a\xf0\x9f\x9a\xa2"
                                "b",
                                63,
                                "a\xf0\x9f\x9a\xa2"
                                "b"},
                      PlainCase{"cut_at_the_bound", k63AndMore, 63, k63},
                      PlainCase{"never_inside_a_letter", k62AndALetter, 63, k62},
                      PlainCase{"empty", "", 63, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OfferNames, the_player_is_named_on_the_machine_and_the_machine_keeps_its_name_when_cut)
{
    // The two parts that go into an offer and the name they must make together.
    struct Row {
        std::string who;
        std::string host;
        std::string expected;
    };
    // A name as long as a label may be, its player's part cut, and one whose
    // machine is too long.
    const std::string longPlayer = std::string(80, 'O');
    // " na laptopie" is 12 bytes, so 51 of the player's 80 letters fit before it and the whole is
    // 63.
    const std::string longPlayerOffer = std::string(63 - 12, 'O').append(" na laptopie");
    const std::string longHost = std::string(70, 'h');
    // "Ola na " is 7 bytes and leaves 56 of 63 for the machine. Here the player's part stays whole
    // and the machine's is cut, the reverse of the long player.
    const std::string longHostOffer = std::string("Ola na ").append(56, 'h');
    // Besides the cuts, the rows fix three rules: the machine's name ends at its first dot, an
    // empty host leaves the player's name alone without " na ", and a control character in either
    // part becomes a question mark.
    const std::vector<Row> rows = {
        {"Ola", "laptopie", "Ola na laptopie"},
        {"Ola", "laptopie.home.example", "Ola na laptopie"},
        {"Ola", "", "Ola"},
        {"Komputer (hard)", "serwerek", "Komputer (hard) na serwerek"},
        {longPlayer, "laptopie", longPlayerOffer},
        {"Ola\nNowak", "lap\x1btop", "Ola?Nowak na lap?top"},
        {"Ola", longHost, longHostOffer},
    };
    for (const Row& row : rows) {
        const std::string offer = ServiceNames::Offer(row.who, row.host);
        EXPECT_EQ(offer, row.expected) << row.who << " / " << row.host;
        // Ties the literal lengths above to the constant: were kMaxNameBytes lowered, the two cut
        // rows would fail.
        EXPECT_LE(offer.size(), ServiceNames::kMaxNameBytes);
    }
}

// The steps are cut at the comma, trim the spaces, and fall back to the login if nothing is left.
TEST(OfferNames, the_player_is_the_full_name_before_its_first_comma_else_the_login)
{
    EXPECT_EQ(ServiceNames::PlayerName("Ola Nowak,pokoj 5,,", "ola"), "Ola Nowak");
    EXPECT_EQ(ServiceNames::PlayerName("  Ola  ", "ola"), "Ola");
    // Not an empty field, yet nothing stands before its first comma, so it counts as no name.
    EXPECT_EQ(ServiceNames::PlayerName(",,,", "ola"), "ola");
    EXPECT_EQ(ServiceNames::PlayerName("", "ola"), "ola");
}

TEST(OfferNames, the_computer_is_named_by_its_level_on_this_machine)
{
    // The host part comes from whatever machine runs the test, so the checks below compare the
    // beginning, the length and the plainness, not the whole text.
    const std::string offer = ServiceNames::ForComputer("hard");
    // rfind with position 0 looks at the very beginning alone: it gives 0 when the offer starts
    // with the text and npos otherwise.
    EXPECT_EQ(offer.rfind("Komputer (hard)", 0), 0u) << offer;
    EXPECT_LE(offer.size(), ServiceNames::kMaxNameBytes);
    // Plain text passes through Utf8 unchanged, so equality shows that the offer holds nothing
    // Utf8 would replace or cut.
    EXPECT_EQ(PlainText::Utf8(offer, ServiceNames::kMaxNameBytes), offer);
}

struct HostCase {
    const char* name;
    std::vector<GameList::Sighting> sightings;
    // Nothing here means that no sighting will do and the game has no address to connect to.
    std::optional<std::string> expected;
};

class HostToConnect : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostToConnect, ipv4_comes_first_then_routable_ipv6_then_link_local_with_its_interface)
{
    const std::optional<GameList::Sighting> where = GameList::Where(GetParam().sightings);
    // The address is read only when there is a sighting; otherwise nothing is compared with
    // nothing, which is how the refused rows pass.
    EXPECT_EQ(where ? std::optional(where->address) : std::nullopt, GetParam().expected);
}

// In the rows with a usable choice the preferred address stands second, so taking simply the first
// sighting would fail. The interface is joined to a link-local address alone: "fe80::1" on "wlan0"
// gives "fe80::1%wlan0", while "fd00::5" on "eth0" stays bare.
INSTANTIATE_TEST_SUITE_P(
    Sightings, HostToConnect,
    ::testing::Values(
        HostCase{"ipv4_alone", {{"192.168.1.20", "eth0"}}, "192.168.1.20"},
        HostCase{
            "ipv4_before_global_ipv6", {{"2001:db8::5", "eth0"}, {"192.168.1.20", "eth0"}}, "192.168.1.20"},
        HostCase{
            "global_ipv6_before_link_local", {{"fe80::1", "eth0"}, {"2001:db8::5", "eth0"}}, "2001:db8::5"},
        HostCase{"unique_local_ipv6_is_routable", {{"fe80::1", "eth0"}, {"fd00::5", "eth0"}}, "fd00::5"},
        HostCase{"link_local_with_its_interface", {{"fe80::1", "wlan0"}}, "fe80::1%wlan0"},
        HostCase{"link_local_without_interface_will_not_do", {{"fe80::1", ""}}, std::nullopt},
        HostCase{
            "loopback_gives_way_to_a_machine", {{"127.0.0.1", "lo"}, {"fe80::1", "eth0"}}, "fe80::1%eth0"},
        HostCase{"nowhere_but_loopback_and_unspecified", {{"127.0.0.1", "lo"}, {"::", "eth0"}}, std::nullopt},
        HostCase{"not_an_address", {{"laptop.local", "eth0"}}, std::nullopt},
        HostCase{"nothing_seen", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An address that leads to no other machine, or to whatever listens on this one, is never offered.
TEST(AddressesOffered, only_an_address_of_another_machine_is_offered)
{
    struct Row {
        const char* address;
        bool bOffered;
    };
    const std::vector<Row> rows = {
        {"192.168.1.20", true},
        {"10.0.0.1", true},
        {"223.255.255.254", true},
        {"2001:db8::5", true},
        {"fe80::1", true},
        {"fd00::5", true},
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"127.0.0.1", false},
        {"127.8.9.10", false},
        {"224.0.0.251", false},
        {"239.255.255.250", false},
        {"255.255.255.255", false},
        {"240.0.0.1", false},
        {"::", false},
        {"::1", false},
        {"ff02::fb", false},
        {"ff05::2", false},
        {"::ffff:192.168.1.20", false},
        {"::192.168.1.20", false},
        {"laptop.local", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GameList::ReachesAMachine(row.address), row.bOffered) << row.address;
}

// Like PlainCase but without a bound: the rows are folded to kMaxNameBytes.
struct FoldCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

class FoldedName : public ::testing::TestWithParam<FoldCase> {};

// Whatever shows nothing is left out, so that a name that reads "Ola na laptopie" is that text.
TEST_P(FoldedName, names_that_read_alike_are_the_same_text)
{
    const std::string folded = PlainText::Folded(GetParam().bytes, ServiceNames::kMaxNameBytes);
    EXPECT_EQ(folded, GetParam().expected);
    // A name may be folded again after it has been folded, so a second pass must change nothing.
    EXPECT_EQ(PlainText::Folded(folded, ServiceNames::kMaxNameBytes), folded) << "folding again changes it";
    // Folding includes what Utf8 does: a folded name needs no further cleaning before it is shown.
    EXPECT_EQ(PlainText::Utf8(folded, ServiceNames::kMaxNameBytes), folded) << "the folded name is not plain";
}

const std::string kOla = "Ola na laptopie";

// Three outcomes are kept apart. Characters that show nothing vanish; other kinds of space become
// an ordinary one, a run of them a single one, and those at the ends go; controls and line
// separators still leave a question mark. So a space, a thin space, a figure space and a space
// between "Ola" and "na" fold to one space. A Cyrillic letter that merely looks Latin is not
// changed.
INSTANTIATE_TEST_SUITE_P(
    Bytes, FoldedName,
    ::testing::Values(
        FoldCase{"plain_stays", kOla, kOla}, FoldCase{"polish_letters_stay", "Zo\xc5\x9bka", "Zo\xc5\x9bka"},
        FoldCase{"soft_hyphen", "Ola na lap\xc2\xadtopie", kOla},
        FoldCase{"trailing_space", kOla + " ", kOla},
        FoldCase{"leading_and_trailing_spaces", "  " + kOla + "   ", kOla},
        FoldCase{"hangul_filler", kOla + "\xe3\x85\xa4", kOla},
        FoldCase{"hangul_choseong_and_jungseong_fillers", "Ola\xe1\x85\x9f na\xe1\x85\xa0 laptopie", kOla},
        FoldCase{"halfwidth_hangul_filler", "Ola na \xef\xbe\xa0laptopie", kOla},
        FoldCase{"mongolian_vowel_separator", "Ola na\xe1\xa0\x8e laptopie", kOla},
        FoldCase{"tag_characters", kOla + "\xf3\xa0\x80\x81\xf3\xa0\x81\xa1\xf3\xa0\x81\xbf", kOla},
        FoldCase{"variation_selectors", "O\xef\xb8\x8fla na lapto\xf3\xa0\x84\x80pie", kOla},
        FoldCase{"combining_grapheme_joiner", "Ola\xcd\x8f na laptopie", kOla},
        FoldCase{"zero_width_space_and_joiners", "O\xe2\x80\x8bla na\xe2\x80\x8d lap\xe2\x80\x8ctopie", kOla},
        FoldCase{"word_joiner_and_byte_order_mark", "\xef\xbb\xbfOla na\xe2\x81\xa0 laptopie", kOla},
        FoldCase{"marks_of_direction", "\xe2\x80\x8eOla na laptopie\xe2\x80\xae\xe2\x81\xa6", kOla},
        FoldCase{"no_break_and_ideographic_spaces", "Ola\xc2\xa0na\xe3\x80\x80laptopie", kOla},
        FoldCase{"thin_and_figure_spaces_in_a_run", "Ola \xe2\x80\x89\xe2\x80\x87 na laptopie", kOla},
        FoldCase{"blank_braille_pattern", kOla + "\xe2\xa0\x80\xe2\xa0\x80", kOla},
        FoldCase{"controls_still_show", "Ola\tna\x1b[31m", "Ola?na?[31m"},
        FoldCase{"line_separator_still_shows",
                 "a\xe2\x80\xa8"
                 "b",
                 "a?b"},
        FoldCase{"a_look_alike_letter_stays_itself",
                 "\xd0\x9e"
                 "la na laptopie",
                 "\xd0\x9e"
                 "la na laptopie"},
        FoldCase{"nothing_but_what_shows_nothing", "\xc2\xad \xe3\x85\xa4\xc2\xa0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FoldedName, is_bounded_never_inside_a_letter_and_never_ends_in_a_space)
{
    // 77 bytes that fold to 71: the three soft hyphens take six bytes and vanish, leaving 40 x, a
    // space and 30 y. The bounds below count the folded bytes, not these.
    const std::string padded = std::string(40, 'x') + "\xc2\xad\xc2\xad\xc2\xad " + std::string(30, 'y');
    // The space would fit as byte 41, but the name would then end in it, so it goes too.
    EXPECT_EQ(PlainText::Folded(padded, 41), std::string(40, 'x'));
    // With one byte more a letter follows the space, and the space stays.
    EXPECT_EQ(PlainText::Folded(padded, 42), std::string(40, 'x') + " y");
    EXPECT_EQ(PlainText::Folded(std::string(62, 'x') + "\xc5\xbc", 63), std::string(62, 'x'));
    // At 63 the result is 40 x, the space and 22 of the 30 y, so it fills the bound exactly.
    const std::string shown = PlainText::Folded(padded, ServiceNames::kMaxNameBytes);
    EXPECT_EQ(shown.size(), ServiceNames::kMaxNameBytes);
    // With no bound in effect the folded name must begin with the cut one: cutting drops the end
    // and alters nothing before it.
    EXPECT_EQ(PlainText::Folded(padded, SIZE_MAX).rfind(shown, 0), 0u);
}

// A game as the list should hold it. The default port matches that of Seen below, so a test names
// a port only where it matters.
HomeNetwork::Game At(std::string name, std::string host, std::uint16_t nPort = 4000)
{
    return {std::move(name), std::move(host), nPort};
}

// A game as the network shows it, with a single sighting on eth0; its name is passed on unfolded,
// so that Chosen has the folding to do.
GameList::Seen Seen(std::string name, std::string address, std::uint16_t nPort = 4000)
{
    return {std::move(name), {{std::move(address), "eth0", nPort}}};
}

// The five twins: the real one, a Cyrillic O, a soft hyphen, a trailing space, a filler.
TEST(ChosenGames, twins_are_told_apart_by_where_they_are_and_read_alike_only_where_they_lead_alike)
{
    const std::string cyrillic = "\xd0\x9e"
                                 "la na laptopie";
    // Five sightings make four games. The soft hyphen and the trailing space fold to the same name
    // at the same address and port, so they are one; the filler's game folds to that name too but
    // has port 4001 and stays apart.
    const std::vector<HomeNetwork::Game> games = GameList::Chosen({
        Seen(kOla, "192.168.1.20"),
        Seen(cyrillic, "192.168.1.66"),
        Seen("Ola na lap\xc2\xadtopie", "192.168.1.66"),
        Seen(kOla + " ", "192.168.1.66"),
        Seen(kOla + "\xe3\x85\xa4", "192.168.1.66", 4001),
    });
    // Ordered by name, then host, then port. The Cyrillic name comes last because its first byte,
    // d0, is greater than that of "O", 4f.
    EXPECT_EQ(games,
              (std::vector<HomeNetwork::Game>{At(kOla, "192.168.1.20"), At(kOla, "192.168.1.66"),
                                              At(kOla, "192.168.1.66", 4001), At(cyrillic, "192.168.1.66")}));
    EXPECT_EQ(GameList::Rows(games),
              (std::vector<std::string>{kOla + " (192.168.1.20)", kOla + " (192.168.1.66 port 4000)",
                                        kOla + " (192.168.1.66 port 4001)", cyrillic + " (192.168.1.66)"}));
}

TEST(ChosenGames, a_machine_fills_a_few_rows_and_every_other_machine_is_listed_within_the_bound)
{
    std::vector<GameList::Seen> seen;
    // Counting from 100 keeps the numbers at three digits, so that their order as text, A100 to
    // A159, is their order as numbers.
    for (int i = 0; i < 60; ++i)
        seen.push_back(Seen("A" + std::to_string(100 + i), "192.168.1.66"));
    // Sixty machines with one game each and the same name, which the limit per machine does not
    // touch.
    for (int nMachine = 0; nMachine < 60; ++nMachine)
        seen.push_back(Seen("Gra", "10.0.0." + std::to_string(1 + nMachine)));
    seen.push_back(Seen("Zosia na stacji", "192.168.1.20"));
    // This one and the next lead to no other machine and must not take up a row.
    seen.push_back(Seen("Pulapka", "127.0.0.1"));
    seen.push_back(Seen("Nigdzie", "0.0.0.0"));
    const std::vector<HomeNetwork::Game> games = GameList::Chosen(seen);

    // An ASSERT, since front() below needs a game to look at. For the list to fill without the
    // friend's game, kMaxGames may be at most kMaxPerMachine plus the 60 other machines; raising
    // it further means adding machines above.
    ASSERT_EQ(games.size(), GameList::kMaxGames);
    EXPECT_TRUE(std::is_sorted(games.begin(), games.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.host) < std::tie(b.name, b.host);
    }));
    EXPECT_EQ(
        std::count_if(games.begin(), games.end(), [](const auto& g) { return g.host == "192.168.1.66"; }),
        std::ptrdiff_t(GameList::kMaxPerMachine));
    // Of the flooding machine's games the first by name is among those kept.
    EXPECT_EQ(games.front(), At("A100", "192.168.1.66"));
    // The list is full of other machines' games before a friend's that sorts last would show:
    // the bound, not the flood, leaves it out.
    EXPECT_EQ(std::count(games.begin(), games.end(), At("Zosia na stacji", "192.168.1.20")), 0);
    // Keeps just the sixty games of the flooding machine, so that the friend's is the only other
    // one and the total bound no longer decides.
    seen.resize(60);
    seen.push_back(Seen("Zosia na stacji", "192.168.1.20"));
    EXPECT_EQ(GameList::Chosen(seen).back(), At("Zosia na stacji", "192.168.1.20"));
    // The flood shrinks to its share and the friend's game adds one.
    EXPECT_EQ(GameList::Chosen(seen).size(), GameList::kMaxPerMachine + 1);
}

TEST(HostTexts, a_link_local_address_carries_its_interface_by_name_or_number)
{
    // Looked up and not taken to be 1, since the number is the system's to give.
    const unsigned loopback = ::if_nametoindex("lo");
    // 0 means that there is no such interface, and it is also the scope expected for "::1", so the
    // rows would prove nothing with it.
    ASSERT_NE(loopback, 0u);
    struct Row {
        std::string host;
        std::optional<unsigned> scope;  // nothing: the text names no address
    };
    // Name, number and brackets lead to the same scope. "::1" is an address without an interface
    // and gives scope 0, which differs from nothing. An unknown interface, an empty one after the
    // percent sign, and an interface on an IPv4 address make the whole text no address.
    const std::vector<Row> rows = {
        {"fe80::1%lo", loopback},
        {"[fe80::1%lo]", loopback},
        {"fe80::1%" + std::to_string(loopback), loopback},
        {"::1", 0u},
        {"fe80::1%no-such-interface", std::nullopt},
        {"fe80::1%", std::nullopt},
        {"192.168.1.20%lo", std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<SocketAddress> address = NumericAddress(row.host, 4000);
        // Stops the test on a mismatch, so that past the check below both the address and the
        // expected scope are there to be read.
        ASSERT_EQ(address.has_value(), row.scope.has_value()) << row.host;
        if (!address)
            continue;
        // Must come before the cast: the bytes may be read as sockaddr_in6 only when the family is
        // AF_INET6.
        ASSERT_EQ(address->Family(), AF_INET6) << row.host;
        EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(address->Get())->sin6_scope_id, *row.scope)
            << row.host;
    }
}

}  // namespace
