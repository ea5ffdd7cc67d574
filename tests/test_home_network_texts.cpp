// What the games of the home network read and write as text: every name from
// the network made plain and bounded before it is shown, the names a window and
// the computer offer themselves under, the address of a game to connect to, and
// the host text of a link-local address with its interface.
#include <net/if.h>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "dnssd/ServiceDiscovery.h"
#include "dnssd/ServiceNames.h"
#include "posix/PlainText.h"
#include "posix/Sockets.h"

namespace {

struct PlainCase {
    const char* name;
    std::string bytes;
    std::size_t nMax;
    std::string expected;
};

class PlainName : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainName, names_from_the_network_keep_their_letters_and_lose_whatever_acts)
{
    const std::string plain = PlainText::Utf8(GetParam().bytes, GetParam().nMax);
    EXPECT_EQ(plain, GetParam().expected);
    EXPECT_LE(plain.size(), GetParam().nMax);
}

// As long as a label may be, one byte short of it, and each with more behind.
const std::string k63 = std::string(63, 'x');
const std::string k63AndMore = std::string(k63).append("yz");
const std::string k62 = std::string(62, 'x');
const std::string k62AndALetter = std::string(k62).append("\xc5\xbc");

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
    struct Row {
        std::string who;
        std::string host;
        std::string expected;
    };
    // A name as long as a label may be, its player's part cut, and one whose
    // machine is too long.
    const std::string longPlayer = std::string(80, 'O');
    const std::string longPlayerOffer = std::string(63 - 12, 'O').append(" na laptopie");
    const std::string longHost = std::string(70, 'h');
    const std::string longHostOffer = std::string("Ola na ").append(56, 'h');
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
        EXPECT_LE(offer.size(), ServiceNames::kMaxNameBytes);
    }
}

TEST(OfferNames, the_player_is_the_full_name_before_its_first_comma_else_the_login)
{
    EXPECT_EQ(ServiceNames::PlayerName("Ola Nowak,pokoj 5,,", "ola"), "Ola Nowak");
    EXPECT_EQ(ServiceNames::PlayerName("  Ola  ", "ola"), "Ola");
    EXPECT_EQ(ServiceNames::PlayerName(",,,", "ola"), "ola");
    EXPECT_EQ(ServiceNames::PlayerName("", "ola"), "ola");
}

TEST(OfferNames, the_computer_is_named_by_its_level_on_this_machine)
{
    const std::string offer = ServiceNames::ForComputer("hard");
    EXPECT_EQ(offer.rfind("Komputer (hard)", 0), 0u) << offer;
    EXPECT_LE(offer.size(), ServiceNames::kMaxNameBytes);
    EXPECT_EQ(PlainText::Utf8(offer, ServiceNames::kMaxNameBytes), offer);
}

struct HostCase {
    const char* name;
    std::vector<ServiceDiscovery::Resolved> sightings;
    std::optional<std::string> expected;
};

class HostToConnect : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostToConnect, ipv4_comes_first_then_routable_ipv6_then_link_local_with_its_interface)
{
    EXPECT_EQ(ServiceDiscovery::HostToConnect(GetParam().sightings), GetParam().expected);
}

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
        HostCase{"not_an_address", {{"laptop.local", "eth0"}}, std::nullopt},
        HostCase{"nothing_seen", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostTexts, a_link_local_address_carries_its_interface_by_name_or_number)
{
    const unsigned loopback = ::if_nametoindex("lo");
    ASSERT_NE(loopback, 0u);
    struct Row {
        std::string host;
        std::optional<unsigned> scope;  // nothing: the text names no address
    };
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
        ASSERT_EQ(address.has_value(), row.scope.has_value()) << row.host;
        if (!address)
            continue;
        ASSERT_EQ(address->Family(), AF_INET6) << row.host;
        EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(address->Get())->sin6_scope_id, *row.scope)
            << row.host;
    }
}

}  // namespace
