// What the tests of the files kept between runs share: the things that can stand in a file's
// place that the program cannot read (a file it may not read, one too large, a folder, a pipe, a
// device), a print of a path to tell whether anything touched it, and another program holding the
// file's lock (util-linux's flock, as a player's script would).
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <functional>
#include <string>

#include "TestKit.h"

namespace testkit {

// Root reads a file of mode 000 as any other, and the tests run as root; a player cannot. For
// its scope this thread checks the rights on files as the player's own programs are checked:
// without the two capabilities that let root past them (the effective set is per thread, and the
// permitted set keeps them, so they come back after). The owner of a file of mode 000 in a
// folder of its own can then replace it but not read it, as a player can.
class WithoutRootsOverride {
public:
    WithoutRootsOverride() { m_bDropped = Set(false); }
    ~WithoutRootsOverride() { Set(true); }
    WithoutRootsOverride(const WithoutRootsOverride&) = delete;
    WithoutRootsOverride& operator=(const WithoutRootsOverride&) = delete;
    bool Dropped() const { return m_bDropped; }

private:
    static bool Set(bool bOn)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0)
            return false;
        for (const int nCap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            if (bOn)
                data[0].effective |= data[0].permitted & (1u << nCap);
            else
                data[0].effective &= ~(1u << nCap);
        }
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    bool m_bDropped = false;
};

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Something in a file's place that the program cannot read; `bytes` is what a file there holds.
struct UnreadablePlace {
    const char* name;
    std::function<bool(const QString& path, const QByteArray& bytes)> make;
};

inline const UnreadablePlace kUnreadablePlaces[] = {
    // Readable by root alone, and so read by the program only inside WithoutRootsOverride.
    {"a_file_of_mode_000",
     [](const QString& path, const QByteArray& bytes) {
         return WriteBytes(path, bytes) && ::chmod(path.toLocal8Bit(), 0) == 0;
     }},
    // 100 MB of which the disk holds only the first line.
    {"a_file_of_100_mb",
     [](const QString& path, const QByteArray& bytes) {
         return WriteBytes(path, bytes) && ::truncate(path.toLocal8Bit(), 100 * 1000 * 1000) == 0;
     }},
    {"a_folder",
     [](const QString& path, const QByteArray& bytes) {
         return QDir().mkpath(path) && WriteBytes(path + "/inside", bytes);
     }},
    {"a_pipe",
     [](const QString& path, const QByteArray&) { return ::mkfifo(path.toLocal8Bit(), 0600) == 0; }},
    {"a_link_to_a_device",
     [](const QString& path, const QByteArray&) { return QFile::link("/dev/zero", path); }},
};

// Whatever stands at the path, as far as a change of it would show: its kind, inode, size,
// times of change, where a link points, the first 64 KiB of a file and the files in a folder.
// The file is read as root, so it must be taken outside WithoutRootsOverride.
inline std::string PrintOf(const QString& path)
{
    struct stat status {};
    if (::lstat(path.toLocal8Bit(), &status) != 0)
        return "nothing";
    std::string print = std::to_string(status.st_mode) + " " + std::to_string(status.st_ino) + " " +
                        std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                        std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ctim.tv_sec) +
                        "." + std::to_string(status.st_ctim.tv_nsec);
    const QFileInfo info(path);
    if (info.isSymLink())
        return print + " -> " + info.symLinkTarget().toStdString();
    if (S_ISDIR(status.st_mode))
        return print + " [" +
               QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(",").toStdString() + "]";
    if (!S_ISREG(status.st_mode))
        return print;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return print + " unread";
    return print + " " + file.read(64 * 1024).toStdString();
}

// Takes away whatever the test left at the path.
inline void RemovePlace(const QString& path)
{
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Another program holding the lock of the file at `path` (".NAME.lock" beside it) for 45 s, as
// `flock .scores.lock sleep 45` would, until Release.
class LockHolder {
public:
    explicit LockHolder(const QString& path)
        : m_lockPath(QFileInfo(path).absolutePath() + "/." + QFileInfo(path).fileName() + ".lock")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // --no-fork: flock becomes the sleep that holds the lock, so that killing it frees the lock.
        m_process.start("flock", {"--no-fork", m_lockPath, "sleep", "45"});
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether flock holds the lock by now (within a few seconds): a try of the test's own fails.
    bool Holds()
    {
        return m_process.waitForStarted(5000) && WaitFor([this] { return IsTaken(); }, 5000);
    }
    void Release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    bool IsTaken() const
    {
        const int fd = ::open(m_lockPath.toLocal8Bit(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool bTaken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return bTaken;
    }

    QString m_lockPath;
    QProcess m_process;
};

}  // namespace testkit
