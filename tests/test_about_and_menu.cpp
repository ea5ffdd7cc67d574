// The application's frame: start-up with and without sockets, the window's own menu with its
// About item and its random placement item (once, however often the start sequence runs), and
// the About box itself.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <vector>

#include "Fixtures.h"
#include "app/Quirnel.h"
#include "platform/IconPixmap.h"
#include "platform/TestSeams.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

// Yields nullptr until the box is actually visible, which is what lets WhenShown poll it as its
// find function.
QWidget* AboutBox()
{
    return ShownWindowTitled("About Quirnel");
}

// Gives nullptr unless the box has exactly one push button, so a second button added to the box
// fails the tests that use this instead of having one of the two clicked by chance.
QPushButton* OkButtonOf(QWidget* about)
{
    const auto buttons = about->findChildren<QPushButton*>();
    return buttons.size() == 1 ? buttons.front() : nullptr;
}

// Closes every About box that opens with its OK button, counting them.
class AboutCloser {
public:
    AboutCloser() { Arm(); }
    int Count() const { return m_nCount; }

private:
    // A WhenShown acts once and then stops its timer, so each box needs a fresh waiter. Assigning
    // the new one destroys the old one together with the lambda it holds. A waiter gives up after
    // its default 5000 ms, so the closer stops watching if no box opens within that time of the
    // last arming.
    void Arm()
    {
        m_pWaiter = std::make_unique<WhenShown>(AboutBox, [this](QWidget* about) {
            ++m_nCount;
            QTest::mouseClick(OkButtonOf(about), Qt::LeftButton);
            // Armed again only from the event loop: this waiter is still running.
            QTimer::singleShot(0, &m_context, [this] { Arm(); });
        });
    }
    QObject m_context;  // a re-arming still queued dies with the closer
    std::unique_ptr<WhenShown> m_pWaiter;
    int m_nCount = 0;
};

// Tallies of one walk through the menu. The flag starts true and stays true when there is no About
// item at all, so it means something only beside a check of abouts.
struct MenuCount {
    int separators = 0;
    int abouts = 0;
    int randomFleets = 0;
    int portMappings = 0;
    int playAgains = 0;
    int scores = 0;
    int sounds = 0;
    bool eachAboutAfterASeparator = true;
};

// Walks the menu by position and sorts the items by command number. The label checks are EXPECTs:
// a wrong text is reported as a failure, but the item is still counted. Items with other numbers
// are passed over without a count.
MenuCount CountMenu(CMenu& menu)
{
    MenuCount count;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = menu.GetItem(i);
        // Separators are told by their flag before any number is compared, so a separator's id
        // never matters.
        if (item.flags & MF_SEPARATOR) {
            ++count.separators;
        } else if (item.id == IDM_ABOUT) {
            EXPECT_EQ(item.text, "&About Fenrak...");
            ++count.abouts;
            // The test of i comes first and keeps an About at position 0 from asking for item -1;
            // such an About counts as one without a separator. Once false, the flag stays false
            // for the rest of the walk.
            count.eachAboutAfterASeparator &= i > 0 && (menu.GetItem(i - 1).flags & MF_SEPARATOR) != 0;
        } else if (item.id == IDM_RANDOM_FLEET) {
            EXPECT_EQ(item.text, "Rozstaw &losowo\tCtrl+L");
            ++count.randomFleets;
        } else if (item.id == IDM_PORT_MAPPING) {
            EXPECT_EQ(item.text, "Otwieraj port na &routerze");
            ++count.portMappings;
        } else if (item.id == IDM_PLAY_AGAIN) {
            EXPECT_EQ(item.text, "Graj &dalej po kazdej grze");
            ++count.playAgains;
        } else if (item.id == IDM_SCORES) {
            EXPECT_EQ(item.text, "&Wyniki...");
            ++count.scores;
        } else if (item.id == IDM_SOUNDS) {
            EXPECT_EQ(item.text, "D&zwieki");
            ++count.sounds;
        }
    }
    return count;
}

// Puts the real socket check back whatever the test does.
struct SocketProbeGuard {
    // Takes a plain function pointer, so a lambda passed here must capture nothing.
    explicit SocketProbeGuard(BOOL (*pfnProbe)()) { TestSeams::SetSocketProbe(pfnProbe); }
    ~SocketProbeGuard() { TestSeams::SetSocketProbe(nullptr); }
};

}  // namespace

TEST_F(MainWindowTest, the_menu_holds_each_of_its_items_once_however_often_the_start_state_returns)
{
    // Round 1 looks at the menu as SetUp left it, round 2 after the start sequence has run again,
    // round 3 after a click on the disconnect button. The same counts must hold in all three, so
    // an item appended again on the way back to the start state shows up as a 2.
    for (int runs = 1; runs <= 3; ++runs) {
        SCOPED_TRACE(runs);
        // The window gives the host field the focus itself.
        if (runs == 2) {
            EXPECT_EQ(Dlg().OnInitDialog(), FALSE);
        }
        if (runs == 3)
            QTest::mouseClick(static_cast<QPushButton*>(Widget(IDC_DISCONNECT)), Qt::LeftButton);
        const MenuCount count = CountMenu(*Dlg().GetSystemMenu(FALSE));
        EXPECT_EQ(count.separators, 6);
        EXPECT_EQ(count.abouts, 1);
        EXPECT_EQ(count.randomFleets, 1);
        EXPECT_EQ(count.portMappings, 1);
        EXPECT_EQ(count.playAgains, 1);
        EXPECT_EQ(count.scores, 1);
        EXPECT_EQ(count.sounds, 1);
        EXPECT_TRUE(count.eachAboutAfterASeparator);
    }
}

TEST_F(MainWindowTest, the_about_item_of_the_real_popup_opens_the_about_box_every_time)
{
    // Two more runs of the start sequence after the one in SetUp: if they added a second About,
    // the count of its label below would catch it.
    Dlg().OnInitDialog();
    Dlg().OnInitDialog();
    AboutCloser closer;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        QStringList seen;
        // Set up before the right click, because the popup may run its own loop inside that click
        // and only a timer gets a turn there. It writes to seen by reference, so seen has to be
        // declared first and outlive it.
        WhenShown chooser(OpenPopupMenu, [&](QWidget* w) {
            auto* menu = static_cast<QMenu*>(w);
            QAction* about = nullptr;
            for (QAction* action : menu->actions()) {
                seen << action->text();
                if (action->text() == "&About Fenrak...")
                    about = action;
            }
            // With no About to click, the menu is closed by hand; left open, the popup would keep
            // its hold on the input.
            if (!about) {
                menu->close();
                return;
            }
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(about).center());
        });
        // A right click on the bare surface, delivered as the window system delivers it.
        QTest::mouseClick(Surface()->windowHandle(), Qt::RightButton, Qt::NoModifier, QPoint(450, 490));
        // The closer lives across both rounds, so its count is a running total: 1 after the first
        // round, 2 after the second.
        ASSERT_TRUE(WaitFor([&] { return closer.Count() == k + 1; }));
        EXPECT_TRUE(chooser.Acted());
        EXPECT_EQ(seen.count("&About Fenrak..."), 1);
        EXPECT_TRUE(IsOpen());
    }
}

TEST_F(MainWindowTest, the_about_command_ignores_its_low_four_bits_and_other_commands_open_nothing)
{
    struct Case {
        UINT id;
        bool opens;
    };
    // The first three ids differ only in their low four bits (0, 3 and 0xF added to IDM_ABOUT) and
    // must all open the box. In a system command those bits are the system's own, so a handler
    // masks them off before comparing.
    const std::vector<Case> cases = {
        {IDM_ABOUT, true}, {IDM_ABOUT | 3, true}, {IDM_ABOUT | 0xF, true},
        {0x0020, false},   {0x0000, false},       {0xF010, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new closer for each case, so the count starts at 0. It has to exist before the command
        // is sent, since a modal box holds up OnSysCommand until something closes it.
        AboutCloser closer;
        Dlg().OnSysCommand(c.id, 0);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(closer.Count(), c.opens ? 1 : 0);
        EXPECT_TRUE(IsOpen());
    }
}

TEST_F(MainWindowTest, the_close_command_of_the_menu_closes_the_window_without_reading_the_fields)
{
    // Text that is no number, so reading the fields would raise a warning box. The Close button
    // does read them: in the start-up test below the same text brings up a box and the window
    // stays open.
    Edit(IDC_PORT)->setText("abc");
    BoxWatcher boxes;
    Dlg().OnSysCommand(SC_CLOSE, 0);
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(MainWindowTest, the_about_box_shows_the_icon_the_version_line_and_an_ok_button)
{
    // Opened with Create and not DoModal, so the test can look at the box without a modal loop in
    // the way.
    CAboutDlg about(&Dlg());
    ASSERT_TRUE(about.Create());
    QWidget* box = about.GetWidget();
    EXPECT_EQ(box->windowTitle(), "About Quirnel");
    EXPECT_EQ(box->parentWidget(), Surface());
    EXPECT_EQ(box->size(), QSize(437, 125));
    EXPECT_FALSE(box->windowFlags() & Qt::WindowMinMaxButtonsHint);

    const QLabel* icon = nullptr;
    const QLabel* line = nullptr;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        // The icon's label is told by its pixmap and the version line by its exact text; any other
        // label is ignored.
        if (!label->pixmap().isNull())
            icon = label;
        else if (label->text() == "Gra w fenrak ver 0.1")
            line = label;
    }
    // Fatal, because the icon is dereferenced below. The version line only has to exist, so its
    // check may fail and let the test go on.
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(line, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    // Compared as images, pixel by pixel, against the main window's own icon rendered at the same
    // 32 pixels.
    EXPECT_EQ(icon->pixmap().toImage(), IconPixmap(QuirnelDlgProbe::Icon(Dlg()), 32).toImage());

    QPushButton* ok = OkButtonOf(box);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_EQ(about.GetDlgItem(IDOK)->GetWidget(), ok);
    // The focus starts on OK, so Enter ends the box.
    EXPECT_EQ(box->focusWidget(), ok);
    // focusWidget() names the child that would get the keyboard even in an inactive window, while
    // hasFocus() is true only in the active one. The box must therefore be active before the last
    // check.
    box->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == box; }));
    EXPECT_TRUE(ok->hasFocus());
}

TEST_F(MainWindowTest, the_about_boxs_ok_is_the_default_button_and_is_drawn_as_one)
{
    CAboutDlg about(&Dlg());
    ASSERT_TRUE(about.Create());
    QPushButton* ok = OkButtonOf(about.GetWidget());
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    // The same button is drawn twice with only its default state changed, so a difference between
    // the images can come from nothing else.
    const QImage asDefault = ok->grab().toImage();
    ok->setDefault(false);
    EXPECT_NE(ok->grab().toImage(), asDefault) << "a default button must look different";

    // The main window has no default button.
    for (const QPushButton* button : Surface()->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
}

TEST_F(MainWindowTest, ok_enter_escape_and_the_close_box_all_end_the_about_box)
{
    struct Case {
        const char* what;
        std::function<void(QWidget*)> close;
        INT_PTR result;
    };
    const std::vector<Case> cases = {
        {"OK", [](QWidget* about) { QTest::mouseClick(OkButtonOf(about), Qt::LeftButton); }, IDOK},
        {"Enter", [](QWidget* about) { QTest::keyClick(OkButtonOf(about), Qt::Key_Return); }, IDOK},
        {"Escape", [](QWidget* about) { QTest::keyClick(OkButtonOf(about), Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](QWidget* about) { about->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAboutDlg about(&Dlg());
        // Must be waiting before DoModal, which returns only when the box has ended. The box is
        // looked for by title from inside that loop.
        WhenShown closer(AboutBox, c.close);
        EXPECT_EQ(about.DoModal(), c.result);
        EXPECT_TRUE(closer.Acted());
        EXPECT_FALSE(about.GetWidget()->isVisible());
        EXPECT_TRUE(IsOpen());
    }
}

// While the box is open the main window takes no click and no key; once it has closed, the
// same click goes through.
TEST_F(MainWindowTest, the_about_box_is_modal_to_the_main_window)
{
    // The input goes to the QWindow, the way the window system delivers it, because that is where
    // Qt holds back events for a window blocked by a modal one. Sent straight to a widget, a click
    // would get past that block and prove nothing.
    QWindow* mainWindow = Surface()->windowHandle();
    // geometry() is in the parent's coordinates; it serves as a point in the window because the
    // button lies directly on the surface.
    const QPoint closeButton = Widget(IDC_CLOSE)->geometry().center();
    bool wasModal = false;
    WhenShown tryMainWindow(AboutBox, [&](QWidget* about) {
        wasModal = QApplication::activeModalWidget() == about;
        QTest::mouseClick(mainWindow, Qt::LeftButton, Qt::NoModifier, closeButton);
        QTest::keyClick(mainWindow, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(IsOpen());
        EXPECT_TRUE(about->isVisible());
        // Ends the modal loop, without which OnSysCommand below would not return.
        QTest::mouseClick(OkButtonOf(about), Qt::LeftButton);
    });
    Dlg().OnSysCommand(IDM_ABOUT, 0);
    EXPECT_TRUE(tryMainWindow.Acted());
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(IsOpen());

    ASSERT_TRUE(Reactivate());
    // Shows also that the point was right: the earlier click did nothing because of the box, not
    // because it missed the button.
    QTest::mouseClick(mainWindow, Qt::LeftButton, Qt::NoModifier, closeButton);
    EXPECT_FALSE(IsOpen());
}

// Wyniki: every opponent's totals, and how many of this player's games the computer the window
// starts has learned from (it meets this machine), as the files kept between runs hold them.
TEST_F(MainWindowTest, wyniki_shows_the_totals_and_the_games_the_computer_learned_from)
{
    const QString state = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME")) + "/quirnel";
    // The run's state folder starts empty, and opening a file for writing does not create the
    // folders above it.
    QDir().mkpath(state);
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(state + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The watcher is in place before the command that opens the box. If no box came, an empty
    // BoxSeen is returned, so the caller's comparison fails instead of front() being called on an
    // empty list.
    const auto wyniki = [&] {
        BoxWatcher boxes;
        Dlg().OnSysCommand(IDM_SCORES, 0);
        EXPECT_EQ(boxes.Seen().size(), 1u);
        return boxes.Seen().empty() ? BoxSeen{} : boxes.Seen().front();
    };
    write("scores", "");
    write("habits", "");
    EXPECT_EQ(wyniki().text, "Nie rozegrano jeszcze zadnej gry");

    write("scores", "2 1 komputer:hard\n");
    // Only the loopback entry's 3 games may appear in the text; had the other host's 1 been added,
    // it would say 4. The score line above reads as 2 won and 1 lost, and its "komputer:hard" is
    // shown as "komputer (hard)".
    write("habits", "quirnel-habits 1\n3 500 - host:127.0.0.1\n1 500 - host:192.168.1.5\n");
    const BoxSeen box = wyniki();
    EXPECT_EQ(box.text, "komputer (hard): wygrane 2, przegrane 1\n\nKomputer nauczyl sie z 3 twoich gier");
    EXPECT_EQ(box.caption, "Wyniki");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    QFile::remove(state + "/scores");
    // The listener that clears kept files before each test removes the scores but not the habits,
    // so these would otherwise stay for the tests that follow in this run.
    QFile::remove(state + "/habits");
}

// A plain TEST and not the window fixture, whose SetUp would open a main window of its own and
// spoil the check that none is shown.
TEST(StartUp, without_sockets_one_box_is_shown_and_no_window_opens)
{
    SocketProbeGuard failing([]() -> BOOL { return FALSE; });
    BoxWatcher boxes;
    std::vector<QString> shownWindows;
    // Polls during InitInstance for a visible top-level window other than a message box, so even
    // one that opened and closed again before the checks below could be noted.
    WhenShown anyWindow(
        [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !qobject_cast<QMessageBox*>(w))
                    return w;
            // The cast gives both returns the type QWidget*, which the lambda's deduced return
            // type needs.
            return static_cast<QWidget*>(nullptr);
        },
        [&](QWidget* w) { shownWindows.push_back(w->windowTitle()); });

    // FALSE here and in the test with sockets alike, so the result does not tell a failed start
    // from a finished run; the boxes and windows do.
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Windows sockets initialization failed.");
    EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Seen()[0].owner, nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    QCoreApplication::sendPostedEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << "a window is shown: " << w->windowTitle().toStdString();
    EXPECT_TRUE(shownWindows.empty());
}

TEST(StartUp, with_sockets_the_main_window_runs_modally_and_owns_the_boxes_until_it_closes)
{
    BoxWatcher boxes;
    bool mainWndWasSet = false;
    // Plays the user from inside InitInstance, which does not return until the main window has
    // closed. The closing Escape is therefore what lets the test go on.
    WhenShown user(
        [] { return ShownWindowTitled("Fenrak"); },
        [&](QWidget* window) {
            mainWndWasSet = theApp.m_pMainWnd && theApp.m_pMainWnd->GetWidget() == window;
            auto* port =
                static_cast<QLineEdit*>(Control(*static_cast<CDialog*>(theApp.m_pMainWnd), IDC_PORT));
            port->setText("abc");
            QTest::mouseClick(Control(*static_cast<CDialog*>(theApp.m_pMainWnd), IDC_CLOSE), Qt::LeftButton);
            EXPECT_TRUE(window->isVisible());
            ASSERT_EQ(boxes.Seen().size(), 1u);
            EXPECT_EQ(boxes.Seen()[0].owner, window);
            // Escape closes the window although the port still holds "abc", and adds no second
            // box: the count after InitInstance is still 1.
            QTest::keyClick(window, Qt::Key_Escape);
        });

    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_TRUE(user.Acted());
    EXPECT_TRUE(mainWndWasSet);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer.");
    EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

namespace {

// A message box is a dialog of its own window, whatever the platform: its caption is its title,
// and the window it belongs to is its transient parent, so a compositor puts it over that window.
// (Made window-modal, Qt's box would turn itself into a sheet, which Wayland shows untitled and
// out of place.)
TEST_F(MainWindowTest, a_message_box_is_a_titled_dialog_over_its_window)
{
    BoxWatcher boxes;
    QWindow* transientParent = nullptr;
    Qt::WindowType type = Qt::Widget;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    // The box's properties are copied out while it is open, since it need not exist any more when
    // the checks run. The handler then closes the box itself.
    boxes.SetHandler([&](QMessageBox* box) {
        transientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        type = box->windowType();
        title = box->windowTitle();
        modality = box->windowModality();
        CloseBox(box);
    });
    ClickAt(Dlg(), 115, 175);  // the own board, with no connection: the warning box
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kNotConnected);
    EXPECT_EQ(title, "Ostrzezenie");
    EXPECT_EQ(type, Qt::Dialog);
    // Window-modal and yet of type Dialog: the two checks together show that setting the modality
    // did not turn the box into a sheet.
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(transientParent, Surface()->windowHandle());
}

}  // namespace
