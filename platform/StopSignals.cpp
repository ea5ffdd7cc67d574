#include "StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_stopPipe[2] = {-1, -1};

// Only what is safe in a signal handler: the next signal of these ends the program the default
// way, and the loop hears of this one through the pipe.
void OnStopSignal(int nSignal)
{
    const int savedErrno = errno;
    std::signal(nSignal, SIG_DFL);
    const char byte = char(nSignal);
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void StopSignals::Install()
{
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        notifier->setEnabled(false);
        // Every event loop returns, the window's modal one and any box's; loops started later
        // return at once. The window is then destroyed as after its Close button.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int nSignal : kSignals)
        ::sigaction(nSignal, &action, nullptr);
}
