// What the main window's tests share: the window opened as the program opens it (shown and
// holding the keyboard), its controls by kind, and a way to act on a window that another
// window's modal loop or a popup menu opens, from inside that loop.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "Probe.h"
#include "TestKit.h"

namespace windowtest {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDlg = std::make_unique<CQuirnelDlg>();
        ASSERT_TRUE(m_pDlg->Create());
        ASSERT_TRUE(Reactivate());
    }

    CQuirnelDlg& Dlg() { return *m_pDlg; }
    QWidget* Surface() { return m_pDlg->GetWidget(); }
    QWidget* Widget(int nID) { return testkit::Control(*m_pDlg, nID); }
    template <class W> W* As(int nID) { return qobject_cast<W*>(Widget(nID)); }
    QLineEdit* Edit(int nID) { return As<QLineEdit>(nID); }
    bool IsOpen() { return Surface()->isVisible(); }
    // The number of the control with the keyboard focus, 0 when it is elsewhere.
    int FocusID()
    {
        Reactivate();
        return m_pDlg->GetFocusID();
    }
    // A key pressed where the keyboard focus is.
    void Key(Qt::Key key)
    {
        ASSERT_TRUE(Reactivate());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // Without a window manager nobody gives the window the keyboard back when a box closes;
    // a user would click it.
    bool Reactivate()
    {
        if (QApplication::activeWindow() != Surface())
            Surface()->activateWindow();
        return testkit::WaitFor([this] { return QApplication::activeWindow() == Surface(); }, 2000);
    }

private:
    std::unique_ptr<CQuirnelDlg> m_pDlg;
};

// Polls the event loop, which keeps running inside modal loops and popup menus, until find()
// yields a widget; then acts on it once. Gives up when the time runs out.
class WhenShown {
public:
    WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act, int nTimeoutMs = 5000)
        : m_find(std::move(find)), m_act(std::move(act))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, nTimeoutMs] {
            m_nWaitedMs += 5;
            if (QWidget* w = m_find()) {
                m_timer.stop();
                m_bActed = true;
                m_act(w);
            } else if (m_nWaitedMs > nTimeoutMs) {
                m_timer.stop();
            }
        });
        m_timer.start();
    }
    bool Acted() const { return m_bActed; }

private:
    std::function<QWidget*()> m_find;
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    int m_nWaitedMs = 0;
    bool m_bActed = false;
};

// A shown top-level window with this title, or nullptr.
inline QWidget* ShownWindowTitled(const QString& title)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title)
            return w;
    return nullptr;
}

inline QMenu* OpenPopupMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

}  // namespace windowtest
