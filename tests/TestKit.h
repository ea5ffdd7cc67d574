// Helpers that drive the real widgets: wait for events, click and type, and deal with the
// modal message boxes that the game opens (each one is recorded, checked and closed).
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <vector>

class QWidget;
class CDialog;

namespace testkit {

// Whether the tests run under AddressSanitizer, whose allocator holds freed memory back and keeps
// the heap's figures to itself. GCC tells it by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

// The bytes the heap has handed out and not yet got back (not meaningful under AddressSanitizer).
long long HeapBytesInUse();

// Runs the event loop until the condition holds or the time runs out; returns the condition.
bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs = 5000);
// Lets queued events run for a short while.
void Pump(int nMs = 20);

struct BoxSeen {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const QWidget* owner = nullptr;
    QString more{};   // the paragraph under the text
    QString check{};  // the check box's text, if it has one
    bool bChecked = false;
};

// While it lives, every message box that opens is recorded and handed to the handler, which
// by default closes it at once (from the box's own loop, as a user would).
class BoxWatcher {
public:
    using Handler = std::function<void(QMessageBox*)>;
    BoxWatcher();
    ~BoxWatcher();
    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    const std::vector<BoxSeen>& Seen() const { return m_seen; }
    void Clear() { m_seen.clear(); }
    // The open boxes, innermost last.
    std::vector<QMessageBox*> OpenBoxes() const;

private:
    class Filter;
    Filter* m_pFilter;
    Handler m_handler;
    std::vector<BoxSeen> m_seen;
    friend class Filter;
};

// Closes a box as its OK button would.
void CloseBox(QMessageBox* pBox);

// The control of a dialog by number, as a widget.
QWidget* Control(CDialog& dlg, int nID);
// Runs the dialog's pending paint, then returns what the window shows.
QImage Picture(CDialog& dlg);
// A left click on the window's surface at client pixels.
void ClickAt(CDialog& dlg, int x, int y);

}  // namespace testkit
