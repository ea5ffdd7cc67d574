// CWnd: a window or one control of a dialog, reached by the operations the game code calls
// (enable, show, caption, focus, repaint, timers, message boxes, icons) and carrying the handlers a
// window may override. Maps onto one QWidget, which it does not own, and a QTimer per timer.
#pragma once

#include <map>
#include <memory>

#include "AfxTypes.h"
#include "CString.h"

class CMenu;
class QTimer;
class QWidget;

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int nCmdShow);
    void SetWindowText(const char* pszText);
    CString GetWindowText() const;
    // Gives this window or control the keyboard focus.
    void SetFocus();
    // Calls OnTimer(nIDEvent) every nElapse milliseconds until KillTimer; setting a timer again
    // restarts it with the new interval.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Asks for one repaint of the whole client area; requests coalesce until it runs.
    void Invalidate(BOOL bErase = TRUE);
    // A modal box owned by this window's top-level window and centred over it; returns the button
    // pressed.
    int MessageBox(const char* pszText, const char* pszCaption = nullptr, UINT nType = MB_OK);
    // The same box with a second paragraph under its text and a check box under both, which
    // shows *pbChecked when the box opens and gives back what the player left it at.
    int MessageBox(const char* pszText, const char* pszMore, const char* pszCaption, UINT nType,
                   const char* pszCheck, BOOL* pbChecked);
    BOOL IsIconic() const;
    void GetClientRect(CRect* pRect) const;
    // Only WM_ICONERASEBKGND is understood: it erases the given context with the background.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    // Asks for the user's attention through the task bar while the window is not the active
    // one, until it is activated; an active window asks nothing. Returns whether it was active.
    BOOL FlashWindow(BOOL bInvert);

    // The layer's own access to the widget behind this window.
    QWidget* GetWidget() const { return m_pWidget; }
    void Attach(QWidget* pWidget) { m_pWidget = pWidget; }

    // Handlers a window may override.
    virtual void OnPaint() {}
    virtual void OnLButtonDown(UINT nFlags, CPoint point);
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    // Before the window's menu opens, and before a key of one of its items chooses it: the
    // moment to grey or check its items as the window's state stands.
    virtual void OnInitMenuPopup(CMenu* /*pPopupMenu*/, UINT /*nIndex*/, BOOL /*bSysMenu*/) {}
    virtual HCURSOR OnQueryDragIcon() { return nullptr; }
    virtual void OnTimer(UINT_PTR /*nIDEvent*/) {}

private:
    QWidget* m_pWidget = nullptr;
    std::map<UINT_PTR, std::unique_ptr<QTimer>> m_timers;
};
