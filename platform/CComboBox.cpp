#include "CComboBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// The one seam where Qt's popup becomes the dialog's CBN_DROPDOWN: QComboBox has no signal for
// its list opening.
class DropDownComboBox : public QComboBox {
public:
    DropDownComboBox(QWidget* pParent, std::function<void(UINT)> onNotify)
        : QComboBox(pParent), m_onNotify(std::move(onNotify))
    {
    }

    void showPopup() override
    {
        m_onNotify(CBN_DROPDOWN);
        QComboBox::showPopup();
    }

private:
    std::function<void(UINT)> m_onNotify;
};

QComboBox* ComboOf(const CWnd* pWnd)
{
    return qobject_cast<QComboBox*>(pWnd->GetWidget());
}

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
}

int CComboBox::GetCount() const
{
    return ComboOf(this)->count();
}

int CComboBox::GetCurSel() const
{
    return ComboOf(this)->currentIndex();
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    rString = CString(ComboOf(this)->itemText(nIndex).toStdString());
}
