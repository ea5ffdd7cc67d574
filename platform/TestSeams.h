// TestSeams: the few hooks through which tests make a rare failure happen on demand or replace
// what the system would answer. The game never includes this header.
#pragma once

#ifndef QUIRNEL_TEST_SEAMS
#error "TestSeams.h is for the tests alone"
#endif

#include <functional>
#include <string>
#include <vector>

#include "AfxTypes.h"

class CAsyncSocket;

class TestSeams {
public:
    // The next Receive of this endpoint fails once, returning -1 with nErrno as its error.
    static void FailNextReceive(const CAsyncSocket& endpoint, int nErrno);

    // Host names are then looked up by fn, on a lookup thread, instead of by the system's
    // resolver: fn answers numeric addresses (IPv4 or IPv6), in order. Empty restores it.
    using HostLookup = std::function<std::vector<std::string>(const std::string&)>;
    static void SetHostLookup(HostLookup fn);
    // Host name lookups whose answer has not yet been handed back to the UI thread (or dropped).
    static int LookupsInFlight();

    // Replaces the check AfxSocketInit makes; nullptr restores it.
    static void SetSocketProbe(BOOL (*pfnProbe)());
};
