#include "CPaintDC.h"

#include <QImage>

#include "CWnd.h"
#include "DialogSurface.h"

namespace {
// A fresh picture of the window, its background already erased.
std::unique_ptr<QImage> MakeCanvas(CWnd* pWnd)
{
    auto* surface = static_cast<DialogSurface*>(pWnd->GetWidget());
    auto image = std::make_unique<QImage>(surface->size(), QImage::Format_RGB32);
    image->fill(surface->BackgroundColor());
    return image;
}
}  // namespace

CPaintDC::CPaintDC(CWnd* pWnd) : CPaintDC(pWnd, MakeCanvas(pWnd))
{
}

CPaintDC::CPaintDC(CWnd* pWnd, std::unique_ptr<QImage> image)
    : CDC(image.get()), m_pWnd(pWnd), m_pImage(std::move(image))
{
}

CPaintDC::~CPaintDC()
{
    EndDrawing();
    static_cast<DialogSurface*>(m_pWnd->GetWidget())->Present(std::move(*m_pImage));
}
