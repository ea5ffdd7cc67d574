// Replaces the host name lookup of every endpoint for the life of one test.
#pragma once

#include <utility>

#include "platform/TestSeams.h"

namespace testkit {

class LookupOverride {
public:
    explicit LookupOverride(TestSeams::HostLookup lookup) { TestSeams::SetHostLookup(std::move(lookup)); }
    ~LookupOverride() { TestSeams::SetHostLookup({}); }
    LookupOverride(const LookupOverride&) = delete;
    LookupOverride& operator=(const LookupOverride&) = delete;
};

}  // namespace testkit
