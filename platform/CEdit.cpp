#include "CEdit.h"

#include <QLineEdit>

namespace {
QLineEdit* EditOf(const CWnd* pWnd)
{
    return qobject_cast<QLineEdit*>(pWnd->GetWidget());
}

qsizetype Utf8Length(const QString& text)
{
    return text.toUtf8().size();
}
}  // namespace

// What the user typed or pasted ends at the cursor, so the excess is cut there, whole
// characters at a time, and the rest of the line is kept.
void CEdit::LimitText(int nMaxBytes)
{
    QLineEdit* edit = EditOf(this);
    QObject::disconnect(edit, &QLineEdit::textEdited, nullptr, nullptr);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, nMaxBytes](const QString& text) {
        if (Utf8Length(text) <= nMaxBytes)
            return;
        QString kept = text;
        int cursor = edit->cursorPosition();
        while (Utf8Length(kept) > nMaxBytes && cursor > 0) {
            const int width = (cursor >= 2 && kept.at(cursor - 1).isLowSurrogate()) ? 2 : 1;
            kept.remove(cursor - width, width);
            cursor -= width;
        }
        while (Utf8Length(kept) > nMaxBytes)
            kept.chop(kept.back().isLowSurrogate() ? 2 : 1);
        edit->setText(kept);
        edit->setCursorPosition(cursor);
    });
}

void CEdit::ReplaceSel(const char* pszNewText)
{
    EditOf(this)->insert(QString::fromUtf8(pszNewText));
}
