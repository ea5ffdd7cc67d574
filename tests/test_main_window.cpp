// The main window as the user meets it: its start state, the role radios, the ways it is
// closed (and the ways it refuses to close), and where the keyboard focus goes.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "platform/CComboBox.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

// Tries one widget class after another and returns the text that class shows. A null pointer fails
// every cast, and so does a widget of another class such as the chat list. Both give a null
// QString, which compares equal to "", the text the start table expects for IDC_SENT.
QString TextOf(QWidget* w)
{
    // QAbstractButton covers push buttons and radio buttons alike. The text keeps its mnemonic
    // mark, so callers compare with "&Klient", not "Klient".
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    // For an editable combo box currentText() is what stands in its edit field, so the host field
    // gives "loopback" even with an empty list.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(w))
        return group->title();
    return {};
}

// Checks that exactly one box was shown and that it is the port warning. An ASSERT in a helper
// returns from the helper alone, so the calling test goes on after a failure here.
void ExpectIntegerBox(const BoxWatcher& boxes)
{
    // Has to be fatal: with no box recorded, the Seen()[0] below would read past the end.
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer.");
    EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
}

}  // namespace

// Uses no fixture because the dialog is only constructed, never opened, hence the null widget. The
// role is -1 here and becomes 0 once the window opens, so the two states can be told apart.
TEST(MainWindowObject, before_the_window_opens_there_is_no_role_no_server_and_port_zero)
{
    CQuirnelDlg dlg;
    EXPECT_EQ(dlg.GetWidget(), nullptr);
    EXPECT_EQ(QuirnelDlgProbe::Role(dlg), -1);
    EXPECT_EQ(QuirnelDlgProbe::Server(dlg), "");
    EXPECT_EQ(QuirnelDlgProbe::Port(dlg), 0);
    EXPECT_EQ(QuirnelDlgProbe::Message(dlg), "");
    EXPECT_EQ(QuirnelDlgProbe::Target(dlg), "");
    EXPECT_NE(QuirnelDlgProbe::Icon(dlg), nullptr);
}

TEST_F(MainWindowTest, every_control_starts_with_its_caption_text_and_enabled_state)
{
    struct Row {
        int id;
        bool enabled;
        const char* text;
    };
    // One row for each control with an ID: whether it starts enabled, and its text with the
    // mnemonic mark. The chat and shot controls, their labels and the shot's group box start
    // disabled, since there is no opponent yet.
    const std::vector<Row> rows = {
        {IDC_SEND, false, "&Wyslij"},
        {IDC_ROLE_GROUP, true, "Typ quirnel"},
        {IDC_CLIENT, true, "&Klient"},
        {IDC_SERVER, true, "&Serwer"},
        {IDC_SERVER_LABEL, true, "Nazwa serwera:"},
        {IDC_SERVER_NAME, true, "loopback"},
        {IDC_PORT_LABEL, true, "Port serwera:"},
        {IDC_PORT, true, "4000"},
        {IDC_CONNECT, true, "&Polacz"},
        {IDC_DISCONNECT, true, "&Rozlacz"},
        {IDC_MESSAGE_LABEL, false, "Komunikat:"},
        {IDC_MESSAGE, false, ""},
        {IDC_SENT, true, ""},
        {IDC_CONNECTION_GROUP, true, ""},
        {IDC_CLOSE, true, "&Zamknij"},
        {IDC_TARGET_LABEL, false, "Oddales strzal na pole:"},
        {IDC_FIRE, false, "S&trzal"},
        {IDC_TARGET, false, ""},
        {IDC_FIRE_GROUP, false, "Laduj i wystrzel"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        QWidget* w = Widget(row.id);
        // Stops the test at a missing control, as the checks below dereference the pointer.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->isEnabled(), row.enabled);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(TextOf(w), row.text);
    }
    EXPECT_TRUE(As<QRadioButton>(IDC_CLIENT)->isChecked());
    EXPECT_FALSE(As<QRadioButton>(IDC_SERVER)->isChecked());
    EXPECT_EQ(As<QListWidget>(IDC_SENT)->count(), 0);
    // The members bound to controls hold the very widgets of the template.
    EXPECT_EQ(QuirnelDlgProbe::SentList(Dlg()).GetWidget(), Widget(IDC_SENT));
    EXPECT_EQ(QuirnelDlgProbe::ConnectButton(Dlg()).GetWidget(), Widget(IDC_CONNECT));
}

TEST_F(MainWindowTest, the_controls_without_a_number_are_there_and_frame_the_painted_boards)
{
    QLabel* sentLabel = nullptr;
    // These labels have no ID to look them up by, so the text is the key. findChildren() searches
    // the whole widget tree, and the pointer stays null if no label matches.
    for (QLabel* label : Surface()->findChildren<QLabel*>())
        if (label->text() == "Wyslane:")
            sentLabel = label;
    ASSERT_NE(sentLabel, nullptr);
    EXPECT_TRUE(sentLabel->isVisible());

    QGroupBox* board = nullptr;
    QGroupBox* info = nullptr;
    for (QGroupBox* group : Surface()->findChildren<QGroupBox*>()) {
        if (group->title() == "Plansza")
            board = group;
        if (group->title() == "Info")
            info = group;
    }
    ASSERT_NE(board, nullptr);
    ASSERT_NE(info, nullptr);
    // The paint draws both grids with their labels (x 75..800, y 140..486) and the status line at
    // (50, 525) in pixels, whatever the frames' dialog units work out to.
    EXPECT_TRUE(board->geometry().contains(QRect(QPoint(75, 140), QPoint(800, 486))));
    EXPECT_TRUE(info->geometry().contains(QPoint(50, 525)));
    // This constructor takes a width and a height, hence the subtractions: 861 by 377 pixels,
    // covering x 14..874 and y 125..501. The QRect built from two points above includes both
    // corners, so the board frame must reach at least to (800, 486).
    EXPECT_EQ(board->geometry(), QRect(14, 125, 875 - 14, 502 - 125));
}

TEST_F(MainWindowTest, the_window_is_titled_fenrak_has_a_fixed_client_area_and_no_min_or_max_box)
{
    EXPECT_EQ(Surface()->windowTitle(), "Fenrak");
    EXPECT_EQ(Surface()->size(), QSize(885, 569));
    // A minimum and a maximum equal to the size are what keep the user from resizing the window.
    EXPECT_EQ(Surface()->minimumSize(), QSize(885, 569));
    EXPECT_EQ(Surface()->maximumSize(), QSize(885, 569));
    const Qt::WindowFlags flags = Surface()->windowFlags();
    // The mask isolates the window type. Qt::Dialog contains the Qt::Window bit, so testing that
    // bit alone would also pass for a dialog.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(Surface()->windowIcon().isNull());
}

TEST_F(MainWindowTest, the_focus_starts_in_the_server_name_with_loopback_selected)
{
    EXPECT_EQ(FocusID(), IDC_SERVER_NAME);
    // The focus belongs to the combo box itself, while the selection checked below is that of the
    // line edit inside it.
    EXPECT_EQ(QApplication::focusWidget(), Widget(IDC_SERVER_NAME));
    EXPECT_EQ(Edit(IDC_SERVER_NAME)->selectedText(), "loopback");
}

TEST_F(MainWindowTest, opening_the_window_puts_the_state_into_its_start_values)
{
    CQuirnelDlg& d = Dlg();
    EXPECT_EQ(QuirnelDlgProbe::Role(d), 0);
    EXPECT_EQ(QuirnelDlgProbe::Server(d), "loopback");
    EXPECT_EQ(QuirnelDlgProbe::Port(d), 4000);
    EXPECT_EQ(QuirnelDlgProbe::Masts(d), 0);
    EXPECT_EQ(QuirnelDlgProbe::LastShot(d), 0);
    EXPECT_EQ(QuirnelDlgProbe::MyHits(d), 0);
    EXPECT_EQ(QuirnelDlgProbe::EnemyHits(d), 0);
    EXPECT_EQ(QuirnelDlgProbe::Banner(d), 0);
    EXPECT_EQ(d.Phase(), GamePhase::Idle);
    EXPECT_EQ(QuirnelDlgProbe::Info(d), "Uzyskaj polaczenie sieciowe z przeciwnikiem");
    // All four boards must be empty in every cell. The index is streamed so that a failure names
    // the cell.
    for (int i = 0; i < kCells; ++i) {
        EXPECT_EQ(QuirnelDlgProbe::OwnBoard(d)[i], 0) << i;
        EXPECT_EQ(QuirnelDlgProbe::EnemyFleet(d)[i], 0) << i;
        EXPECT_EQ(QuirnelDlgProbe::MyShots(d)[i], 0) << i;
        EXPECT_EQ(QuirnelDlgProbe::EnemyShots(d)[i], 0) << i;
    }
}

// The template caption is "&Polacz" and the one set by a click is "Polacz". The missing mark shows
// that the click was handled, even when the client radio was already selected and the role stays
// 0.
TEST_F(MainWindowTest, a_role_click_sets_the_connect_caption_by_the_role_without_its_mnemonic)
{
    struct Case {
        std::vector<int> clicks;
        const char* caption;
        int checked;
    };
    const std::vector<Case> cases = {
        {{IDC_SERVER}, "Sluchaj", IDC_SERVER},
        {{IDC_SERVER, IDC_CLIENT}, "Polacz", IDC_CLIENT},
        {{IDC_CLIENT}, "Polacz", IDC_CLIENT},
        // A click on the radio already selected keeps it selected.
        {{IDC_SERVER, IDC_SERVER}, "Sluchaj", IDC_SERVER},
        {{IDC_SERVER, IDC_CLIENT, IDC_SERVER}, "Sluchaj", IDC_SERVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption + std::string(" after ") + std::to_string(c.clicks.size()) + " clicks");
        // Each case needs the untouched template caption, which the clicks of the case before have
        // replaced. The macro is needed because a fatal failure inside ReopenWindow() would
        // otherwise not end this test.
        ASSERT_NO_FATAL_FAILURE(ReopenWindow());
        ASSERT_EQ(As<QPushButton>(IDC_CONNECT)->text(), "&Polacz");
        for (int id : c.clicks)
            QTest::mouseClick(Widget(id), Qt::LeftButton);
        EXPECT_EQ(As<QPushButton>(IDC_CONNECT)->text(), c.caption);
        // The role is 1 for the server and 0 for the client. It has to agree with the radio that
        // is checked, and the other radio must be off.
        EXPECT_EQ(QuirnelDlgProbe::Role(Dlg()), c.checked == IDC_SERVER ? 1 : 0);
        EXPECT_TRUE(As<QRadioButton>(c.checked)->isChecked());
        EXPECT_FALSE(As<QRadioButton>(c.checked == IDC_SERVER ? IDC_CLIENT : IDC_SERVER)->isChecked());
    }
}

// A role click reads all the fields, and a port that is no number stops that reading before the
// role is stored. In the first case the server click sets role 1 and "Sluchaj"; with "abc" in the
// port the client click then shows the box, and role 1 and "Sluchaj" stay although the client
// radio is now checked.
TEST_F(MainWindowTest, a_role_click_with_a_bad_port_warns_and_the_caption_follows_the_last_good_role)
{
    struct Case {
        const char* what;
        std::vector<int> goodClicks;  // with a good port, before the text is spoiled
        int badClick;
        const char* caption;
    };
    const std::vector<Case> cases = {
        {"server then client", {IDC_SERVER}, IDC_CLIENT, "Sluchaj"},
        {"client then server", {IDC_CLIENT}, IDC_SERVER, "Polacz"},
        {"server, client, then server", {IDC_SERVER, IDC_CLIENT}, IDC_SERVER, "Polacz"},
        {"server then server again", {IDC_SERVER}, IDC_SERVER, "Sluchaj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is not reopened between cases, so the port must be made good again first.
        // Otherwise the "abc" of the previous case would make the good clicks warn as well.
        Edit(IDC_PORT)->setText("4000");
        for (int id : c.goodClicks)
            QTest::mouseClick(Widget(id), Qt::LeftButton);
        Edit(IDC_PORT)->setText("abc");
        // Read after the good clicks and before the bad one, so it holds the role that the failed
        // click must leave alone.
        const int roleBefore = QuirnelDlgProbe::Role(Dlg());
        // Created only now, so that the single box expected is the one from the bad click.
        BoxWatcher boxes;
        QTest::mouseClick(Widget(c.badClick), Qt::LeftButton);
        ExpectIntegerBox(boxes);
        EXPECT_EQ(As<QPushButton>(IDC_CONNECT)->text(), c.caption);
        EXPECT_EQ(QuirnelDlgProbe::Role(Dlg()), roleBefore);
        // The radio itself shows the click; only the exchange stopped short of it.
        EXPECT_TRUE(As<QRadioButton>(c.badClick)->isChecked());
        // After the warning the focus is on the faulty field with its whole text selected, so the
        // next key typed replaces it.
        EXPECT_EQ(FocusID(), IDC_PORT);
        EXPECT_EQ(Edit(IDC_PORT)->selectedText(), "abc");
    }
}

TEST_F(MainWindowTest, close_button_with_text_in_port_field_shows_box_and_stays_open_until_escape)
{
    Edit(IDC_PORT)->setText("abc");
    {
        // The inner block ends this watcher before the next one starts, so the box of the close
        // button is not counted against Escape.
        BoxWatcher boxes;
        QTest::mouseClick(Widget(IDC_CLOSE), Qt::LeftButton);
        ExpectIntegerBox(boxes);
    }
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(FocusID(), IDC_PORT);
    BoxWatcher boxes;
    // The port still holds "abc". Escape closes the window without a box because it does not read
    // the fields, unlike the close button above.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(MainWindowTest, close_button_with_a_good_port_reads_the_fields_and_closes)
{
    Edit(IDC_SERVER_NAME)->setText("gdzies.example");
    // The blanks around the number are deliberate: they must be accepted and the port read as
    // 4321.
    Edit(IDC_PORT)->setText(" 4321 ");
    BoxWatcher boxes;
    QTest::mouseClick(Widget(IDC_CLOSE), Qt::LeftButton);
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(boxes.Seen().empty());
    // The dialog object outlives its window, so the values read on closing can still be checked
    // here.
    EXPECT_EQ(QuirnelDlgProbe::Server(Dlg()), "gdzies.example");
    EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), 4321);
}

namespace {

// One press of Enter: where the focus is, what the port field holds, whether a peer is connected
// first, and what must follow. The field boxes is the exact number of message boxes expected.
struct EnterCase {
    const char* what;
    int focus;
    bool bPortIsNumber;
    bool connected;
    bool closes;    // only Enter on the close button
    bool connects;  // in the host or port field Enter presses the connect button
    int boxes;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay in the
// same namespace as EnterCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const EnterCase& c, std::ostream* os)
{
    *os << c.what;
}

// A connection hides the settings; shown and enabled again, they can take the focus and keys.
void ShowSettingsAgain(CQuirnelDlg& dlg)
{
    for (int id : {IDC_SERVER_NAME, IDC_PORT}) {
        dlg.GetDlgItem(id)->ShowWindow(SW_SHOW);
        dlg.GetDlgItem(id)->EnableWindow(TRUE);
    }
}

class EnterKey : public MainWindowTest, public ::testing::WithParamInterface<EnterCase> {};

}  // namespace

// Enter never closes the window. On a push button it presses that button; in the host or port
// field it presses the connect button; in the chat and target fields of a game it sends and
// fires (their own tests); anywhere else it does nothing.
TEST_P(EnterKey, enter_never_closes_the_window_and_in_the_host_or_port_field_connects)
{
    const EnterCase& c = GetParam();
    // Declared outside the if so that the peer object lives until the end of the test, not just
    // until the connection is made.
    RawPeer peer;
    if (c.connected) {
        peer = ConnectToPeer();
        ASSERT_TRUE(peer.Valid());
        ShowSettingsAgain(Dlg());
    }
    // A disabled control cannot take the focus, and without a game these four are disabled.
    // Enabling them lets every case pass the focus check below.
    for (int id : {IDC_MESSAGE, IDC_SEND, IDC_TARGET, IDC_FIRE})
        Dlg().GetDlgItem(id)->EnableWindow(TRUE);
    // Port 0 lets the system pick a free port. LocalPort() then gives the number to type into the
    // field, so the test depends on no fixed port.
    RawPeer listener = RawPeer::ListenOn(0);
    Edit(IDC_SERVER_NAME)->setText("127.0.0.1");
    Edit(IDC_PORT)->setText(c.bPortIsNumber ? QString::number(listener.LocalPort()) : "abc");
    Widget(c.focus)->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(FocusID(), c.focus);

    BoxWatcher boxes;
    Key(Qt::Key_Return);

    EXPECT_EQ(IsOpen(), !c.closes);
    EXPECT_EQ(int(boxes.Seen().size()), c.boxes);
    if (c.connects) {
        // Both ends are checked: the listener receives a connection, and the window itself reaches
        // the connected state.
        const RawPeer far = listener.Accept();
        EXPECT_TRUE(far.Valid()) << "Enter did not connect";
        EXPECT_TRUE(WaitConnected(Dlg()));
    } else if (!c.connected) {
        // Where Enter must not connect, the phase shows that no attempt was begun. Cases that
        // start connected are left out, as they are not idle to begin with.
        EXPECT_EQ(Dlg().Phase(), GamePhase::Idle);
    }
}

// With "abc" in the port, Enter in either address field gives one box without a connection, but
// none in the connected port case: there Enter does not try to connect. The generated names use
// the index because GoogleTest allows no spaces or colons in them, which the descriptions contain.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, EnterKey,
    ::testing::Values(EnterCase{"server name", IDC_SERVER_NAME, true, false, false, true, 0},
                      EnterCase{"port", IDC_PORT, true, false, false, true, 0},
                      EnterCase{"chat message", IDC_MESSAGE, true, false, false, false, 0},
                      EnterCase{"target", IDC_TARGET, true, false, false, false, 0},
                      EnterCase{"role radio", IDC_CLIENT, true, false, false, false, 0},
                      EnterCase{"chat list", IDC_SENT, true, false, false, false, 0},
                      EnterCase{"close button pressed", IDC_CLOSE, true, false, true, false, 0},
                      EnterCase{"port not a number", IDC_PORT, false, false, false, false, 1},
                      EnterCase{"server name, port not a number", IDC_SERVER_NAME, false, false, false, false,
                                1},
                      EnterCase{"connected: empty chat message", IDC_MESSAGE, true, true, false, false, 0},
                      EnterCase{"connected: server name", IDC_SERVER_NAME, true, true, false, false, 0},
                      EnterCase{"connected: port not a number", IDC_PORT, false, true, false, false, 0},
                      EnterCase{"connected: chat list", IDC_SENT, true, true, false, false, 0},
                      EnterCase{"connected: empty target", IDC_TARGET, true, true, false, false, 0}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return "case" + std::to_string(info.index); });

// The host field is an editable combo box: typed into as an edit field, its list holds only what
// the window puts there, and Enter in it connects to what was typed.
TEST_F(MainWindowTest, what_is_typed_into_the_host_field_connects_and_never_joins_its_list)
{
    auto* field = As<QComboBox>(IDC_SERVER_NAME);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isEditable());
    RawPeer listener = RawPeer::ListenOn(0);
    // The port goes in first and the host last, so that the Enter below is pressed in the host
    // field.
    Type(Dlg(), IDC_PORT, QString::number(listener.LocalPort()));
    Type(Dlg(), IDC_SERVER_NAME, "127.0.0.1");
    Key(Qt::Key_Return);
    EXPECT_TRUE(listener.Accept().Valid()) << "Enter in the host field did not connect";
    // By default an editable QComboBox adds the typed text to its list on Enter. A count of 0
    // shows that this does not happen here.
    EXPECT_EQ(field->count(), 0);
    EXPECT_EQ(field->currentText(), "127.0.0.1");
    EXPECT_EQ(QuirnelDlgProbe::Server(Dlg()), "127.0.0.1");
}

// The list changes by itself while the player types: the field keeps its text, cursor and
// selection, and nothing counts as chosen from the new list.
TEST_F(MainWindowTest, the_host_list_changes_under_the_field_without_touching_what_is_typed)
{
    auto* list = static_cast<CComboBox*>(Dlg().GetDlgItem(IDC_SERVER_NAME));
    QLineEdit* edit = Edit(IDC_SERVER_NAME);
    Type(Dlg(), IDC_SERVER_NAME, "gdzies");
    // A position inside the word, neither start nor end, so that a cursor reset by the list change
    // would show.
    edit->setCursorPosition(3);
    for (const char* item : {"Ola na laptopie", "Zosia na stacji"}) {
        const int nIndex = list->AddString(item);
        // AddString() returns the index of the new entry, here the last one: 0 with a count of 1,
        // then 1 with a count of 2.
        EXPECT_EQ(nIndex, list->GetCount() - 1);
    }
    EXPECT_EQ(edit->text(), "gdzies");
    EXPECT_EQ(edit->cursorPosition(), 3);
    // Selects two characters from index 1, which is "dz" in "gdzies". The selection has to survive
    // both emptying and refilling the list.
    edit->setSelection(1, 2);
    list->ResetContent();
    list->AddString("Bartek na netbooku");
    EXPECT_EQ(edit->text(), "gdzies");
    EXPECT_EQ(edit->selectedText(), "dz");
    EXPECT_EQ(list->GetCount(), 1);
    // A plain QComboBox makes the first item added to an empty list current and shows its text.
    // Here nothing may be current, or the player's typing would be overwritten.
    EXPECT_EQ(list->GetCurSel(), CB_ERR);
    CString item;
    list->GetLBText(0, item);
    EXPECT_EQ(item, "Bartek na netbooku");
}

TEST_F(MainWindowTest, enter_on_the_disconnect_button_presses_it_and_the_window_stays)
{
    // Both values differ from the start values, so the reset is visible in the fields afterwards.
    Edit(IDC_PORT)->setText("4321");
    Edit(IDC_SERVER_NAME)->setText("gdzies.example");
    // Counted beforehand so that a reset that added the About item a second time would be noticed.
    const int menuItems = Dlg().GetSystemMenu(FALSE)->GetMenuItemCount();
    Widget(IDC_DISCONNECT)->setFocus(Qt::OtherFocusReason);
    BoxWatcher boxes;
    Key(Qt::Key_Return);
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(boxes.Seen().empty());
    // The reset ran: the start values are back in the fields, and the menu keeps its one About item.
    EXPECT_EQ(Edit(IDC_PORT)->text(), "4000");
    EXPECT_EQ(Edit(IDC_SERVER_NAME)->text(), "loopback");
    EXPECT_EQ(Dlg().GetSystemMenu(FALSE)->GetMenuItemCount(), menuItems);
}

namespace {

enum class Closer { Escape, AltF4, CloseBox };

// One way of closing the window, with or without a connected peer, and whether the window must be
// gone afterwards.
struct CancelCase {
    const char* what;
    bool connected;
    Closer closer;
    bool closes;
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.what;
}

class CancelKeys : public MainWindowTest, public ::testing::WithParamInterface<CancelCase> {};

}  // namespace

// Escape, like Enter, never ends a running game for both players; Alt+F4 and the close box do.
TEST_P(CancelKeys,
       escape_alt_f4_and_the_close_box_close_at_once_without_reading_the_fields_escape_not_while_connected)
{
    const CancelCase& c = GetParam();
    RawPeer peer;
    if (c.connected) {
        peer = ConnectToPeer();
        ASSERT_TRUE(peer.Valid());
        ShowSettingsAgain(Dlg());
    }
    // Taken after any connection is made, because connecting can change these members. What
    // follows must leave them exactly as they are now.
    const std::string serverBefore = QuirnelDlgProbe::Server(Dlg()).str();
    const int portBefore = QuirnelDlgProbe::Port(Dlg());
    Edit(IDC_SERVER_NAME)->setText("gdzies.example");
    // Works as a probe: if closing read the fields, this text would bring up the integer box and
    // the new host name could reach the member.
    Edit(IDC_PORT)->setText("abc");
    Widget(IDC_PORT)->setFocus(Qt::OtherFocusReason);
    BoxWatcher boxes;
    switch (c.closer) {
    case Closer::Escape:
        Key(Qt::Key_Escape);
        break;
    case Closer::AltF4:
        // focusWidget() is null while no window of the application is active, and keyClick() needs
        // a real widget, so the window is activated first.
        ASSERT_TRUE(Reactivate());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::AltModifier);
        break;
    case Closer::CloseBox:
        // close() sends the widget the same close event that a click on the close box in the title
        // bar does.
        Surface()->close();
        break;
    }
    EXPECT_EQ(IsOpen(), !c.closes);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(QuirnelDlgProbe::Server(Dlg()).str(), serverBefore);
    EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), portBefore);
    if (!c.connected) {
        // The fields now show "gdzies.example" and "abc", yet the members still hold the start
        // values, which shows that the fields were not read.
        EXPECT_EQ(QuirnelDlgProbe::Server(Dlg()), "loopback");
        EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), 4000);
    }
}

// Escape is the only one of the three whose result depends on the connection: it closes an
// unconnected window and leaves a connected one open.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, CancelKeys,
    ::testing::Values(CancelCase{"escape", false, Closer::Escape, true},
                      CancelCase{"alt f4", false, Closer::AltF4, true},
                      CancelCase{"close box", false, Closer::CloseBox, true},
                      CancelCase{"escape while connected", true, Closer::Escape, false},
                      CancelCase{"alt f4 while connected", true, Closer::AltF4, true},
                      CancelCase{"close box while connected", true, Closer::CloseBox, true}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return "case" + std::to_string(info.index); });

// Runs the dialog through DoModal() and checks its return value: IDOK for the close button,
// IDCANCEL for Escape and for the close box.
TEST(MainWindowModal, the_modal_run_returns_ok_for_the_close_button_and_cancel_for_escape)
{
    struct Case {
        const char* what;
        std::function<void(CQuirnelDlg&)> close;
        INT_PTR result;
    };
    const std::vector<Case> cases = {
        {"close button", [](CQuirnelDlg& d) { QTest::mouseClick(Control(d, IDC_CLOSE), Qt::LeftButton); },
         IDOK},
        {"escape", [](CQuirnelDlg& d) { QTest::keyClick(Control(d, IDC_SERVER_NAME), Qt::Key_Escape); },
         IDCANCEL},
        {"close box", [](CQuirnelDlg& d) { d.GetWidget()->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQuirnelDlg dlg;
        // Must be set up before DoModal(), which does not return until the window closes, so the
        // closing action has to run from inside the modal loop. The lambdas capture c and dlg by
        // reference, and both outlive that call.
        WhenShown closer([&]() -> QWidget* { return ShownWindowTitled("Fenrak"); },
                         [&](QWidget*) { c.close(dlg); });
        EXPECT_EQ(dlg.DoModal(), c.result);
        // Shows that the window was ended by the action of this case and not by something else.
        EXPECT_TRUE(closer.Acted());
        EXPECT_FALSE(dlg.GetWidget()->isVisible());
    }
}

namespace {

// One state of the window and the Tab path expected in it. The cycle names its first control again
// at the end, so n tab stops take n + 1 entries.
struct TabCase {
    const char* what;
    bool connected;  // to a raw peer, by the window's own controls, before setUp
    std::function<void(CQuirnelDlg&)> setUp;
    std::vector<int> cycle;  // from the first, Tab by Tab, back to the first
};

void PrintTo(const TabCase& c, std::ostream* os)
{
    *os << c.what;
}

class TabOrder : public MainWindowTest, public ::testing::WithParamInterface<TabCase> {};

// Joins the IDs into one string, so that a failed comparison prints both paths in full.
std::string Names(const std::vector<int>& ids)
{
    std::string s;
    for (int id : ids)
        s += std::to_string(id) + " ";
    return s;
}

}  // namespace

// Tab follows the template's order over the controls with a tab stop that are enabled and shown:
// the role, the address, the two boards, the shot, the chat and Zamknij.
TEST_P(TabOrder, tab_and_backtab_visit_the_enabled_shown_tab_stops_in_template_order)
{
    const TabCase& c = GetParam();
    RawPeer peer;
    if (c.connected) {
        peer = ConnectToPeer();
        ASSERT_TRUE(peer.Valid());
    }
    // Runs after the connection is made, since connecting itself shows, hides and enables controls
    // and could undo the setup.
    c.setUp(Dlg());
    Widget(c.cycle.front())->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(FocusID(), c.cycle.front());

    std::vector<int> forward{FocusID()};
    // Starts at 1 because the first control already has the focus. The nine entries of the start
    // case take eight presses of Tab, the last of which wraps round to the host field.
    for (std::size_t i = 1; i < c.cycle.size(); ++i) {
        Key(Qt::Key_Tab);
        forward.push_back(FocusID());
    }
    EXPECT_EQ(Names(forward), Names(c.cycle));

    std::vector<int> backward{FocusID()};
    for (std::size_t i = 1; i < c.cycle.size(); ++i) {
        Key(Qt::Key_Backtab);
        backward.push_back(FocusID());
    }
    // The forward walk ended where it began, and the cycle has the same control at both ends, so
    // the reversed list also starts at the control that now has the focus.
    EXPECT_EQ(Names(backward), Names(std::vector<int>(c.cycle.rbegin(), c.cycle.rend())));
}

// At the start the disabled chat and shot controls are skipped. Once connected, the role and
// address controls drop out and the path begins at the disconnect button. That setup enables only
// the two shot controls, so the boards and the chat controls are in the path through the
// connection alone.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, TabOrder,
    ::testing::Values(
        TabCase{"start",
                false,
                [](CQuirnelDlg&) {},
                {IDC_SERVER_NAME, IDC_PORT, IDC_CONNECT, IDC_DISCONNECT, IDC_SENT, IDC_CLOSE, IDC_CLIENT,
                 IDC_SERVER, IDC_SERVER_NAME}},
        TabCase{
            "every control enabled",
            false,
            [](CQuirnelDlg& d) {
                for (int id : {IDC_SEND, IDC_MESSAGE, IDC_FIRE, IDC_TARGET, IDC_OWN_BOARD, IDC_ENEMY_BOARD})
                    d.GetDlgItem(id)->EnableWindow(TRUE);
            },
            {IDC_CLIENT, IDC_SERVER, IDC_SERVER_NAME, IDC_PORT, IDC_CONNECT, IDC_DISCONNECT, IDC_OWN_BOARD,
             IDC_ENEMY_BOARD, IDC_TARGET, IDC_FIRE, IDC_MESSAGE, IDC_SEND, IDC_SENT, IDC_CLOSE, IDC_CLIENT}},
        TabCase{"connected, fire controls enabled",
                true,
                [](CQuirnelDlg& d) {
                    for (int id : {IDC_FIRE, IDC_TARGET})
                        d.GetDlgItem(id)->EnableWindow(TRUE);
                },
                {IDC_DISCONNECT, IDC_OWN_BOARD, IDC_ENEMY_BOARD, IDC_TARGET, IDC_FIRE, IDC_MESSAGE, IDC_SEND,
                 IDC_SENT, IDC_CLOSE, IDC_DISCONNECT}}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(MainWindowTest, when_the_focused_control_is_disabled_or_hidden_the_focus_moves_on)
{
    struct Case {
        int focus;
        bool hide;  // else disable
        int next;
    };
    // The focus goes to the next usable tab stop, whether the control was disabled or hidden.
    // IDC_CLOSE is the last stop, so from there it wraps round to IDC_CLIENT.
    const std::vector<Case> cases = {
        {IDC_CONNECT, false, IDC_DISCONNECT}, {IDC_SERVER_NAME, false, IDC_PORT},
        {IDC_PORT, true, IDC_CONNECT},        {IDC_SERVER_NAME, true, IDC_PORT},
        {IDC_CLOSE, false, IDC_CLIENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focus) + (c.hide ? " hidden" : " disabled"));
        // All cases share one window, so whatever an earlier case disabled or hid is restored
        // first. Otherwise a later case could not focus its control, or would skip a stop it
        // expects.
        for (int id : {IDC_SERVER_NAME, IDC_PORT, IDC_CONNECT, IDC_DISCONNECT, IDC_CLOSE}) {
            Dlg().GetDlgItem(id)->EnableWindow(TRUE);
            Dlg().GetDlgItem(id)->ShowWindow(SW_SHOW);
        }
        Widget(c.focus)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(FocusID(), c.focus);
        if (c.hide)
            Dlg().GetDlgItem(c.focus)->ShowWindow(SW_HIDE);
        else
            Dlg().GetDlgItem(c.focus)->EnableWindow(FALSE);
        EXPECT_EQ(FocusID(), c.next);
    }
}
