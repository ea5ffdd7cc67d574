// AttentionRequest: what FlashWindow does here. A window that is not the active one asks the
// desktop for the user's eye through the ICCCM urgency hint, which task bars and window
// managers show until the window is activated; activation takes the hint back. Only on X11
// (the xcb platform); elsewhere, offscreen included, nothing happens.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

class AttentionRequest : public QObject, public QAbstractNativeEventFilter {
public:
    // Sets the hint on the top-level window of the widget, unless that window is active.
    static void Raise(QWidget* pWidget);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    bool nativeEventFilter(const QByteArray& eventType, void* pMessage, qintptr* pResult) override;

private:
    explicit AttentionRequest(QWidget* pWindow);
    static AttentionRequest* For(QWidget* pWindow);
    void TakeBack();

    QWidget* m_pWindow;
    bool m_bRaised = false;
};
