#include "IconPixmap.h"

#include "ResourceTable.h"

QPixmap IconPixmap(HICON hIcon, int nSize)
{
    if (!hIcon)
        return {};
    return QPixmap(nSize <= 16 ? hIcon->xpm16 : hIcon->xpm32);
}

QIcon IconForWindow(HICON hIcon)
{
    QIcon icon;
    icon.addPixmap(IconPixmap(hIcon, 32));
    icon.addPixmap(IconPixmap(hIcon, 16));
    return icon;
}
