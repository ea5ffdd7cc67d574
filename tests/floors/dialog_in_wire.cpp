// Compiled as the wire is: it sees the rules alone, so the window's folder must not be found.
#include "dialog/CellBoxes.h"
