// HostLookup: the addresses of one host name, looked up by a process of its own, so that giving
// up a lookup at any moment ends it for real (the process is killed) and no thread ever waits on
// a name server that does not answer. Maps onto posix_spawn and the system's getent; the answer
// comes on a pipe that a poll loop or a socket notifier can watch. Leaves out names that are not
// plain host names (letters, digits, dots, hyphens, underscores).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

class HostLookup {
public:
    // The program and its first arguments that print a name's addresses, one a line, the address
    // first and then the socket type ("STREAM"), in the resolver's order; the name goes last.
    using Command = std::vector<std::string>;
    static Command SystemCommand();

    // Starts looking the name up. A name that is no host name, or a process that cannot start,
    // gives a lookup that is done at once and found nothing.
    explicit HostLookup(const std::string& name, const Command& command = SystemCommand());
    // Gives the lookup up: its process is killed and reaped, whatever it was waiting for.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Readable when the process has said something or ended; -1 once done.
    int Fd() const { return m_fd; }
    // Takes what the process has said so far, without waiting; true once the answer is whole.
    bool Read();
    bool Done() const { return m_fd < 0; }
    // The addresses found, as numeric text, each once, in the resolver's order; once Done.
    const std::vector<std::string>& Addresses() const { return m_addresses; }
    // Whether a lookup process is still running (for the tests of abandoned lookups).
    bool Running() const { return m_pid > 0; }

private:
    void Finish();
    void Parse();

    int m_fd = -1;
    pid_t m_pid = -1;
    std::string m_output;
    std::vector<std::string> m_addresses;
};

// A plain host name, as the lookup takes it: at most 253 characters of letters, digits, dots,
// hyphens and underscores, not beginning with a hyphen.
bool IsHostName(std::string_view text);
