// What the games of the home network read and write as text: the host text of a link-local
// address with its interface.
#include <net/if.h>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "posix/Sockets.h"

namespace {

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
