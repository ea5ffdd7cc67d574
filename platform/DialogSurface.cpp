#include "DialogSurface.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "CDialog.h"
#include "CMenu.h"
#include "CWnd.h"
#include "ResourceTable.h"

namespace {
const QEvent::Type kPaintRequest = QEvent::Type(QEvent::registerEventType());

// The first and last pixel of a row that differ between two rows of the same width, or
// nothing when the rows are equal.
std::optional<std::pair<int, int>> ChangedSpan(const QRgb* pBefore, const QRgb* pAfter, int nWidth)
{
    if (std::memcmp(pBefore, pAfter, std::size_t(nWidth) * sizeof(QRgb)) == 0)
        return std::nullopt;
    int left = 0;
    while (pBefore[left] == pAfter[left])
        ++left;
    int right = nWidth - 1;
    while (pBefore[right] == pAfter[right])
        --right;
    return std::pair{left, right};
}

// Where two pictures differ, as bands of changed rows, each as wide as its changes. A shot
// changes a cell and a line of text: comparing the pictures costs far less than sending the
// whole window to the display, which both windows of a game would otherwise do at every shot.
QRegion ChangedRegion(const QImage& before, const QImage& after)
{
    if (before.size() != after.size() || before.format() != QImage::Format_RGB32 ||
        after.format() != QImage::Format_RGB32)
        return QRegion(after.rect());
    QRegion changed;
    int bandTop = -1;
    int left = after.width();
    int right = -1;
    for (int y = 0; y <= after.height(); ++y) {
        std::optional<std::pair<int, int>> span;
        if (y < after.height())
            span = ChangedSpan(reinterpret_cast<const QRgb*>(before.constScanLine(y)),
                               reinterpret_cast<const QRgb*>(after.constScanLine(y)), after.width());
        if (span) {
            bandTop = bandTop < 0 ? y : bandTop;
            left = std::min(left, span->first);
            right = std::max(right, span->second);
        } else if (bandTop >= 0) {
            changed += QRect(left, bandTop, right - left + 1, y - bandTop);
            bandTop = -1;
            left = after.width();
            right = -1;
        }
    }
    return changed;
}
}  // namespace

DialogSurface::DialogSurface(CDialog* pOwner, QWidget* pParent, Qt::WindowFlags flags)
    : QWidget(pParent, flags), m_pOwner(pOwner)
{
    // Everything on the surface is drawn by the paint; Qt only copies the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

DialogSurface* DialogSurface::Of(const CWnd* pWnd)
{
    return pWnd ? dynamic_cast<DialogSurface*>(pWnd->GetWidget()) : nullptr;
}

QColor DialogSurface::BackgroundColor() const
{
    return palette().color(QPalette::Window);
}

void DialogSurface::RequestPaint()
{
    if (m_bPaintPosted)
        return;
    m_bPaintPosted = true;
    QCoreApplication::postEvent(this, new QEvent(kPaintRequest));
}

void DialogSurface::FlushPaint()
{
    QCoreApplication::sendPostedEvents(this, kPaintRequest);
}

QImage* DialogSurface::BeginPicture()
{
    QImage* canvas;
    if (!m_bSpareInUse) {
        m_bSpareInUse = true;
        if (m_spare.size() != size())
            m_spare = QImage(size(), QImage::Format_RGB32);
        canvas = &m_spare;
    } else {
        m_nestedCanvases.push_back(std::make_unique<QImage>(size(), QImage::Format_RGB32));
        canvas = m_nestedCanvases.back().get();
    }
    canvas->fill(BackgroundColor());
    return canvas;
}

// Nested paints end before the paint they run in, so the newest nested canvas is the one ending.
void DialogSurface::EndPicture(QImage* pCanvas)
{
    if (pCanvas == &m_spare) {
        std::swap(m_picture, m_spare);
        m_bSpareInUse = false;
        // The spare now holds the picture shown until now: only what differs goes to the screen.
        update(ChangedRegion(m_spare, m_picture));
        return;
    }
    if (!m_nestedCanvases.empty() && m_nestedCanvases.back().get() == pCanvas) {
        m_picture = std::move(*pCanvas);
        m_nestedCanvases.pop_back();
    }
    update();
}

// What the paint has drawn so far goes over the picture shown until now; what it has still to
// draw (its canvas is background there) stays as it was instead of vanishing for as long as,
// say, a box that the paint opened stays open.
void DialogSurface::ShowPictureSoFar()
{
    const QImage* drawing = !m_nestedCanvases.empty() ? m_nestedCanvases.back().get()
                            : m_bSpareInUse           ? &m_spare
                                                      : nullptr;
    if (!drawing)
        return;
    if (m_picture.size() != drawing->size() || m_picture.format() != drawing->format()) {
        m_picture = drawing->copy();
    } else {
        const QRgb background = BackgroundColor().rgb();
        for (int y = 0; y < drawing->height(); ++y) {
            const auto* pDrawn = reinterpret_cast<const QRgb*>(drawing->constScanLine(y));
            auto* pShown = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            for (int x = 0; x < drawing->width(); ++x)
                if (pDrawn[x] != background)
                    pShown[x] = pDrawn[x];
        }
    }
    update();
}

// The paint runs from our own event, never inside Qt's paint event: it may open a message
// box, and a paint may run nested inside that box's loop. A paint that had another run inside
// it has drawn part of its picture from a state that is gone, so one more paint follows.
void DialogSurface::RunPaint()
{
    m_bPaintPosted = false;
    const unsigned nThisPaint = ++m_nPaintsBegun;
    m_pOwner->OnPaint();
    if (m_nPaintsBegun != nThisPaint)
        RequestPaint();
    // What the paint showed anew is what a screen reader hears of.
    m_pOwner->TellAreaChanges();
}

bool DialogSurface::event(QEvent* pEvent)
{
    if (pEvent->type() == kPaintRequest) {
        RunPaint();
        return true;
    }
    return QWidget::event(pEvent);
}

void DialogSurface::paintEvent(QPaintEvent* pEvent)
{
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), BackgroundColor());
        return;
    }
    for (const QRect& area : pEvent->region())
        painter.drawImage(area.topLeft(), m_picture, area);
}

void DialogSurface::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(pEvent);
        return;
    }
    const QPoint pt = pEvent->position().toPoint();
    m_pOwner->OnLButtonDown(0, CPoint{pt.x(), pt.y()});
}

void DialogSurface::contextMenuEvent(QContextMenuEvent* pEvent)
{
    OpenSystemMenu(pEvent->globalPos());
}

// The menu key on a control opens the window's menu, not the control's own; a key of one of
// its items chooses that item wherever the focus is.
bool DialogSurface::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::KeyPress && ChooseMenuItemByKey(static_cast<QKeyEvent*>(pEvent)))
        return true;
    if (const auto* control = m_pOwner->FindControl(qobject_cast<QWidget*>(pWatched));
        control && control->item->kind == ControlKind::FocusArea && AreaEvent(UINT(control->id), pEvent))
        return true;
    if (pEvent->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(pEvent)->reason() == QContextMenuEvent::Keyboard) {
        OpenSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

// A focus area's keys, the characters typed on it and its focus go to the dialog; Enter, Escape and
// F1 go on to the surface.
bool DialogSurface::AreaEvent(UINT nID, QEvent* pEvent)
{
    if (pEvent->type() == QEvent::FocusIn || pEvent->type() == QEvent::FocusOut) {
        // A box or menu opening over the window, or another window taken up, leaves the area the
        // dialog's focus: only a move within the dialog is told.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(pEvent)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_pOwner->OnAreaFocus(nID, pEvent->type() == QEvent::FocusIn,
                                  reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        return false;
    }
    if (pEvent->type() != QEvent::KeyPress)
        return false;
    static constexpr std::pair<int, UINT> kKeys[] = {
        {Qt::Key_Left, VK_LEFT}, {Qt::Key_Right, VK_RIGHT}, {Qt::Key_Up, VK_UP},      {Qt::Key_Down, VK_DOWN},
        {Qt::Key_Home, VK_HOME}, {Qt::Key_End, VK_END},     {Qt::Key_Space, VK_SPACE}};
    const auto* keyEvent = static_cast<QKeyEvent*>(pEvent);
    if (keyEvent->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        return false;
    for (const auto& [key, nVirtKey] : kKeys)
        if (keyEvent->key() == key)
            return !(keyEvent->modifiers() & Qt::ShiftModifier) &&
                   m_pOwner->OnAreaKey(nID, nVirtKey) != FALSE;
    const QString typed = keyEvent->text();
    if (typed.size() == 1 && typed[0].isPrint())
        return m_pOwner->OnAreaChar(nID, typed[0].unicode()) != FALSE;
    return false;
}

void DialogSurface::OpenSystemMenu(QPoint ptGlobal)
{
    CMenu* menu = m_pOwner->GetSystemMenu(FALSE);
    m_pOwner->OnInitMenuPopup(menu, 0, TRUE);
    const UINT nID = menu->TrackPopupMenu(this, ptGlobal.x(), ptGlobal.y());
    if (nID != 0)
        m_pOwner->OnSysCommand(nID, 0);
}

bool DialogSurface::ChooseMenuItemByKey(const QKeyEvent* pEvent)
{
    if (pEvent->modifiers() == Qt::NoModifier || pEvent->modifiers() == Qt::ShiftModifier)
        return false;  // typing, not a menu's key
    CMenu* menu = m_pOwner->GetSystemMenu(FALSE);
    m_pOwner->OnInitMenuPopup(menu, 0, TRUE);
    const UINT nID = menu->CommandOfKey(pEvent->keyCombination());
    if (nID == 0)
        return false;
    m_pOwner->OnSysCommand(nID, 0);
    return true;
}

void DialogSurface::keyPressEvent(QKeyEvent* pEvent)
{
    if (ChooseMenuItemByKey(pEvent))
        return;
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_pOwner->OnKeyEnter();
        break;
    case Qt::Key_Escape:
        m_pOwner->OnEscapeKey();
        break;
    case Qt::Key_F1:
        m_pOwner->OnHelp();
        break;
    case Qt::Key_F4:
        // Alt+F4 where no window manager takes it first.
        if (pEvent->modifiers() & Qt::AltModifier)
            m_pOwner->OnCancel();
        else
            QWidget::keyPressEvent(pEvent);
        break;
    default:
        QWidget::keyPressEvent(pEvent);
    }
}

// The close box and Alt+F4 are the Cancel command; the dialog decides when it closes.
void DialogSurface::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
    m_pOwner->OnCancel();
}

void DialogSurface::showEvent(QShowEvent* pEvent)
{
    QWidget::showEvent(pEvent);
    RequestPaint();
}

void DialogSurface::changeEvent(QEvent* pEvent)
{
    QWidget::changeEvent(pEvent);
    if (pEvent->type() == QEvent::WindowStateChange)
        RequestPaint();
}
