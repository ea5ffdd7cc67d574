// CAsyncSocket: a non-blocking TCP socket (IPv6 and IPv4) whose events arrive as calls of its
// virtual notification handlers on the user-interface thread, one at a time, each with an error
// code (0 for success). Maps onto POSIX sockets watched by Qt's event loop. Leaves out datagrams,
// out-of-band data (never reported) and every option the program does not set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AfxTypes.h"
#include "CString.h"

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Makes the socket, binds it to any local address (IPv6 and IPv4 on one socket where the
    // system has IPv6, else IPv4) and the low 16 bits of nSocketPort. Only on an endpoint that
    // holds no socket. Returns 0 and keeps no socket on failure.
    BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_ALL_EVENTS,
                const char* lpszSocketAddress = nullptr);
    BOOL Listen(int nConnectionBacklog = 5);
    // Which notifications come: FD_ACCEPT on a listening socket, FD_READ (data and the close) on
    // a connection. Without FD_ACCEPT, connections wait in the listen's backlog (the system has
    // taken them, the program not yet) until it is asked for again.
    BOOL AsyncSelect(long lEvent = FD_ALL_EVENTS);
    // "loopback" (any case) is 127.0.0.1; then a dotted IPv4 address; then an IPv6 address, with
    // or without brackets; else a host name, looked up without blocking the thread, whose
    // addresses are tried in the resolver's order until one answers. A lookup, and an address,
    // that does not answer within kConnectLimit has timed out. Returns 0: the outcome comes
    // as OnConnect, with WSAHOST_NOT_FOUND for a name without addresses.
    BOOL Connect(const char* lpszHostAddress, UINT nHostPort);
    virtual BOOL Accept(CAsyncSocket& rConnectedSocket);
    virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
    virtual void Close();

    BOOL IsOpen() const;
    // The last error of this endpoint, as an errno value (0 when none).
    int GetLastError() const { return m_nLastError; }
    // The local port the socket is bound to, or 0.
    UINT GetLocalPort() const;
    // The connected peer's numeric address (an IPv4 peer of an IPv6 socket as IPv4) and port;
    // FALSE without a connected socket.
    BOOL GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const;

    // Reads an option of the socket, as getsockopt does; FALSE without a socket.
    BOOL GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel) const;

protected:
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    virtual void OnOutOfBandData(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnConnect(int nErrorCode);
    virtual void OnClose(int nErrorCode);

private:
    // The tests reach these through TestSeams; the game never does.
    friend class TestSeams;
    static void SetHostLookupCommand(std::vector<std::string> command);
    static int LookupsRunning();
    static void FailNextReceive(const CAsyncSocket* pEndpoint, int nErrno);

    class Watcher;
    friend class Watcher;
    std::unique_ptr<Watcher> m_pWatcher;
    int m_nLastError = 0;
};
