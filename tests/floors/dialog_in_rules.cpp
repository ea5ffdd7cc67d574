// Compiled as the rules are: the window's folder lies above them, so this must not be found.
#include "dialog/CellBoxes.h"
