// CPaintDC: the context of one paint of a window. It draws into a picture of its own, so a
// paint nested inside a message box's loop runs in full; when it ends, its picture becomes
// what the window shows.
#pragma once

#include <memory>

#include "CDC.h"

class CWnd;
class QImage;

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;

private:
    CPaintDC(CWnd* pWnd, std::unique_ptr<QImage> image);
    CWnd* m_pWnd;
    std::unique_ptr<QImage> m_pImage;
};
