#include "CListBox.h"

#include <QListWidget>
#include <QScrollBar>

namespace {

QListWidget* ListOf(const CWnd* pWnd)
{
    return qobject_cast<QListWidget*>(pWnd->GetWidget());
}

// The classic desktop's dark blue: plain to read on the white list, and far from the grey.
const QColor kOwnLineColor(0, 0, 128);
const QColor kProgramLineColor(112, 112, 112);

void GiveLook(QListWidgetItem* pItem, CListBox::LineKind kind)
{
    switch (kind) {
    case CListBox::LineKind::Own:
        pItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pItem->setForeground(kOwnLineColor);
        break;
    case CListBox::LineKind::Program: {
        QFont font = pItem->font();
        font.setItalic(true);
        pItem->setFont(font);
        pItem->setForeground(kProgramLineColor);
        break;
    }
    case CListBox::LineKind::Plain:
    case CListBox::LineKind::Opponent:
        break;
    }
}

}  // namespace

// Whether the player is reading the newest lines is read off the list itself, at the moment a line
// comes: the list keeps no state of its own that a scroll by hand would have to keep in step.
int CListBox::AddString(const char* pszItem, LineKind kind)
{
    QListWidget* list = ListOf(this);
    const QScrollBar* bar = list->verticalScrollBar();
    const bool bAtLastLine = bar->value() >= bar->maximum();
    auto* item = new QListWidgetItem(QString::fromUtf8(pszItem));
    GiveLook(item, kind);
    list->addItem(item);
    if (bAtLastLine)
        list->scrollToBottom();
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
