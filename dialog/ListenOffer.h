// ListenOffer: what a listening window offers a friend elsewhere, and what it tells about it in
// the chat list: the router asked to forward the port (when the player lets it), its answers, and
// this machine's own addresses, each listen once, in the order to try them. It holds the player's
// setting, whether the router holds a mapping now and whether this listen has told its addresses;
// the window asks the router and adds the lines. The machine's addresses come from a function
// given at construction, so that the texts can be tried without a network.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "router/LocalAddresses.h"
#include "router/PortMapper.h"

class ListenOffer {
public:
    using News = PortMapper::News;
    using Addresses = std::function<std::vector<LocalAddresses::Address>()>;

    // What the window does next: add these lines to the chat list, then ask the router this.
    struct Steps {
        enum class Router { Leave, Map, Unmap };
        std::vector<std::string> lines;
        Router router = Router::Leave;
        bool operator==(const Steps&) const = default;
    };

    explicit ListenOffer(Addresses addresses = &LocalAddresses::ToGiveAFriend);

    // Whether listening asks the router to forward the port: the player's setting, or off for a
    // run that leaves the router alone.
    bool OpensPort() const { return m_bOpensPort; }
    void SetOpensPort(bool bOpens) { m_bOpensPort = bOpens; }
    bool PortMapped() const { return m_bPortMapped; }

    // A listen on the port has begun.
    Steps Begin(unsigned nPort);
    // The router answered while the window listens on the port.
    Steps OnRouterNews(const News& news, unsigned nPort);
    // The player turned the setting over; bListening while the window listens on the port.
    Steps Toggle(bool bListening, unsigned nPort);
    // The router is to forget the mapping; the player hears of it when bTell.
    Steps Stop(bool bTell, unsigned nPort);
    // The listen is over: the next shows its addresses afresh.
    Steps Forget();

private:
    std::vector<std::string> OwnAddressLines(unsigned nPort);
    bool HasOwnInternetAddress() const;

    Addresses m_addresses;
    bool m_bOpensPort = true;
    bool m_bPortMapped = false;
    bool m_bAddressesShown = false;
};
