/*
 * Keeps the menu as a plain list of items and builds a Qt popup from it afresh at each showing, so
 * changed flags appear the next time it opens. State changes go through SetFlags, and the popup
 * and the key lookup read the same flags.
 */
#include "CMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace {
// The key written after the tab of an item's text, as a menu shows it beside the item.
QKeySequence KeyOfItem(const CString& text)
{
    const std::string& str = text.str();
    const std::size_t tab = str.find('\t');
    return tab == std::string::npos ? QKeySequence()
                                    : QKeySequence(QString::fromStdString(str.substr(tab + 1)));
}
}  // namespace

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem)
{
    m_items.push_back(Item{nFlags, nIDNewItem, CString(pszNewItem)});
    return TRUE;
}

UINT CMenu::GetMenuState(UINT nID, UINT /*nFlags*/) const
{
    // Separators are passed over because AppendMenu gives them command 0 by default, which a
    // search for 0 would otherwise find.
    for (const Item& item : m_items)
        if (!(item.flags & MF_SEPARATOR) && item.id == nID)
            return item.flags;
    return kNoSuchItem;
}

CMenu::Item* CMenu::FindItem(UINT nID)
{
    for (Item& item : m_items)
        if (!(item.flags & MF_SEPARATOR) && item.id == nID)
            return &item;
    return nullptr;
}

UINT CMenu::SetFlags(UINT nID, UINT nMask, UINT nFlags)
{
    Item* item = FindItem(nID);
    if (!item)
        return kNoSuchItem;
    const UINT before = item->flags & nMask;
    // Only the masked bits change: greying a checked item leaves its check mark, and MF_ENABLED,
    // which lacks the grey bit, clears it.
    item->flags = (item->flags & ~nMask) | (nFlags & nMask);
    return before;
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    return SetFlags(nIDEnableItem, MF_GRAYED, nEnable);
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck)
{
    if (Item* item = FindItem(nIDCheckItem))
        item->bCheckable = true;
    return SetFlags(nIDCheckItem, MF_CHECKED, nCheck);
}

UINT CMenu::CommandOfKey(QKeyCombination key) const
{
    // The first match in menu order wins; a greyed item is passed over, so a later one with the
    // same key can still answer.
    for (const Item& item : m_items)
        if (!(item.flags & (MF_SEPARATOR | MF_GRAYED)) && !KeyOfItem(item.text).isEmpty() &&
            KeyOfItem(item.text) == QKeySequence(key))
            return item.id;
    return 0;
}

UINT CMenu::TrackPopupMenu(QWidget* pOwner, int xScreen, int yScreen) const
{
    QMenu menu(pOwner);
    for (const Item& item : m_items) {
        if (item.flags & MF_SEPARATOR) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(item.text.str()));
        action->setData(item.id);
        action->setEnabled(!(item.flags & MF_GRAYED));
        action->setCheckable(item.bCheckable || (item.flags & MF_CHECKED) != 0);
        action->setChecked((item.flags & MF_CHECKED) != 0);
    }
    QAction* chosen = menu.exec(QPoint(xScreen, yScreen));
    // Closing the menu without a choice yields no action, hence 0.
    return chosen ? chosen->data().toUInt() : 0;
}
