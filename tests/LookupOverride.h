// Replaces the host name lookup of every endpoint for the life of one test.
#pragma once

#include <utility>

#include "platform/CAsyncSocket.h"

namespace testkit {

class LookupOverride {
public:
    explicit LookupOverride(CAsyncSocket::HostLookup lookup)
    {
        CAsyncSocket::SetHostLookupForTest(std::move(lookup));
    }
    ~LookupOverride() { CAsyncSocket::SetHostLookupForTest({}); }
    LookupOverride(const LookupOverride&) = delete;
    LookupOverride& operator=(const LookupOverride&) = delete;
};

}  // namespace testkit
