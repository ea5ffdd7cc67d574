#include "CListBox.h"

#include <QListWidget>

namespace {
QListWidget* ListOf(const CWnd* pWnd)
{
    return qobject_cast<QListWidget*>(pWnd->GetWidget());
}
}  // namespace

// The list does not scroll to the new line: it stays where the user left it.
int CListBox::AddString(const char* pszItem)
{
    QListWidget* list = ListOf(this);
    list->addItem(QString::fromUtf8(pszItem));
    return list->count() - 1;
}

int CListBox::GetCount() const
{
    return ListOf(this)->count();
}

int CListBox::SetTopIndex(int nIndex)
{
    QListWidget* list = ListOf(this);
    QListWidgetItem* item = list->item(nIndex);
    if (!item)
        return LB_ERR;
    list->scrollToItem(item, QAbstractItemView::PositionAtTop);
    return 0;
}
