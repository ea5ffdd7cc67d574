#include "CComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// What the player has in the field: QComboBox puts an item's text there whenever its list is
// emptied or gets a first item, and the field must not change under the player's hands.
class FieldState {
public:
    explicit FieldState(const QLineEdit* edit)
        : m_text(edit->text()), m_nCursor(edit->cursorPosition()), m_nSelectionStart(edit->selectionStart()),
          m_nSelectionLength(int(edit->selectedText().size())), m_bModified(edit->isModified())
    {
    }

    void RestoreTo(QLineEdit* edit) const
    {
        if (edit->text() == m_text)
            return;
        edit->setText(m_text);
        if (m_nSelectionStart >= 0)
            edit->setSelection(m_nSelectionStart, m_nSelectionLength);
        else
            edit->setCursorPosition(m_nCursor);
        edit->setModified(m_bModified);
    }

private:
    QString m_text;
    int m_nCursor;
    int m_nSelectionStart;
    int m_nSelectionLength;
    bool m_bModified;
};

// The one seam where Qt's popup becomes the dialog's CBN_DROPDOWN: QComboBox has no signal for
// its list opening. A list opened with no items shows one greyed row that says so and cannot be
// chosen, for as long as it is open: QComboBox opens nothing when it has no items, and the Escape
// meant to close the list would close the dialog instead.
class DropDownComboBox : public QComboBox {
public:
    DropDownComboBox(QWidget* pParent, std::function<void(UINT)> onNotify)
        : QComboBox(pParent), m_onNotify(std::move(onNotify))
    {
    }

    void showPopup() override
    {
        m_onNotify(CBN_DROPDOWN);
        if (count() == 0)
            AddEmptyRow();
        // Every row whole: a list only as wide as the field would cut a long one short.
        QAbstractItemView* rows = view();
        rows->setMinimumWidth(rows->sizeHintForColumn(0) + rows->verticalScrollBar()->sizeHint().width() +
                              2 * rows->frameWidth());
        QComboBox::showPopup();
    }

    void hidePopup() override
    {
        QComboBox::hidePopup();
        DropEmptyRow();
    }

    void SetEmptyText(const QString& text) { m_emptyText = text; }
    bool HasEmptyRow() const { return m_bEmptyRow; }

    void AddEmptyRow()
    {
        if (m_emptyText.isEmpty() || m_bEmptyRow)
            return;
        const FieldState field(lineEdit());
        const QSignalBlocker quiet(this);
        addItem(m_emptyText);
        if (auto* items = qobject_cast<QStandardItemModel*>(model()))
            items->item(0)->setFlags(Qt::NoItemFlags);
        setCurrentIndex(-1);
        field.RestoreTo(lineEdit());
        m_bEmptyRow = true;
    }

    void DropEmptyRow()
    {
        if (!m_bEmptyRow)
            return;
        const FieldState field(lineEdit());
        const QSignalBlocker quiet(this);
        removeItem(0);
        field.RestoreTo(lineEdit());
        m_bEmptyRow = false;
    }

private:
    std::function<void(UINT)> m_onNotify;
    QString m_emptyText;
    bool m_bEmptyRow = false;
};

QComboBox* ComboOf(const CWnd* pWnd)
{
    return qobject_cast<QComboBox*>(pWnd->GetWidget());
}

DropDownComboBox* DropDownOf(const CWnd* pWnd)
{
    return dynamic_cast<DropDownComboBox*>(pWnd->GetWidget());
}

int EmptyRows(const CWnd* pWnd)
{
    const DropDownComboBox* combo = DropDownOf(pWnd);
    return combo && combo->HasEmptyRow() ? 1 : 0;
}

}  // namespace

QWidget* CComboBox::CreateControl(QWidget* pParent, std::function<void(UINT nCode)> onNotify)
{
    auto* combo = new DropDownComboBox(pParent, onNotify);
    combo->setEditable(true);
    // What is typed stays typed: Enter adds nothing to the list, and the list completes nothing.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    QObject::connect(combo, &QComboBox::activated, combo, [onNotify] { onNotify(CBN_SELCHANGE); });
    return combo;
}

int CComboBox::AddString(const char* pszItem)
{
    if (DropDownComboBox* dropDown = DropDownOf(this))
        dropDown->DropEmptyRow();
    QComboBox* combo = ComboOf(this);
    const FieldState field(combo->lineEdit());
    const QSignalBlocker quiet(combo);
    combo->addItem(QString::fromUtf8(pszItem));
    if (combo->count() == 1)
        combo->setCurrentIndex(-1);
    field.RestoreTo(combo->lineEdit());
    return combo->count() - 1;
}

void CComboBox::ResetContent()
{
    QComboBox* combo = ComboOf(this);
    const FieldState field(combo->lineEdit());
    const QSignalBlocker quiet(combo);
    combo->clear();
    field.RestoreTo(combo->lineEdit());
    // A list emptied while it is open says that it is empty.
    if (DropDownComboBox* dropDown = DropDownOf(this)) {
        dropDown->DropEmptyRow();
        if (combo->view()->isVisible())
            dropDown->AddEmptyRow();
    }
}

void CComboBox::SetEmptyListText(const char* pszText)
{
    if (DropDownComboBox* dropDown = DropDownOf(this))
        dropDown->SetEmptyText(QString::fromUtf8(pszText));
}

int CComboBox::GetCount() const
{
    return ComboOf(this)->count() - EmptyRows(this);
}

int CComboBox::GetCurSel() const
{
    return EmptyRows(this) ? CB_ERR : ComboOf(this)->currentIndex();
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    rString = CString(ComboOf(this)->itemText(nIndex).toStdString());
}
