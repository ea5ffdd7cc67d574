// Compiled as the kept files are: what the programs keep between runs needs no Qt, and sees none.
#include <QWidget>
