// Compiled as game code: Qt is the layer's business alone, so this include must not be found.
#include <QWidget>
