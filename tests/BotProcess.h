// The quirnel-bot program started from a test: quick (no delay before its shots, a fixed
// seed) and, when it listens, on a free loopback port that it names on its standard error.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace botprocess {

inline QStringList Quick(QStringList args)
{
    return args << "--delay"
                << "0"
                << "--seed"
                << "5";
}

// Starts it listening; the port it took, or 0 when it did not listen within the time.
inline int StartListening(QProcess& process, const QStringList& args, int nTimeoutMs)
{
    process.setReadChannel(QProcess::StandardError);
    process.start(QUIRNEL_BOT_BINARY, Quick(args) << "--loopback-only"
                                                  << "--port"
                                                  << "0");
    QByteArray said;
    const QRegularExpression listening("listening on port (\\d+)");
    while (process.waitForReadyRead(nTimeoutMs)) {
        said += process.readAllStandardError();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(said));
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

// Starts it as the client of a window that listens on the loopback port.
inline bool StartConnecting(QProcess& process, int nPort, const QStringList& args, int nTimeoutMs)
{
    process.start(QUIRNEL_BOT_BINARY, Quick(args) << "--connect"
                                                  << "127.0.0.1"
                                                  << "--port" << QString::number(nPort));
    return process.waitForStarted(nTimeoutMs);
}

inline void Kill(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

}  // namespace botprocess
