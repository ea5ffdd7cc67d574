// Compiled as the rules are: the layer over Qt lies above them, so this must not be found.
#include "platform/CString.h"
