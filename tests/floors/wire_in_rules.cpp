// Compiled as the rules are: they include only themselves, not even the wire beside them.
#include "net/WireFramer.h"
