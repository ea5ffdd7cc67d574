// The names under which the whole-program game test reaches the shared helpers. New tests
// include Fixtures.h and use namespace testkit directly.
#pragma once

#include "Fixtures.h"

namespace game {
using namespace testkit;
}  // namespace game
