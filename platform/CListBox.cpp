#include "CListBox.h"

#include <QListWidget>
#include <QScrollBar>

namespace {

QListWidget* ListOf(const CWnd* pWnd)
{
    return qobject_cast<QListWidget*>(pWnd->GetWidget());
}

void GiveLook(QListWidgetItem* pItem, const CListBox::LineLook& look)
{
    if (look.bRight)
        pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (look.color)
        pItem->setForeground(QColor(GetRValue(*look.color), GetGValue(*look.color), GetBValue(*look.color)));
    if (look.bItalic) {
        QFont font = pItem->font();
        font.setItalic(true);
        pItem->setFont(font);
    }
    if (look.pszDescription)
        pItem->setData(Qt::AccessibleDescriptionRole, QString::fromUtf8(look.pszDescription));
}

}  // namespace

// Whether the player is reading the newest lines is read off the list itself, at the moment a line
// comes: the list keeps no state of its own that a scroll by hand would have to keep in step.
int CListBox::AddString(const char* pszItem, const LineLook& look)
{
    QListWidget* list = ListOf(this);
    const QScrollBar* bar = list->verticalScrollBar();
    const bool bAtLastLine = bar->value() >= bar->maximum();
    auto* item = new QListWidgetItem(QString::fromUtf8(pszItem));
    GiveLook(item, look);
    list->addItem(item);
    if (bAtLastLine)
        list->scrollToBottom();
    return list->count() - 1;
}

int CListBox::AddString(const char* pszItem)
{
    return AddString(pszItem, LineLook{});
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
