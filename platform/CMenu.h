// CMenu: the window's own menu of system commands. The desktop does not let a program add
// items to its title-bar menu, so this menu is a popup of the window, opened by a right
// click on its surface or the menu key; choosing an item calls the window's OnSysCommand.
#pragma once

#include <vector>

#include "AfxTypes.h"
#include "CString.h"

class QWidget;

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        CString text;
    };

    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const char* pszNewItem = nullptr);
    int GetMenuItemCount() const { return int(m_items.size()); }
    // The flags of the item with the command nID (nFlags MF_BYCOMMAND), or kNoSuchItem.
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    const Item& GetItem(int nPos) const { return m_items.at(std::size_t(nPos)); }

    // Shows the menu at a point of the screen; returns the command chosen, or 0.
    UINT TrackPopupMenu(QWidget* pOwner, int xScreen, int yScreen) const;

private:
    std::vector<Item> m_items;
};
