// CHelpViewer: shows a manual page of the games' section the way this desktop can: in its help
// viewer (yelp, or whatever it names for man: addresses), else in a terminal emulator, else not at
// all, and then says so, so the caller can show a short help instead. Maps onto programs started
// detached (QProcess). Leaves out every other kind of help content.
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

    // Starts the viewer and returns; the viewer runs on its own, whatever it does. Where the desktop
    // must first be asked whether it shows man: addresses, it is asked in the background and onDone
    // hears from the event loop, at most a couple of seconds later; otherwise before Open returns.
    // A request while one is being asked about is dropped.
    void Open(const char* pszPage, DoneHandler onDone);

private:
    void OpenInTerminal(const std::string& page, const DoneHandler& onDone);
    static void Start(const Command& command, const DoneHandler& onDone);

    // The question to the desktop under way, if any.
    QObject* m_pQuery = nullptr;

    // The tests see the command instead of a viewer starting (see TestSeams).
    friend class TestSeams;
    static std::function<bool(const Command& command)> s_start;
};
