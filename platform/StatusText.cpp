#include "StatusText.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

void Notify(QAccessibleInterface* pInterface, QAccessible::Event event)
{
    QAccessibleEvent news(pInterface, event);
    QAccessible::updateAccessibility(&news);
}

// One line as a notification: what a screen reader speaks when it shows, wherever the keyboard
// is. Each new line is a notification of its own, so that nothing a reader kept of an earlier one
// (its name, cached) can stand for it.
class NewsAccessible : public QAccessibleInterface {
public:
    NewsAccessible(QAccessibleInterface* pStatus, const QString& strLine)
        : m_pStatus(pStatus), m_strLine(strLine)
    {
    }

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_pStatus->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return m_pStatus; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? m_strLine : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return m_pStatus->rect(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return QAccessible::State(); }

private:
    QAccessibleInterface* m_pStatus;
    QString m_strLine;
};

// The status bar: its name is the template's text, its text (and value) the line.
class StatusAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StatusAccessible(StatusText* pStatus)
        : QAccessibleWidget(pStatus, QAccessible::StatusBar, pStatus->Name()),
          m_pNews(new NewsAccessible(this, pStatus->Text())),
          m_newsId(QAccessible::registerAccessibleInterface(m_pNews))
    {
    }
    ~StatusAccessible() override { QAccessible::deleteAccessibleInterface(m_newsId); }

    // The notification of the line shown goes; the new line's comes, and shows.
    void TellNews()
    {
        Notify(m_pNews, QAccessible::ObjectDestroyed);
        QAccessible::deleteAccessibleInterface(m_newsId);
        m_pNews = new NewsAccessible(this, Line());
        m_newsId = QAccessible::registerAccessibleInterface(m_pNews);
        Notify(m_pNews, QAccessible::ObjectCreated);
        Notify(m_pNews, QAccessible::ObjectShow);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int nIndex) const override { return nIndex == 0 ? m_pNews : nullptr; }
    int indexOfChild(const QAccessibleInterface* pChild) const override { return pChild == m_pNews ? 0 : -1; }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return rect().contains(x, y) ? m_pNews : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? Line() : QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The text interface: the line, read only, with no caret and nothing selected.
    void selection(int, int* pStart, int* pEnd) const override { *pStart = *pEnd = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int nStart, int nEnd) const override
    {
        const QString line = Line();
        if (nEnd < 0 || nEnd > line.size())
            nEnd = int(line.size());
        return nStart >= 0 && nStart < nEnd ? line.mid(nStart, nEnd - nStart) : QString();
    }
    int characterCount() const override { return int(Line().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* pStart, int* pEnd) const override
    {
        *pStart = 0;
        *pEnd = characterCount();
        return QString();
    }

private:
    QString Line() const { return static_cast<const StatusText*>(widget())->Text(); }

    NewsAccessible* m_pNews;
    QAccessible::Id m_newsId;
};

}  // namespace

StatusText::StatusText(const QString& strName, QWidget* pParent) : QWidget(pParent), m_strName(strName)
{
}

// The status bar's text changes, and a notification shows with the new line: Orca speaks a
// notification that shows, where it speaks a changed text only in the object with the keyboard.
void StatusText::SetText(const QString& strText)
{
    if (strText == m_strText)
        return;
    const QString before = std::exchange(m_strText, strText);
    if (!QAccessible::isActive())
        return;
    QAccessibleTextUpdateEvent update(this, 0, before, m_strText);
    QAccessible::updateAccessibility(&update);
    if (auto* status = dynamic_cast<StatusAccessible*>(QAccessible::queryAccessibleInterface(this)))
        status->TellNews();
}

QAccessibleInterface* StatusText::AccessibleFor(QObject* pObject)
{
    auto* status = dynamic_cast<StatusText*>(pObject);
    return status ? new StatusAccessible(status) : nullptr;
}
