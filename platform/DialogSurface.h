// DialogSurface: the Qt widget behind a dialog window. It holds the picture the last paint
// made and turns Qt's events into the dialog's handlers, one named adapter per event:
// a paint request into OnPaint, a left press into OnLButtonDown, a right press or the menu key
// into the window's own menu, a key of one of its items into that item's command, Enter/Escape/F1
// into the dialog's keys, the close box into OnCancel.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <vector>

#include "AfxTypes.h"

class CDialog;
class CWnd;

class DialogSurface : public QWidget {
public:
    DialogSurface(CDialog* pOwner, QWidget* pParent, Qt::WindowFlags flags);
    // The surface behind a window, or nullptr for a window that is not a dialog's.
    static DialogSurface* Of(const CWnd* pWnd);

    // Posts one paint request; further requests before it runs join it.
    void RequestPaint();
    // Runs a pending paint request now (tests read pixels after it).
    void FlushPaint();
    // A canvas for one paint, erased to the background. Paints take turns with one spare
    // picture; a paint that runs inside another gets a canvas of its own.
    QImage* BeginPicture();
    // The finished picture becomes what the window shows; its canvas is the next paint's spare.
    void EndPicture(QImage* pCanvas);
    // While a paint is drawing, what it has drawn so far is shown over the picture before, as
    // on a screen that paints draw onto directly; the finished picture then replaces it.
    void ShowPictureSoFar();
    const QImage& Picture() const { return m_picture; }
    QColor BackgroundColor() const;

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void RunPaint();
    void OpenSystemMenu(QPoint ptGlobal);
    // A key of an item of the window's menu chooses that item; true when it did.
    bool ChooseMenuItemByKey(const QKeyEvent* pEvent);
    bool AreaEvent(UINT nID, QEvent* pEvent);

    CDialog* m_pOwner;
    QImage m_picture;
    QImage m_spare;
    bool m_bSpareInUse = false;
    std::vector<std::unique_ptr<QImage>> m_nestedCanvases;
    bool m_bPaintPosted = false;
    // Counts the paints begun, so a paint knows whether another ran inside it.
    unsigned m_nPaintsBegun = 0;
};
