#include "CHelpViewer.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

namespace {

// xdg-mime reads the desktop's lists of handlers; a desktop that takes longer has none to offer.
constexpr int kQueryMs = 2000;
// Its answer names one desktop file; a program that says more is not answering.
constexpr qsizetype kMaxAnswerBytes = 4096;

std::string Find(const char* pszProgram)
{
    return QStandardPaths::findExecutable(QString::fromUtf8(pszProgram)).toStdString();
}

// Each argument goes to the program as it is: no shell ever reads a line made of them.
bool StartDetached(const CHelpViewer::Command& command, qint64* pPid)
{
    QStringList args;
    for (std::size_t i = 1; i < command.size(); ++i)
        args << QString::fromStdString(command[i]);
    return QProcess::startDetached(QString::fromStdString(command[0]), args, QString(), pPid);
}

}  // namespace

std::function<bool(const CHelpViewer::Command& command)> CHelpViewer::s_start;

CHelpViewer::~CHelpViewer()
{
    for (QObject* pChild : {m_pQuery, m_pViewer}) {
        if (pChild) {
            QObject::disconnect(pChild, nullptr, nullptr, nullptr);
            delete pChild;
        }
    }
}

// yelp shows man: addresses itself; other desktops name their own viewer for them (xdg-mime finds
// out which, reading lists of the desktop's own), and xdg-open starts it.
void CHelpViewer::Open(const char* pszPage, DoneHandler onDone)
{
    if (m_pQuery || m_pViewer)
        return;
    const std::string page = pszPage;
    if (const std::string yelp = Find("yelp"); !yelp.empty()) {
        Start({yelp, "man:" + page}, onDone);
        return;
    }
    const std::string xdgOpen = Find("xdg-open");
    const std::string xdgMime = Find("xdg-mime");
    if (xdgOpen.empty() || xdgMime.empty()) {
        OpenInTerminal(page, onDone);
        return;
    }
    // Owned by the application, so that a question still under way when it ends goes with it.
    auto* query = new QProcess(QCoreApplication::instance());
    m_pQuery = query;
    query->setProcessChannelMode(QProcess::SeparateChannels);
    query->setStandardInputFile(QProcess::nullDevice());
    query->setStandardErrorFile(QProcess::nullDevice());
    const auto answered = [this, query, xdgOpen, page, onDone](bool bHandled) {
        m_pQuery = nullptr;
        QObject::disconnect(query, nullptr, nullptr, nullptr);
        // One that was killed goes once it has ended: its end is not waited for.
        if (query->state() == QProcess::NotRunning)
            query->deleteLater();
        else
            QObject::connect(query, &QProcess::finished, query, &QObject::deleteLater);
        if (QCoreApplication::closingDown())
            return;
        if (bHandled)
            Start({xdgOpen, "man:" + page}, onDone);
        else
            OpenInTerminal(page, onDone);
    };
    // The answer is taken as it comes, and no more of it than an answer holds.
    auto answer = std::make_shared<QByteArray>();
    const auto take = [query, answer] {
        *answer += query->readAllStandardOutput();
        return answer->size() <= kMaxAnswerBytes;
    };
    QObject::connect(query, &QProcess::readyReadStandardOutput, [query, take, answered] {
        if (take())
            return;
        query->kill();
        answered(false);
    });
    QObject::connect(query, &QProcess::finished,
                     [answer, take, answered](int nExitCode, QProcess::ExitStatus status) {
                         answered(take() && status == QProcess::NormalExit && nExitCode == 0 &&
                                  !answer->trimmed().isEmpty());
                     });
    QObject::connect(query, &QProcess::errorOccurred, [answered](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answered(false);
    });
    QObject::connect(query, &QObject::destroyed, [this, query] {
        if (m_pQuery == query)
            m_pQuery = nullptr;
    });
    QTimer::singleShot(kQueryMs, query, [query] { query->kill(); });
    query->start(QString::fromStdString(xdgMime), {"query", "default", "x-scheme-handler/man"});
}

// Debian names the desktop's terminal x-terminal-emulator, and every terminal it names takes the
// command to run after -e.
void CHelpViewer::OpenInTerminal(const std::string& page, const DoneHandler& onDone)
{
    const std::string terminal = Find("x-terminal-emulator");
    if (terminal.empty() || Find("man").empty()) {
        onDone({});
        return;
    }
    Start({terminal, "-e", "man", page}, onDone);
}

void CHelpViewer::Start(const Command& command, const DoneHandler& onDone)
{
    qint64 nPid = 0;
    const bool bStarted = s_start ? s_start(command) : StartDetached(command, &nPid);
    if (bStarted && nPid > 0)
        WatchViewer(nPid);
    onDone(bStarted ? command : Command());
}

// The viewer runs detached, no child of this program, so it is watched through a descriptor of
// its process, which becomes readable when it ends. One that has ended already, or a kernel
// without such descriptors, leaves nothing to watch: the next request starts a viewer again.
// The notifier belongs to the application, so that a viewer still running when the program ends
// is simply left running.
void CHelpViewer::WatchViewer(long long nPid)
{
    // Called directly: the C library's header for it is not fit for C++ (it lacks C linkage).
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(nPid), 0));
    if (fd < 0)
        return;
    auto* watch = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    m_pViewer = watch;
    QObject::connect(watch, &QSocketNotifier::activated, [watch] { watch->deleteLater(); });
    QObject::connect(watch, &QObject::destroyed, [this, watch, fd] {
        if (m_pViewer == watch)
            m_pViewer = nullptr;
        ::close(fd);
    });
}
