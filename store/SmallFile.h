// SmallFile: the few bytes a program keeps between runs (its settings, its score totals), read
// and replaced whole. Offers a bounded read that never blocks, a replace that never leaves half a
// file, and a lock that makes two programs take turns. Maps onto POSIX files; leaves out
// anything larger than a page or two, and appending.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class SmallFile {
public:
    // The bytes of a regular file (or a link to one) of at most nMaxBytes, or nothing: a missing
    // file, a pipe, a device, a folder or a larger file in its place is as good as none.
    static std::optional<std::string> Read(const std::string& path, std::size_t nMaxBytes);

    // Puts the text in the path's place as a whole: written to a new file in the same folder,
    // flushed to the disk, then renamed over the path, so a crash leaves the old file or the new
    // one, and a link in its place is replaced, never written through. The new file is the
    // player's alone. False when any step fails (the old file then stays as it was).
    static bool Replace(const std::string& path, const std::string& text);

    // Makes the folders down to the path's own, for the player alone. False when they are not
    // there after.
    static bool MakeFolderFor(const std::string& path);

    // Held for one read and one replace of the path, so that two programs changing it at once
    // take turns and each reads what the other wrote. The lock is a hidden file beside the path,
    // the player's alone, so no other user can hold it and keep a save waiting. Where it cannot
    // be had (a read-only folder, something else in its place), the save goes ahead without it.
    class Lock {
    public:
        explicit Lock(const std::string& path);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        void Release();
        int m_fd;
    };
};
