#include "CHelpViewer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// xdg-mime reads the desktop's lists of handlers; a desktop that takes longer has none to offer.
constexpr int kQueryMs = 2000;

std::string Find(const char* pszProgram)
{
    return QStandardPaths::findExecutable(QString::fromUtf8(pszProgram)).toStdString();
}

// Each argument goes to the program as it is: no shell ever reads a line made of them.
bool StartDetached(const CHelpViewer::Command& command)
{
    QStringList args;
    for (std::size_t i = 1; i < command.size(); ++i)
        args << QString::fromStdString(command[i]);
    return QProcess::startDetached(QString::fromStdString(command[0]), args);
}

}  // namespace

std::function<bool(const CHelpViewer::Command& command)> CHelpViewer::s_start;

CHelpViewer::~CHelpViewer()
{
    if (m_pQuery) {
        QObject::disconnect(m_pQuery, nullptr, nullptr, nullptr);
        delete m_pQuery;
    }
}

// yelp shows man: addresses itself; other desktops name their own viewer for them (xdg-mime finds
// out which, reading lists of the desktop's own), and xdg-open starts it.
void CHelpViewer::Open(const char* pszPage, DoneHandler onDone)
{
    if (m_pQuery)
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
    const auto answered = [this, query, xdgOpen, page, onDone](bool bHandled) {
        m_pQuery = nullptr;
        QObject::disconnect(query, nullptr, nullptr, nullptr);
        query->deleteLater();
        if (QCoreApplication::closingDown())
            return;
        if (bHandled)
            Start({xdgOpen, "man:" + page}, onDone);
        else
            OpenInTerminal(page, onDone);
    };
    QObject::connect(query, &QProcess::finished,
                     [query, answered](int nExitCode, QProcess::ExitStatus status) {
                         answered(status == QProcess::NormalExit && nExitCode == 0 &&
                                  !query->readAllStandardOutput().trimmed().isEmpty());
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
    const bool bStarted = s_start ? s_start(command) : StartDetached(command);
    onDone(bStarted ? command : Command());
}
