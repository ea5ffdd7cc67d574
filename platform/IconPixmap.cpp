#include "IconPixmap.h"

#include <map>

#include "ResourceTable.h"

QPixmap IconPixmap(HICON hIcon, int nSize)
{
    if (!hIcon)
        return {};
    return QPixmap(nSize <= 16 ? hIcon->xpm16 : hIcon->xpm32);
}

// Each icon is built once: the window sets its icon at every start-state run, and Qt keeps
// the pictures of every new QIcon in its cache. The cache lives to the end of the process.
QIcon IconForWindow(HICON hIcon)
{
    static auto* built = new std::map<HICON, QIcon>;
    auto [it, bNew] = built->try_emplace(hIcon);
    if (bNew) {
        it->second.addPixmap(IconPixmap(hIcon, 32));
        it->second.addPixmap(IconPixmap(hIcon, 16));
    }
    return it->second;
}
