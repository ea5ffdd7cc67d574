// CMenu: the window's own menu of system commands. The desktop does not let a program add
// items to its title-bar menu, so this menu is a popup of the window, opened by a right
// click on its surface or the menu key; choosing an item calls the window's OnSysCommand.
// An item may be greyed or checked, and the key written after a tab in its text ("Rozstaw
// losowo\tCtrl+L") chooses it as well while it is not greyed.
#pragma once

#include <vector>

#include "AfxTypes.h"
#include "CString.h"

class QKeyCombination;
class QWidget;

class CMenu {
public:
    struct Item {
        UINT flags;
        UINT id;
        CString text;
        bool bCheckable = false;  // once checked or unchecked, it shows its check box either way
    };

    BOOL AppendMenu(UINT nFlags, UINT nIDNewItem = 0, const char* pszNewItem = nullptr);
    int GetMenuItemCount() const { return int(m_items.size()); }
    // The flags of the item with the command nID (nFlags MF_BYCOMMAND), or kNoSuchItem.
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // MF_ENABLED or MF_GRAYED, and MF_CHECKED or MF_UNCHECKED, for the item with the command;
    // each returns the item's state before, or kNoSuchItem.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
    const Item& GetItem(int nPos) const { return m_items.at(std::size_t(nPos)); }

    // Shows the menu at a point of the screen; returns the command chosen, or 0.
    UINT TrackPopupMenu(QWidget* pOwner, int xScreen, int yScreen) const;
    // The command of the item, not greyed, whose key this is; 0 when there is none.
    UINT CommandOfKey(QKeyCombination key) const;

private:
    Item* FindItem(UINT nID);
    UINT SetFlags(UINT nID, UINT nMask, UINT nFlags);

    std::vector<Item> m_items;
};
