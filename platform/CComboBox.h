// CComboBox: an edit field with a drop-down list of choices under it (the old editable combo
// box). The field is typed into as an edit field is; choosing an item from the list tells the
// dialog (CBN_SELCHANGE), and so does the list opening (CBN_DROPDOWN). Maps onto an editable
// QComboBox that never adds what is typed to its list and completes nothing. Leaves out sorting,
// item data and the list-only kinds. Unlike the old control, emptying the list leaves the field's
// text alone, since the list may change by itself while the player types; and an empty list opens
// too, showing one greyed row that says it is empty.
#pragma once

#include <functional>

#include "CWnd.h"

class CComboBox : public CWnd {
public:
    // Appends the item after the last one; returns its position.
    int AddString(const char* pszItem);
    // Empties the list; the field keeps its text, its cursor and its selection.
    void ResetContent();
    int GetCount() const;
    // The item last chosen from the list, or CB_ERR once the list has changed since.
    int GetCurSel() const;
    void GetLBText(int nIndex, CString& rString) const;
    // What the list shows when it opens with no items: one greyed row that cannot be chosen.
    // Without it, an empty list does not open.
    void SetEmptyListText(const char* pszText);

    // The layer's own: the widget of a template's combo box. onNotify hears the list opening
    // (CBN_DROPDOWN), just before it shows, and an item chosen from it (CBN_SELCHANGE), once the
    // field shows the item.
    static QWidget* CreateControl(QWidget* pParent, std::function<void(UINT nCode)> onNotify);
};
