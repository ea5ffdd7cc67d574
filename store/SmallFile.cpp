#include "SmallFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// A hidden file beside the path: ".NAME" + suffix.
std::string Beside(const std::string& path, const char* pszSuffix)
{
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + pszSuffix;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t nDone = 0;
    while (nDone < text.size()) {
        const ssize_t n = ::write(fd, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += std::size_t(n);
    }
    return true;
}

// The whole file, if it holds at most nMaxBytes. One byte more than allowed is asked for, which
// tells a file that grew since it was measured from one that did not.
bool ReadUpTo(int fd, std::size_t nMaxBytes, std::string& bytes)
{
    bytes.assign(nMaxBytes + 1, '\0');
    std::size_t nHave = 0;
    while (nHave < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + nHave, bytes.size() - nHave);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        nHave += std::size_t(n);
    }
    bytes.resize(nHave);
    return nHave <= nMaxBytes;
}

}  // namespace

// The path is looked at before it is opened, so that a device in its place is never opened
// (opening some has effects of their own), and the descriptor again after, since the path may
// have changed in between. O_NONBLOCK keeps the open of a pipe that slipped through from waiting
// for a writer that never comes. Only "no such file" is a missing file: a folder that may not be
// searched, a loop of links or a file in the way of a folder all hide whatever may be there.
SmallFile::Contents SmallFile::Read(const std::string& path, std::size_t nMaxBytes)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {errno == ENOENT ? Found::Missing : Found::Unreadable, {}};
    if (!S_ISREG(status.st_mode) || std::size_t(status.st_size) > nMaxBytes)
        return {Found::Unreadable, {}};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? Found::Missing : Found::Unreadable, {}};
    Contents contents{Found::Unreadable, {}};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && std::size_t(status.st_size) <= nMaxBytes &&
        ReadUpTo(fd, nMaxBytes, contents.bytes))
        contents.found = Found::Bytes;
    else
        contents.bytes.clear();
    ::close(fd);
    return contents;
}

// Whatever stood in the path's place (an older file, a link, a pipe) is replaced as a whole, and
// a link's target is never touched; mkostemp makes the new file the player's alone.
bool SmallFile::Replace(const std::string& path, const std::string& text)
{
    std::string temporary = Beside(path, ".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bWritten = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool bClosed = ::close(fd) == 0;
    if (!bWritten || !bClosed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool SmallFile::MakeFolderFor(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string folder = path.substr(0, slash);
    for (std::size_t next = folder.find('/', 1); next != std::string::npos; next = folder.find('/', next + 1))
        ::mkdir(folder.substr(0, next).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

SmallFile::Changed SmallFile::Change(const std::string& path, std::size_t nMaxBytes,
                                     std::chrono::milliseconds wait,
                                     const std::function<std::string(const std::string& bytes)>& change)
{
    if (!MakeFolderFor(path))
        return Changed::Failed;
    const Lock lock(path, wait);
    if (lock.Busy())
        return Changed::Busy;
    const Contents contents = Read(path, nMaxBytes);
    if (contents.found == Found::Unreadable)
        return Changed::Unreadable;
    return Replace(path, change(contents.bytes)) ? Changed::Written : Changed::Failed;
}

SmallFile::Lock::Lock(const std::string& path, std::chrono::milliseconds wait)
    : m_fd(
          ::open(Beside(path, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600))
{
    struct stat status {};
    if (m_fd >= 0 &&
        (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
         ((status.st_mode & 077) != 0 && ::fchmod(m_fd, 0600) != 0)))
        Release();
    // flock has no time limit of its own: the lock is tried without waiting, again and again
    // until the wait is over. Another program holds it only for a read and a replace, a few
    // milliseconds, so a short pause between tries loses little.
    constexpr auto kPause = std::chrono::milliseconds(5);
    const auto end = std::chrono::steady_clock::now() + wait;
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        const auto now = std::chrono::steady_clock::now();
        if (error != EWOULDBLOCK || now >= end) {
            m_bBusy = error == EWOULDBLOCK;
            Release();
            break;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPause, end - now));
    }
}

SmallFile::Lock::~Lock()
{
    Release();
}

void SmallFile::Lock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
