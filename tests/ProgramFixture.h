// What the whole-program tests share: a headless X server of their own, the built program
// started on it, and the X tools (xdotool, import, xwininfo) run against it. Every wait is
// bounded by the caller's own limit; nothing here asserts, so each test keeps its own checks.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <initializer_list>

namespace program {

// Asks politely first, so the process can flush what it prints, and kills it if it lingers.
inline void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The first of the tools that is not on the path, or an empty string when all are there.
inline QString MissingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    return {};
}

// Xvfb on a free display, without a window manager.
class XServer {
public:
    // -displayfd makes the server write its number once it takes clients; a display in use
    // makes it give up at once, and the next number is tried.
    bool Start(const QString& screen, int nStartMs, int nReadyMs)
    {
        // Each test process starts its search at a number of its own, away from a display that
        // another process may be taking or giving up at the same moment.
        const int nFirst = 100 + int(QCoreApplication::applicationPid() % 400);
        for (int n = nFirst; n < nFirst + 10; ++n) {
            m_process.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", screen, "-nolisten", "tcp",
                                     "-displayfd", "1"});
            if (!m_process.waitForStarted(nStartMs))
                return false;
            QByteArray ready;
            while (!ready.contains('\n') && m_process.waitForReadyRead(nReadyMs))
                ready += m_process.readAllStandardOutput();
            if (ready.trimmed() == QByteArray::number(n)) {
                m_strDisplay = QString(":%1").arg(n);
                return true;
            }
            program::Stop(m_process);  // the display was taken
        }
        return false;
    }

    void Stop() { program::Stop(m_process); }

    const QString& Display() const { return m_strDisplay; }

    // For a client of this server; the test's own offscreen platform must not reach it.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_strDisplay);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

private:
    QProcess m_process;
    QString m_strDisplay;
};

// A point in the window, from a control's place and size in dialog units (1.5 x 1.625 pixels).
struct Spot {
    int x;
    int y;
};
constexpr Spot CentreOf(int x, int y, int cx, int cy)
{
    return Spot{int((x + cx / 2.0) * 1.5), int((y + cy / 2.0) * 1.625)};
}
// The controls that put the window in the server role. The radio's own circle, at its left
// end, is what takes the click.
inline constexpr Spot kServerRadio{int(15 * 1.5) + 7, int((31 + 5) * 1.625)};
inline constexpr Spot kPortField = CentreOf(141, 30, 57, 13);
inline constexpr Spot kConnectButton = CentreOf(104, 50, 50, 14);

// Starts the built program on the server; whether it started within the time.
inline bool StartProgram(QProcess& process, const XServer& x, QProcess::ProcessChannelMode mode,
                         int nTimeoutMs)
{
    process.setProcessEnvironment(x.Environment());
    process.setProcessChannelMode(mode);
    process.start(QUIRNEL_BINARY, {});
    return process.waitForStarted(nTimeoutMs);
}

struct ToolRun {
    bool bFinished = false;   // within the time allowed; an overrunning tool is stopped
    bool bSucceeded = false;  // finished, ended normally and with status 0
    QByteArray output;        // what it printed on its standard output
};

// Runs a tool against the server and waits for it at most the given time.
inline ToolRun RunTool(const XServer& x, const QString& tool, const QStringList& args, int nTimeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(x.Environment());
    process.start(tool, args);
    ToolRun run;
    run.bFinished = process.waitForFinished(nTimeoutMs);
    if (!run.bFinished)
        Stop(process);
    run.bSucceeded = run.bFinished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = process.readAllStandardOutput();
    return run;
}

}  // namespace program
