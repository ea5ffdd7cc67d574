// CHelpViewer: shows a manual page of the games' section the way this desktop can: in its help
// viewer (yelp, or whatever it names for man: addresses), else in a terminal emulator, else not at
// all, and then says so, so the caller can show a short help instead. One viewer at a time: while
// the one it started runs, another request brings nothing new. Maps onto programs started
// detached (QProcess), each watched through a process descriptor, and a bounded read of what the
// desktop answers. Leaves out every other kind of help content.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QObject;

class CHelpViewer {
public:
    // A program (its full path) and its arguments.
    using Command = std::vector<std::string>;
    // Told once with the command started, or an empty one when there was no way to show the page.
    using DoneHandler = std::function<void(const Command& started)>;

    CHelpViewer() = default;
    ~CHelpViewer();
    CHelpViewer(const CHelpViewer&) = delete;
    CHelpViewer& operator=(const CHelpViewer&) = delete;

    // Starts the viewer and returns; the viewer runs on its own, whatever it does, and outlives the
    // program if the player keeps reading. Where the desktop must first be asked whether it shows
    // man: addresses, it is asked in the background and onDone hears from the event loop, at most
    // a couple of seconds later; otherwise before Open returns. A request while one is being asked
    // about, or while the viewer started last still runs, is dropped (onDone hears nothing).
    void Open(const char* pszPage, DoneHandler onDone);

private:
    void OpenInTerminal(const std::string& page, const DoneHandler& onDone);
    void Start(const Command& command, const DoneHandler& onDone);
    void WatchViewer(long long nPid);

    // The question to the desktop under way, if any.
    QObject* m_pQuery = nullptr;
    // Watches the viewer started last while it runs (a notifier on its process descriptor).
    QObject* m_pViewer = nullptr;

    // The tests see the command instead of a viewer starting (see TestSeams).
    friend class TestSeams;
    static std::function<bool(const Command& command)> s_start;
};
