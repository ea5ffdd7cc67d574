// ComputerOpponent: the computer the application started beside the window, at a level, listening
// on a port of this machine. Once it is ready the window connects to it by itself, at once and
// again after every game, until Rozlacz; Polacz takes that up again. No window or socket: the
// window asks it whether and where to connect.
#pragma once

#include <string>

class ComputerOpponent {
public:
    // Where the computer listens: this machine, at the port it was started on.
    static constexpr const char* kHost = "loopback";

    // The computer listens on the port at the level; the window connects to it from now on.
    void Ready(int nPort, std::string level);
    bool IsOn() const { return m_bOn; }
    bool ConnectsByItself() const { return m_bConnectsByItself; }
    // Rozlacz stops the window connecting by itself, Polacz takes it up again.
    void StopConnecting() { m_bConnectsByItself = false; }
    void ResumeConnecting() { m_bConnectsByItself = m_bOn; }

    int Port() const { return m_nPort; }
    const std::string& Level() const { return m_level; }
    // The key of its games in the score book: one opponent per level.
    std::string OpponentKey() const { return "komputer:" + m_level; }

private:
    bool m_bOn = false;
    bool m_bConnectsByItself = false;
    int m_nPort = 0;
    std::string m_level;
};
