// SmallFile: the few bytes a program keeps between runs (its settings, its score totals), read
// and replaced whole. Offers a bounded read that never blocks and tells a missing file from one
// that is there but cannot be read, a replace that never leaves half a file, a lock that makes two
// programs take turns and is waited for only as long as the caller allows, and the change of a
// file under that lock that never writes over what it could not read. Maps onto POSIX files;
// leaves out anything larger than a page or two, and appending.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class SmallFile {
public:
    enum class Found {
        Bytes,       // a regular file (or a link to one) of at most the size asked for
        Missing,     // nothing in the path's place, or a link to nothing: a file may be made there
        Unreadable,  // something that is no such file, or one the program may not read
    };
    struct Contents {
        Found found = Found::Missing;
        std::string bytes;  // what a file found holds; empty otherwise
    };

    // Never waits: a pipe is not opened for reading, a device never read, a larger file not read.
    static Contents Read(const std::string& path, std::size_t nMaxBytes);

    // Puts the text in the path's place as a whole: written to a new file in the same folder,
    // flushed to the disk, then renamed over the path, so a crash leaves the old file or the new
    // one, and a link in its place is replaced, never written through. The new file is the
    // player's alone. False when any step fails (the old file then stays as it was).
    static bool Replace(const std::string& path, const std::string& text);

    // Makes the folders down to the path's own, for the player alone. False when they are not
    // there after.
    static bool MakeFolderFor(const std::string& path);

    enum class Changed {
        Written,
        Busy,        // another program held the lock for the whole wait: nothing was written
        Unreadable,  // the file is there but cannot be read: it is left as it is
        Failed,      // the folder or the new file could not be made: the old file stays
    };
    // Read, change, replace, all under the lock, waited for at most `wait`: the new text is
    // made from what the file holds then (an empty text for a missing file), so a change another
    // program made a moment ago is kept. The folder is made as needed.
    static Changed Change(const std::string& path, std::size_t nMaxBytes, std::chrono::milliseconds wait,
                          const std::function<std::string(const std::string& bytes)>& change);

    // Held for one read and one replace of the path, so that two programs changing it at once
    // take turns and each reads what the other wrote. The lock is a hidden file beside the path,
    // the player's alone, so no other user can hold it and keep a save waiting. Another program
    // holding it is waited for at most `wait` (a zero wait tries once); where no lock can be had at
    // all (a read-only folder, something else in its place), a save goes ahead without it.
    class Lock {
    public:
        Lock(const std::string& path, std::chrono::milliseconds wait);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // This program holds the lock.
        bool Held() const { return m_fd >= 0; }
        // Another program held it for the whole wait: the caller should not change the file now.
        bool Busy() const { return m_bBusy; }

    private:
        void Release();
        int m_fd;
        bool m_bBusy = false;
    };
};
