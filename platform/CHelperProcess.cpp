// Offers a helper program tied to the application's life. Maps onto QProcess, with
// PR_SET_PDEATHSIG set in the child between fork and exec. Leaves out its standard input.
#include "CHelperProcess.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Leaving the program waits this long for the helper to end as asked, then kills it and waits
// this much more: a helper that will not end never holds the exit for longer.
constexpr int kStopGraceMs = 500;
constexpr int kKillWaitMs = 200;
// What the helper says before it is ready is kept to tell why it failed, its last lines alone.
constexpr qsizetype kMaxSaidBytes = 16 * 1024;

}  // namespace

class CHelperProcess::Watcher {
public:
    Watcher(const QString& program, const QStringList& args, QByteArray ready, int nReadyMs,
            ReadyHandler onReady, FailureHandler onFailure)
        : m_ready(std::move(ready)), m_onReady(std::move(onReady)), m_onFailure(std::move(onFailure))
    {
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setReadChannel(QProcess::StandardError);
        // Even if the application is killed, the helper does not outlive it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { OnError(); });
        QObject::connect(&m_process, &QProcess::finished, [this] { Fail(Failure::Ended); });
        QObject::connect(&m_process, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                Fail(Failure::NotFound);
        });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Fail(Failure::Silent); });
        m_timer.start(nReadyMs);
        m_process.start(program, args);
    }

    ~Watcher() { Stop(); }

    // True once the helper has ended.
    bool Stop()
    {
        m_timer.stop();
        m_bReported = true;  // an end asked for is no failure
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (!m_process.waitForFinished(kStopGraceMs)) {
            m_process.kill();
            m_process.waitForFinished(kKillWaitMs);
        }
        return m_process.state() == QProcess::NotRunning;
    }

    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }

private:
    // Until the helper is ready its words are kept to tell why it failed; afterwards they are
    // passed on, so that a long run never fills the pipe.
    void OnError()
    {
        const QByteArray bytes = m_process.readAllStandardError();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
        if (m_bReady)
            return;
        Keep(bytes);
        if (m_said.contains(m_ready)) {
            m_bReady = true;
            m_timer.stop();
            if (m_onReady)
                m_onReady();
        }
    }

    void Fail(Failure failure)
    {
        if (m_bReported || m_bReady)
            return;
        m_bReported = true;
        m_timer.stop();
        Keep(m_process.readAllStandardError());
        if (m_onFailure)
            m_onFailure(failure, CString(m_said.toStdString()));
    }

    void Keep(const QByteArray& bytes)
    {
        m_said += bytes;
        if (m_said.size() > kMaxSaidBytes)
            m_said.remove(0, m_said.size() - kMaxSaidBytes);
    }

    QProcess m_process;
    QTimer m_timer;
    QByteArray m_ready;
    QByteArray m_said;
    ReadyHandler m_onReady;
    FailureHandler m_onFailure;
    bool m_bReady = false;
    bool m_bReported = false;
};

CHelperProcess::CHelperProcess() = default;

CHelperProcess::~CHelperProcess()
{
    Stop();
}

CString CHelperProcess::FindProgram(const char* pszProgram)
{
    const QString name = QString::fromUtf8(pszProgram);
    const QFileInfo beside(QCoreApplication::applicationDirPath() + "/" + name);
    if (beside.isFile() && beside.isExecutable())
        return CString(beside.absoluteFilePath().toStdString());
    return CString(QStandardPaths::findExecutable(name).toStdString());
}

void CHelperProcess::Start(const char* pszProgram, const std::vector<CString>& args, const char* pszReady,
                           int nReadyMs, ReadyHandler onReady, FailureHandler onFailure)
{
    Stop();
    m_pWatcher.reset();
    const CString path = FindProgram(pszProgram);
    if (path.IsEmpty()) {
        // Told from the event loop, as every other outcome is.
        QTimer::singleShot(0, [onFailure = std::move(onFailure)] {
            if (onFailure)
                onFailure(Failure::NotFound, CString());
        });
        return;
    }
    QStringList list;
    for (const CString& arg : args)
        list << QString::fromStdString(arg.str());
    m_pWatcher = std::make_unique<Watcher>(QString::fromStdString(path.str()), list, QByteArray(pszReady),
                                           nReadyMs, std::move(onReady), std::move(onFailure));
}

BOOL CHelperProcess::IsRunning() const
{
    return m_pWatcher && m_pWatcher->IsRunning();
}

// A helper that even a kill does not end at once (stuck in a disk's wait) is left to the system:
// its QProcess would otherwise wait for it for half a minute when it goes.
void CHelperProcess::Stop()
{
    if (m_pWatcher && !m_pWatcher->Stop())
        static_cast<void>(m_pWatcher.release());
}
