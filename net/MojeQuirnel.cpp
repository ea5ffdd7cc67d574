/*
 * Turns socket notifications into calls on the window; SetParent must come before the first of
 * them, since the handlers use m_pDlg as it is.
 */
#include "MojeQuirnel.h"

#include "dialog/QuirnelDlg.h"

void CMojeQuirnel::OnAccept(int nErrorCode)
{
    if (nErrorCode == 0)
        m_pDlg->OnSocketAccept();
}

void CMojeQuirnel::OnConnect(int nErrorCode)
{
    if (nErrorCode == 0)
        m_pDlg->OnSocketConnect();
    else
        m_pDlg->OnSocketConnectFailed(nErrorCode);
}

void CMojeQuirnel::OnClose(int nErrorCode)
{
    // A close with an error code is reported apart from an orderly one.
    if (nErrorCode == 0)
        m_pDlg->OnSocketClose();
    else
        m_pDlg->OnSocketBroken();
}

void CMojeQuirnel::OnReceive(int nErrorCode)
{
    if (nErrorCode == 0)
        m_pDlg->OnSocketReceive();
}

void CMojeQuirnel::OnSend(int nErrorCode)
{
    if (nErrorCode == 0)
        m_pDlg->OnSocketSend();
}
