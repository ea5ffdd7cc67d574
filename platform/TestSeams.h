// TestSeams: the few hooks through which tests make a rare failure happen on demand or replace
// what the system would answer. The game never includes this header.
#pragma once

#ifndef QUIRNEL_TEST_SEAMS
#error "TestSeams.h is for the tests alone"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AfxTypes.h"

class CAsyncSocket;
class Gateway;
class HomeNetwork;

class TestSeams {
public:
    // The next Receive of this endpoint fails once, returning -1 with nErrno as its error.
    static void FailNextReceive(const CAsyncSocket& endpoint, int nErrno);

    // Host names are then looked up by this command instead of the system's: it is run with the
    // name as its last argument and prints the addresses, one a line, each followed by "STREAM"
    // (as getent ahosts does). Empty restores the system's.
    static void SetHostLookupCommand(std::vector<std::string> command);
    // The lookup processes that are running.
    static int LookupsRunning();

    // Replaces the check AfxSocketInit makes; nullptr restores it.
    static void SetSocketProbe(BOOL (*pfnProbe)());

    // Whether a window asks the router for a mapping when the player has not chosen.
    static void SetPortMappingByDefault(BOOL bOn);
    // What a missing whole-number setting reads as, as if the player had chosen it; nValue
    // std::nullopt forgets it.
    static void SetSettingByDefault(const char* pszSection, const char* pszEntry, std::optional<int> nValue);
    // Windows then ask this gateway instead of the home router; nullptr restores the router.
    static void SetGatewayMaker(std::function<std::unique_ptr<Gateway>()> make);
    // Windows then talk to this home network instead of the system's avahi-daemon; nullptr
    // restores the daemon.
    static void SetHomeNetworkMaker(std::function<std::unique_ptr<HomeNetwork>()> make);

    // Help viewers are then handed to this instead of starting: it gets the program's full path
    // and its arguments, and answers whether it started. nullptr restores starting them.
    static void SetHelpStarter(std::function<bool(const std::vector<std::string>& command)> start);
};
