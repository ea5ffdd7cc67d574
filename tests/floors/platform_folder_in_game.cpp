// Compiled as game code: the layer's headers are reached as "platform/...", never by bare name.
#include "CDialog.h"
