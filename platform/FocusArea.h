// FocusArea: an area of a dialog's own painting that Tab reaches, such as a game board. The widget
// draws nothing, lets clicks through to the window and hands its keys to the dialog. To assistive
// technology (a screen reader) it is a table of cells that the dialog names (CDialog::GetAreaTable),
// with a header for each row and column, and the cell of the keyboard's cursor is its focused cell.
// Leaves out selection, cells that span others and a caption object: the table's name is its caption.
#pragma once

#include <QString>
#include <QWidget>

#include "CDialog.h"

class QAccessibleInterface;

class FocusArea : public QWidget {
public:
    FocusArea(const CDialog* pOwner, UINT nID, const QString& strName, QWidget* pParent);

    const QString& Name() const { return m_strName; }
    // The table as the dialog gave it last; asked again once a paint may have changed it.
    const CDialog::AreaTable& Table() const;
    // The cursor's cell while the area has the keyboard, else -1.
    int FocusedCell() const;
    // Tells assistive technology, when it listens, what changed since it was last told: the cells
    // whose names changed, and the focused cell when the cursor moved or the area took the keyboard.
    // The dialog's surface calls it after each paint.
    void TellChanges();

    // The interface through which assistive technology reads an area; nullptr for another object.
    static QAccessibleInterface* AccessibleFor(QObject* pObject);

protected:
    bool event(QEvent* pEvent) override;

private:
    const CDialog* m_pOwner;
    UINT m_nID;
    QString m_strName;
    mutable CDialog::AreaTable m_table;
    mutable bool m_bStale = true;
    // The focused cell assistive technology was last told of; -1 while the area lacks the keyboard.
    int m_nToldFocus = -1;
};
