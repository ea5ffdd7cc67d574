// The names under which the whole-program server test reaches the shared helpers. New tests
// include Fixtures.h and use namespace testkit directly.
#pragma once

#include "Fixtures.h"

namespace net {
using namespace testkit;
using RawSocket = RawPeer;
}  // namespace net
