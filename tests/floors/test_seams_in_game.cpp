// Compiled as game code: the tests' hooks into the layer are theirs alone, so this must not build.
#include "platform/TestSeams.h"
