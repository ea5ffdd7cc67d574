// The exchange between the main window's controls and its members: the integer rule of the
// port field, the fixed order of the steps, where a failed read stops, and the radio group.
#include <QRadioButton>
#include <climits>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "platform/CDataExchange.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

struct PortText {
    std::string text;
    bool accepted;
    int value;  // when accepted
};

void PrintTo(const PortText& p, std::ostream* os)
{
    *os << '"';
    for (char c : p.text)
        *os << (c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c));
    *os << '"';
}

const std::vector<PortText> kPortTexts = {
    {"4000", true, 4000},
    {"  4000  ", true, 4000},
    {"\t4000\t", true, 4000},
    {" \t4000\t ", true, 4000},
    {"+7", true, 7},
    {"-5", true, -5},
    {"0", true, 0},
    {"00", true, 0},
    {" 0 ", true, 0},
    {"007", true, 7},
    {"65535", true, 65535},
    {"2147483647", true, INT_MAX},
    {"-2147483648", true, INT_MIN},
    // Out of range saturates, as the old conversion did.
    {"2147483648", true, INT_MAX},
    {"99999999999999999999", true, INT_MAX},
    {"-99999999999999999999", true, INT_MIN},
    // Only the first 31 characters are read: what follows them is never seen.
    {std::string(27, ' ') + "4000x", true, 4000},
    {std::string(30, ' ') + "42", true, 4},
    {std::string(31, '9') + "x", true, INT_MAX},
    {"", false, 0},
    {"4000x", false, 0},
    {"abc", false, 0},
    {"-0", false, 0},
    {"+0", false, 0},
    {"-00", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {" ", false, 0},
    {"\t", false, 0},
    {"0x10", false, 0},
    {"4 000", false, 0},
    {"--5", false, 0},
    {"+-5", false, 0},
    {"5-", false, 0},
    {"4000.", false, 0},
    {"1e3", false, 0},
    {"x4000", false, 0},
    {std::string(31, ' ') + "7", false, 0},
};

class PortRule : public ::testing::TestWithParam<PortText> {};
class PortField : public MainWindowTest, public ::testing::WithParamInterface<PortText> {};

}  // namespace

TEST_P(PortRule, the_integer_rule_accepts_or_refuses_the_text)
{
    const PortText& p = GetParam();
    int value = 12345;
    EXPECT_EQ(ParseDialogInteger(p.text.c_str(), &value), p.accepted ? TRUE : FALSE);
    // A refused text leaves the value as it was.
    EXPECT_EQ(value, p.accepted ? p.value : 12345);
}

INSTANTIATE_TEST_SUITE_P(DataExchange, PortRule, ::testing::ValuesIn(kPortTexts));

TEST(DataExchangeRule, characters_outside_blanks_and_tabs_do_not_count_as_blanks)
{
    for (const char* text : {"\n7", "7\n", "\r7", "\v7", "7\f"}) {
        int value = 12345;
        EXPECT_FALSE(ParseDialogInteger(text, &value)) << int(text[0]) << int(text[1]);
        EXPECT_EQ(value, 12345);
    }
}

// The same texts typed into the real field: a refused one shows the box, puts the focus back
// into the field with its text selected, and the member keeps its value.
TEST_P(PortField, reading_the_port_field_takes_the_number_or_warns_and_keeps_the_member)
{
    const PortText& p = GetParam();
    Edit(IDC_PORT)->setText(QString::fromStdString(p.text));
    Widget(IDC_SERVER_NAME)->setFocus(Qt::OtherFocusReason);
    BoxWatcher boxes;
    const BOOL ok = Dlg().UpdateData(TRUE);
    EXPECT_EQ(ok, p.accepted ? TRUE : FALSE);
    EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), p.accepted ? p.value : 4000);
    if (p.accepted) {
        EXPECT_TRUE(boxes.Seen().empty());
        return;
    }
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer.");
    EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(FocusID(), IDC_PORT);
    EXPECT_EQ(Edit(IDC_PORT)->selectedText().toStdString(), p.text);
}

INSTANTIATE_TEST_SUITE_P(DataExchange, PortField, ::testing::ValuesIn(kPortTexts));

// The fields are read in a fixed order: message, server name, port, role, target. A port that
// is not a number stops the read there.
TEST_F(MainWindowTest, a_read_takes_the_fields_in_order_and_stops_at_a_bad_port)
{
    const char* kServer = "\xC5\x81\xC3\xB3\x64\xC5\xBA.example";  // UTF-8, as typed
    struct Case {
        const char* port;
        BOOL result;
        int portMember;
        int role;
        const char* target;
    };
    const std::vector<Case> cases = {
        // The exchange takes text as typed; upper-casing is the firing's business.
        {"-5", TRUE, -5, 1, "b7"},
        {"abc", FALSE, 4000, 0, "A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        // The members start from known values, read from the controls.
        Edit(IDC_MESSAGE)->setText("");
        Edit(IDC_SERVER_NAME)->setText("loopback");
        Edit(IDC_PORT)->setText("4000");
        As<QRadioButton>(IDC_CLIENT)->setChecked(true);
        As<QRadioButton>(IDC_SERVER)->setChecked(false);
        Edit(IDC_TARGET)->setText("A1");
        ASSERT_EQ(Dlg().UpdateData(TRUE), TRUE);
        Edit(IDC_MESSAGE)->setText("czesc");
        Edit(IDC_SERVER_NAME)->setText(kServer);
        Edit(IDC_PORT)->setText(c.port);
        As<QRadioButton>(IDC_CLIENT)->setChecked(false);
        As<QRadioButton>(IDC_SERVER)->setChecked(true);
        Edit(IDC_TARGET)->setText("b7");
        BoxWatcher boxes;
        EXPECT_EQ(Dlg().UpdateData(TRUE), c.result);
        EXPECT_EQ(boxes.Seen().size(), c.result ? 0u : 1u);
        EXPECT_EQ(QuirnelDlgProbe::Message(Dlg()), "czesc");
        EXPECT_EQ(QuirnelDlgProbe::Server(Dlg()), kServer);
        EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), c.portMember);
        EXPECT_EQ(QuirnelDlgProbe::Role(Dlg()), c.role);
        EXPECT_EQ(QuirnelDlgProbe::Target(Dlg()), c.target);
    }
}

TEST_F(MainWindowTest, a_read_with_no_radio_selected_gives_role_minus_one)
{
    As<QRadioButton>(IDC_CLIENT)->setChecked(false);
    As<QRadioButton>(IDC_SERVER)->setChecked(false);
    EXPECT_EQ(Dlg().UpdateData(TRUE), TRUE);
    EXPECT_EQ(QuirnelDlgProbe::Role(Dlg()), -1);
}

TEST_F(MainWindowTest, a_write_puts_every_member_into_its_control)
{
    struct Case {
        int port;
        const char* portText;
        int role;
        bool client;
        bool server;
    };
    const std::vector<Case> cases = {
        {-5, "-5", 1, false, true},
        {INT_MIN, "-2147483648", 0, true, false},
        {INT_MAX, "2147483647", -1, false, false},
        {0, "0", 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.portText);
        // The members take the values from the controls; then the controls are changed.
        Edit(IDC_MESSAGE)->setText("czesc");
        Edit(IDC_SERVER_NAME)->setText("gdzies.example");
        Edit(IDC_PORT)->setText(c.portText);
        As<QRadioButton>(IDC_CLIENT)->setChecked(c.client);
        As<QRadioButton>(IDC_SERVER)->setChecked(c.server);
        Edit(IDC_TARGET)->setText("C10");
        ASSERT_EQ(Dlg().UpdateData(TRUE), TRUE);
        ASSERT_EQ(QuirnelDlgProbe::Port(Dlg()), c.port);
        ASSERT_EQ(QuirnelDlgProbe::Role(Dlg()), c.role);
        for (int id : {IDC_MESSAGE, IDC_SERVER_NAME, IDC_PORT, IDC_TARGET})
            Edit(id)->setText("7");
        As<QRadioButton>(IDC_CLIENT)->setChecked(!c.client);
        As<QRadioButton>(IDC_SERVER)->setChecked(c.client);
        BoxWatcher boxes;
        EXPECT_EQ(Dlg().UpdateData(FALSE), TRUE);
        EXPECT_TRUE(boxes.Seen().empty());
        EXPECT_EQ(Edit(IDC_MESSAGE)->text(), "czesc");
        EXPECT_EQ(Edit(IDC_SERVER_NAME)->text(), "gdzies.example");
        EXPECT_EQ(Edit(IDC_PORT)->text(), c.portText);
        EXPECT_EQ(As<QRadioButton>(IDC_CLIENT)->isChecked(), c.client);
        EXPECT_EQ(As<QRadioButton>(IDC_SERVER)->isChecked(), c.server);
        EXPECT_EQ(Edit(IDC_TARGET)->text(), "C10");
        // What was written reads back unchanged.
        EXPECT_EQ(Dlg().UpdateData(TRUE), TRUE);
        EXPECT_EQ(QuirnelDlgProbe::Port(Dlg()), c.port);
        EXPECT_EQ(QuirnelDlgProbe::Role(Dlg()), c.role);
    }
}

TEST_F(MainWindowTest, the_bound_controls_stay_bound_through_later_exchanges)
{
    for (int i = 0; i < 3; ++i) {
        Dlg().UpdateData(i % 2 == 0);
        EXPECT_EQ(QuirnelDlgProbe::SentList(Dlg()).GetWidget(), Widget(IDC_SENT));
        EXPECT_EQ(QuirnelDlgProbe::ConnectButton(Dlg()).GetWidget(), Widget(IDC_CONNECT));
    }
    QuirnelDlgProbe::WriteThroughBoundControls(Dlg(), "pierwsza", "Sluchaj");
    EXPECT_EQ(QuirnelDlgProbe::SentList(Dlg()).GetCount(), 1);
    EXPECT_EQ(As<QAbstractButton>(IDC_CONNECT)->text(), "Sluchaj");
}
