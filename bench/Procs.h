// The processes the benchmark driver starts and what it reads about them from /proc: memory,
// processor time, context switches, mapped libraries and listening ports. Every process started
// here is ended when the driver exits, however it exits.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace procs {

// Starts a program with DISPLAY set (when `display` is not empty) and its output going nowhere,
// or into a pipe whose reading end is stored in *output.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display = {}, int* output = nullptr);
// Remembers a process started elsewhere, to be ended with the others.
void Adopt(pid_t pid);
// Asks the process to end, then forces it; reaps it either way.
void Stop(pid_t pid);
// Waits for the process to exit; its exit status, or -1 if it still runs after the time.
int WaitExit(pid_t pid, int timeoutMs);
// Reads from the pipe until a whole line starting with `prefix` arrives; what follows the prefix.
std::string ReadLine(int fd, const std::string& prefix, int timeoutMs);
// Reads the pipe to its end.
std::string ReadAll(int fd);

// A field of /proc/PID/status or /proc/PID/smaps_rollup, in kB; -1 when absent.
long long StatusKb(pid_t pid, const char* field);
long long SmapsKb(pid_t pid, const char* field);
// Distinct shared objects among the process's mappings.
int SharedLibraries(pid_t pid);
// utime + stime of all the process's threads, in clock ticks.
long long CpuTicks(pid_t pid);

// Per thread: context switches (voluntary and not) and time on a processor in ns.
struct Task {
    long long switches;
    long long ns;
};
using Tasks = std::map<int, Task>;
Tasks SampleTasks(pid_t pid);
// The growth between two samples. Threads come and go (Qt's pool lets idle threads end): a thread
// new in `after` counts from zero, one that ended is left out.
Task Growth(const Tasks& before, const Tasks& after);

// Waits until the process has had no processor time for `quietMs` (its last repaint done, its
// last message handled); false if it is still busy when the time runs out.
bool WaitQuiet(pid_t pid, int quietMs, int timeoutMs);

// A TCP port nobody listens on, as the system hands one out.
int FreePort();
// Waits until something listens on the port of the loopback or any address.
bool WaitListening(int port, int timeoutMs);

}  // namespace procs
