// CPaintDC: the context of one paint of a window. It draws into a canvas of its own, so a
// paint nested inside a message box's loop runs in full; when it ends, its picture becomes
// what the window shows.
#pragma once

#include "CDC.h"

class CWnd;
class DialogSurface;
class QImage;

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

private:
    CPaintDC(DialogSurface* pSurface, QImage* pCanvas);
    DialogSurface* m_pSurface;
    QImage* m_pCanvas;
};
