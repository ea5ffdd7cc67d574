#include "CMenu.h"

#include <QAction>
#include <QMenu>

BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const char* pszNewItem)
{
    m_items.push_back(Item{nFlags, nIDNewItem, CString(pszNewItem)});
    return TRUE;
}

UINT CMenu::GetMenuState(UINT nID, UINT /*nFlags*/) const
{
    for (const Item& item : m_items)
        if (!(item.flags & MF_SEPARATOR) && item.id == nID)
            return item.flags;
    return kNoSuchItem;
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
    }
    QAction* chosen = menu.exec(QPoint(xScreen, yScreen));
    return chosen ? chosen->data().toUInt() : 0;
}
