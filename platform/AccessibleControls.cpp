/*
 * Installs one factory that Qt asks for an object's accessible interface. The factory tries focus
 * areas, status lines, dialog surfaces and radio buttons in turn, and its null answer sends Qt on
 * to its own interfaces. WithoutMnemonic also supplies the name a radio button reports.
 */
#include "AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>

#include "DialogSurface.h"
#include "FocusArea.h"
#include "StatusText.h"

namespace {

// The layer turns off Qt's own exclusiveness of radio buttons (it keeps each template group
// exclusive itself), and Qt then reads them as check boxes.
class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QAbstractButton* pRadio) : QAccessibleWidget(pRadio, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? AccessibleControls::WithoutMnemonic(Radio()->text())
                                      : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // Only the two check flags are set here, read from the button at each query; the rest
        // stays as the base class reports it.
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Radio()->isChecked();
        return state;
    }
    QStringList actionNames() const override
    {
        // The press action is listed first, and doAction turns it into a click on the button, so
        // the button's usual signals follow.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& strAction) override
    {
        if (strAction == pressAction())
            Radio()->click();
        else
            QAccessibleWidget::doAction(strAction);
    }

private:
    QAbstractButton* Radio() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* MakeAccessible(const QString& strClassName, QObject* pObject)
{
    if (QAccessibleInterface* area = FocusArea::AccessibleFor(pObject))
        return area;
    if (QAccessibleInterface* status = StatusText::AccessibleFor(pObject))
        return status;
    if (auto* surface = dynamic_cast<DialogSurface*>(pObject))
        return new QAccessibleWidget(surface,
                                     surface->parentWidget() ? QAccessible::Dialog : QAccessible::Window);
    if (strClassName == QLatin1String("QRadioButton"))
        return new RadioAccessible(static_cast<QAbstractButton*>(pObject));
    return nullptr;
}

}  // namespace

void AccessibleControls::Install()
{
    // The initialiser runs on the first call only; the comma expression gives it a value, since
    // installFactory returns none.
    static const bool bInstalled = (QAccessible::installFactory(MakeAccessible), true);
    (void)bInstalled;
}

QString AccessibleControls::WithoutMnemonic(const QString& strCaption)
{
    QString plain;
    plain.reserve(strCaption.size());
    for (qsizetype i = 0; i < strCaption.size(); ++i) {
        // The mark is skipped and the character after it copied unexamined, so "A&&B" gives "A&B";
        // a lone mark at the very end stays.
        if (strCaption[i] == u'&' && i + 1 < strCaption.size())
            ++i;
        plain += strCaption[i];
    }
    return plain;
}
