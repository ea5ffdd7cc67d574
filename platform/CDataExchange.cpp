/*
 * Moves values between a dialog's child widgets and the variables it exchanges, in the direction
 * set by m_bSaveAndValidate. Text and integer fields share one lookup for the line edit, radio
 * groups are walked through the template, and wrappers are bound to their widgets. Integer input
 * passes through a strict parser, whose refusal sets m_bFailed and so stops the steps after it.
 */
#include "CDataExchange.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <climits>
#include <cstring>

#include "CDialog.h"
#include "CWinApp.h"
#include "ResourceTable.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// An edit field, or the field of a combo box.
QLineEdit* EditOf(CDataExchange* pDX, int nIDC)
{
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (!control)
        return nullptr;
    // A combo box without an editable field gives null here, as does any other kind of widget; the
    // text routines then leave both sides alone.
    if (auto* combo = qobject_cast<QComboBox*>(control->GetWidget()))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(control->GetWidget());
}

}  // namespace

BOOL ParseDialogInteger(const char* pszText, int* pValue)
{
    char text[32];
    std::strncpy(text, pszText, 31);
    // strncpy writes no terminator when the source fills all 31 characters.
    text[31] = '\0';

    const char* p = text;
    while (IsBlank(*p))
        ++p;
    const char first = *p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        // Saturates like the old conversion did, instead of overflowing.
        magnitude = std::min(magnitude * 10 + (*p++ - '0'), 1LL + INT_MAX);
    }
    long long value = negative ? -magnitude : magnitude;
    value = std::clamp<long long>(value, INT_MIN, INT_MAX);
    // Catches input without digits, such as "" or "+", and also "-0", whose first character is the
    // sign.
    if (value == 0 && first != '0')
        return FALSE;
    while (IsBlank(*p))
        ++p;
    if (*p != '\0')
        return FALSE;
    *pValue = int(value);
    return TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // The exchange runs again with each UpdateData, so a wrapper that already has its widget is
    // left as it is.
    if (pDX->m_bFailed || rControl.GetWidget())
        return;
    if (CWnd* control = pDX->m_pDlgWnd->GetDlgItem(nIDC))
        rControl.Attach(control->GetWidget());
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    QLineEdit* edit = EditOf(pDX, nIDC);
    if (pDX->m_bFailed || !edit)
        return;
    if (pDX->m_bSaveAndValidate)
        value = CString(edit->text().toStdString());
    else
        edit->setText(QString::fromUtf8(value.str()));
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    QLineEdit* edit = EditOf(pDX, nIDC);
    if (pDX->m_bFailed || !edit)
        return;
    if (!pDX->m_bSaveAndValidate) {
        edit->setText(QString::number(value));
        return;
    }
    int parsed = 0;
    if (ParseDialogInteger(edit->text().toStdString().c_str(), &parsed)) {
        value = parsed;
        return;
    }
    AfxMessageBox("Please enter an integer.", MB_ICONEXCLAMATION);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    // The variable keeps its former value, and UpdateData returns FALSE, which keeps OnOK from
    // closing the dialog.
    pDX->m_bFailed = TRUE;
}

// The group runs from nIDC up to the next control that starts a group.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    if (pDX->m_bFailed)
        return;
    const DialogTemplate* tmpl = pDX->m_pDlgWnd->m_pTemplate;
    std::size_t start = 0;
    while (start < tmpl->count && tmpl->items[start].id != nIDC)
        ++start;
    // Stays -1 when no button of the group is checked.
    if (pDX->m_bSaveAndValidate)
        value = -1;
    // Position counts each template item, not just radios: with radio, label, radio, the second
    // button is 2. m_controls has one entry per template item, so both share the index.
    for (std::size_t i = start, position = 0; i < tmpl->count; ++i, ++position) {
        if (i != start && (tmpl->items[i].style & CS_GROUP))
            break;
        auto* radio = qobject_cast<QRadioButton*>(pDX->m_pDlgWnd->m_controls[i].widget);
        if (!radio)
            continue;
        if (pDX->m_bSaveAndValidate) {
            if (radio->isChecked())
                value = int(position);
        } else {
            // Unchecks the others explicitly, because the buttons are made without Qt's
            // auto-exclusion; -1 clears the whole group.
            radio->setChecked(int(position) == value);
        }
    }
}
