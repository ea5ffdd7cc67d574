// StatusText: the status line of a dialog whose window draws the line itself. The widget draws
// nothing and lets clicks through; it holds the line the dialog last set (SetWindowText). To
// assistive technology (a screen reader) it is a status bar whose text is the line, holding the
// line as a notification, a new one that shows with every new line, so that a screen reader speaks
// each new line wherever the keyboard is. Leaves out selection, text attributes and where each
// character stands.
#pragma once

#include <QString>
#include <QWidget>

class QAccessibleInterface;

class StatusText : public QWidget {
public:
    StatusText(const QString& strName, QWidget* pParent);

    const QString& Name() const { return m_strName; }
    const QString& Text() const { return m_strText; }
    // A line other than the one shown is told to assistive technology.
    void SetText(const QString& strText);

    // The interface through which assistive technology reads a status line; nullptr for another
    // object.
    static QAccessibleInterface* AccessibleFor(QObject* pObject);

private:
    QString m_strName;
    QString m_strText;
};
