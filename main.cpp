#include "app/Quirnel.h"

int main(int argc, char** argv)
{
    if (const std::optional<int> status = theApp.TakeCommandLine(argc, argv))
        return *status;  // --help, --version or a wrong option: no window
    return AfxWinMain(theApp, argc, argv);
}
