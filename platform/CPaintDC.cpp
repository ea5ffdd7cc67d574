/*
 * Takes a canvas from the surface's BeginPicture and, at destruction, ends drawing before handing
 * it back through EndPicture.
 */
#include "CPaintDC.h"

#include <QImage>

#include "DialogSurface.h"

CPaintDC::CPaintDC(CWnd* pWnd) : CPaintDC(DialogSurface::Of(pWnd), DialogSurface::Of(pWnd)->BeginPicture())
{
}

CPaintDC::CPaintDC(DialogSurface* pSurface, QImage* pCanvas)
    : CDC(pCanvas), m_pSurface(pSurface), m_pCanvas(pCanvas)
{
}

CPaintDC::~CPaintDC()
{
    EndDrawing();
    m_pSurface->EndPicture(m_pCanvas);
}
