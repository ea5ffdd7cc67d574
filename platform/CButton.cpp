/*
 * Carries the check state between callers and the Qt button widget.
 */
#include "CButton.h"

#include <QAbstractButton>

int CButton::GetCheck() const
{
    auto* button = qobject_cast<QAbstractButton*>(GetWidget());
    return button && button->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int nCheck)
{
    // Any other widget, or none, is silently left alone.
    if (auto* button = qobject_cast<QAbstractButton*>(GetWidget()))
        button->setChecked(nCheck != 0);
}
