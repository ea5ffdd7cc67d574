#include "SmallFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

// The path is looked at before it is opened, so that a device in its place is never opened
// (opening some has effects of their own), and the descriptor again after, since the path may
// have changed in between. O_NONBLOCK keeps the open of a pipe that slipped through from waiting
// for a writer that never comes.
std::optional<std::string> SmallFile::Read(const std::string& path, std::size_t nMaxBytes)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || std::size_t(status.st_size) > nMaxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since fstat from one that did not.
    std::string bytes(nMaxBytes + 1, '\0');
    std::size_t nHave = 0;
    bool bFailed = false;
    while (nHave < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + nHave, bytes.size() - nHave);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bFailed = true;
            break;
        }
        nHave += std::size_t(n);
    }
    ::close(fd);
    if (bFailed || nHave > nMaxBytes)
        return std::nullopt;
    bytes.resize(nHave);
    return bytes;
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

SmallFile::Lock::Lock(const std::string& path)
    : m_fd(
          ::open(Beside(path, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600))
{
    struct stat status {};
    if (m_fd >= 0 &&
        (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
         ((status.st_mode & 077) != 0 && ::fchmod(m_fd, 0600) != 0)))
        Release();
    while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0)
        if (errno != EINTR)
            Release();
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
