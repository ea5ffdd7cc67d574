// The game's socket endpoint: an asynchronous socket that forwards each successful
// notification to one operation of its window. Of the notifications with an error code, a failed
// connect and a broken connection are told to the window; the others are dropped.
#pragma once

#include "platform/CAsyncSocket.h"

class CQuirnelDlg;

class CMojeQuirnel : public CAsyncSocket {
public:
    CMojeQuirnel() = default;
    void SetParent(CQuirnelDlg* pDlg) { m_pDlg = pDlg; }

protected:
    void OnAccept(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void OnReceive(int nErrorCode) override;
    void OnSend(int nErrorCode) override;

private:
    CQuirnelDlg* m_pDlg = nullptr;  // not owned: the window owns the endpoint
};
