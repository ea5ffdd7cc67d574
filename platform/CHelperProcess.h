// CHelperProcess: a helper program that runs beside the application and ends with it, however
// the application ends, without holding up its end. Maps onto QProcess; the child asks the kernel
// for SIGTERM when its parent dies, and a normal end stops it first. Leaves out its standard
// input.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CString.h"

class CHelperProcess {
public:
    enum class Failure { NotFound, Ended, Silent };
    // Told once, from the event loop, when the helper did not get ready: why, and what it said.
    using FailureHandler = std::function<void(Failure failure, const CString& strOutput)>;
    // Told once, from the event loop, when the helper has got ready.
    using ReadyHandler = std::function<void()>;

    CHelperProcess();
    ~CHelperProcess();
    CHelperProcess(const CHelperProcess&) = delete;
    CHelperProcess& operator=(const CHelperProcess&) = delete;

    // Starts the program found next to this executable, else on the PATH, without waiting.
    // It counts as ready once a line of its standard error contains pszReady, and onReady hears
    // of it; onFailure hears if it cannot start, ends first, or stays silent for nReadyMs. Its
    // standard output and, once it is ready, its standard error go to the application's own.
    void Start(const char* pszProgram, const std::vector<CString>& args, const char* pszReady, int nReadyMs,
               ReadyHandler onReady, FailureHandler onFailure);
    BOOL IsRunning() const;
    // Asks it to end and waits half a second; kills it if it lingers, and never waits more than a
    // moment longer.
    void Stop();

    // The executable found for the program name, or an empty text (the search of Start).
    static CString FindProgram(const char* pszProgram);

private:
    class Watcher;
    std::unique_ptr<Watcher> m_pWatcher;
};
