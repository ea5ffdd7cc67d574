#include "IconPixmap.h"

#include <QCoreApplication>
#include <map>
#include <utility>

#include "ResourceTable.h"

QPixmap IconPixmap(HICON hIcon, int nSize)
{
    if (!hIcon)
        return {};
    return QPixmap(nSize <= 16 ? hIcon->xpm16 : hIcon->xpm32);
}

namespace {
std::map<HICON, QIcon>* g_pBuiltIcons = nullptr;

void ReleaseBuiltIcons()
{
    delete std::exchange(g_pBuiltIcons, nullptr);
}
}  // namespace

// Each icon is built once: the window sets its icon at every start-state run, and Qt keeps
// the pictures of every new QIcon in its cache. Like every Qt object the layer keeps for the
// whole run, the icons are released as the application ends, never after.
QIcon IconForWindow(HICON hIcon)
{
    if (!g_pBuiltIcons) {
        g_pBuiltIcons = new std::map<HICON, QIcon>;
        qAddPostRoutine(ReleaseBuiltIcons);
    }
    auto [it, bNew] = g_pBuiltIcons->try_emplace(hIcon);
    if (bNew) {
        it->second.addPixmap(IconPixmap(hIcon, 32));
        it->second.addPixmap(IconPixmap(hIcon, 16));
    }
    return it->second;
}
