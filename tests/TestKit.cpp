#include "TestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <malloc.h>

#include "platform/CDialog.h"
#include "platform/DialogSurface.h"

namespace testkit {

long long HeapBytesInUse()
{
    return static_cast<long long>(mallinfo2().uordblks);
}

namespace {

// Sleeps until an event comes, or about a millisecond has passed, then runs whatever is waiting
// until nothing is left. A wait that only an event can end goes on at once, one that another
// process or thread ends is seen within the millisecond, and a long wait leaves the processor to
// the programs, peers and other tests it waits for instead of spinning.
void RunEventsOrNap()
{
    QTimer nap;
    nap.setSingleShot(true);
    nap.setTimerType(Qt::PreciseTimer);
    nap.start(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > nTimeoutMs)
            return false;
        RunEventsOrNap();
    }
    return true;
}

void Pump(int nMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < nMs)
        RunEventsOrNap();
}

class BoxWatcher::Filter : public QObject {
public:
    explicit Filter(BoxWatcher* pOwner) : m_pOwner(pOwner) {}

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(pWatched)) {
                const QCheckBox* check = box->checkBox();
                m_pOwner->m_seen.push_back(BoxSeen{
                    box->text(), box->windowTitle(), box->icon(), box->parentWidget(), box->informativeText(),
                    check ? check->text() : QString(), check && check->isChecked()});
                // Handled from the box's own loop, once it runs.
                QPointer<QMessageBox> guarded(box);
                QTimer::singleShot(0, box, [this, guarded] {
                    if (guarded)
                        m_pOwner->m_handler(guarded);
                });
            }
        }
        return false;
    }

private:
    BoxWatcher* m_pOwner;
};

BoxWatcher::BoxWatcher() : m_pFilter(new Filter(this)), m_handler(CloseBox)
{
    qApp->installEventFilter(m_pFilter);
}

BoxWatcher::~BoxWatcher()
{
    qApp->removeEventFilter(m_pFilter);
    delete m_pFilter;
}

std::vector<QMessageBox*> BoxWatcher::OpenBoxes() const
{
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

void CloseBox(QMessageBox* pBox)
{
    if (QAbstractButton* ok = pBox->button(QMessageBox::Ok))
        ok->click();
    else
        pBox->accept();
}

QWidget* Control(CDialog& dlg, int nID)
{
    CWnd* control = dlg.GetDlgItem(nID);
    return control ? control->GetWidget() : nullptr;
}

QImage Picture(CDialog& dlg)
{
    auto* surface = static_cast<DialogSurface*>(dlg.GetWidget());
    surface->FlushPaint();
    return surface->Picture();
}

void ClickAt(CDialog& dlg, int x, int y)
{
    QTest::mouseClick(dlg.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
}

}  // namespace testkit
