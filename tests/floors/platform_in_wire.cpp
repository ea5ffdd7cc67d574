// Compiled as the wire is: it sees the rules alone, so the layer's folder must not be found.
#include "platform/CString.h"
