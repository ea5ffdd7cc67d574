#include "CWnd.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>

#include "AttentionRequest.h"
#include "BoxPlacement.h"
#include "CDC.h"
#include "CWinApp.h"
#include "DialogSurface.h"
#include "IconPixmap.h"
#include "StatusText.h"

int GetSystemMetrics(int nIndex)
{
    return (nIndex == SM_CXICON || nIndex == SM_CYICON) ? 32 : 0;
}

CWnd::CWnd() = default;

CWnd::~CWnd() = default;

void CWnd::SetFocus()
{
    m_pWidget->setFocus(Qt::OtherFocusReason);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse)
{
    std::unique_ptr<QTimer>& timer = m_timers[nIDEvent];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, nIDEvent] { OnTimer(nIDEvent); });
    }
    timer->start(int(nElapse));
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent)
{
    const auto timer = m_timers.find(nIDEvent);
    if (timer == m_timers.end() || !timer->second->isActive())
        return FALSE;
    timer->second->stop();
    return TRUE;
}

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    const BOOL wasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return m_pWidget->isEnabled();
}

BOOL CWnd::ShowWindow(int nCmdShow)
{
    const BOOL wasVisible = !m_pWidget->isHidden();
    m_pWidget->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

void CWnd::SetWindowText(const char* pszText)
{
    const QString text = QString::fromUtf8(pszText);
    if (m_pWidget->isWindow())
        m_pWidget->setWindowTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget))
        button->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        edit->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(m_pWidget))
        combo->setEditText(text);
    else if (auto* label = qobject_cast<QLabel*>(m_pWidget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget))
        group->setTitle(text);
    else if (auto* status = dynamic_cast<StatusText*>(m_pWidget))
        status->SetText(text);
}

CString CWnd::GetWindowText() const
{
    QString text;
    if (m_pWidget->isWindow())
        text = m_pWidget->windowTitle();
    else if (auto* button = qobject_cast<QAbstractButton*>(m_pWidget))
        text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(m_pWidget))
        text = combo->currentText();
    else if (auto* label = qobject_cast<QLabel*>(m_pWidget))
        text = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget))
        text = group->title();
    else if (auto* status = dynamic_cast<const StatusText*>(m_pWidget))
        text = status->Text();
    return CString(text.toStdString());
}

void CWnd::Invalidate(BOOL)
{
    if (auto* surface = DialogSurface::Of(this))
        surface->RequestPaint();
    else
        m_pWidget->update();
}

namespace {
QMessageBox::Icon IconOfStyle(UINT nType)
{
    switch (nType & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A message box knows its size only when it is shown (it lays itself out for its text then), and
// Qt's own placing runs at the same moment: the box is centred over its owner after both.
class OwnedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* pEvent) override
    {
        QMessageBox::showEvent(pEvent);
        if (!pEvent->spontaneous())
            CentreOverOwner(this);
    }
};

}  // namespace

// Modal to its own window only, so another window of the process keeps running; its loop
// goes on dispatching socket notifications and paints while it is open. A box opened by a
// paint stands over what that paint has drawn so far (the fleet's last mast under the box that
// announces the fleet), not over the picture of the paint before.
int CWnd::MessageBox(const char* pszText, const char* pszCaption, UINT nType)
{
    return MessageBox(pszText, nullptr, pszCaption, nType, nullptr, nullptr);
}

int CWnd::MessageBox(const char* pszText, const char* pszMore, const char* pszCaption, UINT nType,
                     const char* pszCheck, BOOL* pbChecked)
{
    if (auto* surface = DialogSurface::Of(this))
        surface->ShowPictureSoFar();
    QWidget* owner = m_pWidget ? m_pWidget->window() : nullptr;
    const char* caption = pszCaption ? pszCaption : AfxGetApp()->m_strAppName.str().c_str();
    OwnedMessageBox box(IconOfStyle(nType), QString::fromUtf8(caption), QString::fromUtf8(pszText),
                        QMessageBox::Ok, owner);
    const Qt::WindowFlags dialog = box.windowFlags();
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // Made window-modal, a message box turns itself into a sheet, which a Wayland compositor
    // shows without a title bar and leaves wherever it lands; as the dialog it was, it has its
    // caption for a title and stands over the window it belongs to.
    box.setWindowFlags(dialog);
    if (pszMore)
        box.setInformativeText(QString::fromUtf8(pszMore));
    QCheckBox* check = nullptr;
    if (pszCheck && pbChecked) {
        check = new QCheckBox(QString::fromUtf8(pszCheck), &box);
        check->setChecked(*pbChecked != FALSE);
        box.setCheckBox(check);
    }
    box.exec();
    if (check)
        *pbChecked = check->isChecked() ? TRUE : FALSE;
    return IDOK;
}

BOOL CWnd::IsIconic() const
{
    return m_pWidget->isMinimized();
}

void CWnd::GetClientRect(CRect* pRect) const
{
    *pRect = CRect{0, 0, m_pWidget->width(), m_pWidget->height()};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM)
{
    auto* surface = DialogSurface::Of(this);
    if (message == WM_ICONERASEBKGND && surface && wParam) {
        const QColor c = surface->BackgroundColor();
        reinterpret_cast<CDC*>(wParam)->EraseWith(RGB(c.red(), c.green(), c.blue()));
        return 1;
    }
    return 0;
}

void CWnd::SetIcon(HICON hIcon, BOOL)
{
    // Qt keeps both pictures in one window icon; the big and small call set the same.
    m_pWidget->setWindowIcon(IconForWindow(hIcon));
}

BOOL CWnd::FlashWindow(BOOL bInvert)
{
    const BOOL wasActive = m_pWidget->window()->isActiveWindow();
    if (bInvert)
        AttentionRequest::Raise(m_pWidget);
    return wasActive;
}

void CWnd::OnLButtonDown(UINT, CPoint)
{
}

void CWnd::OnSysCommand(UINT nID, LPARAM)
{
    if (nID == SC_CLOSE)
        m_pWidget->window()->close();
}
