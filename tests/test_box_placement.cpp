// Where boxes stand: every message box and the About box centred over the window they belong to,
// wherever that window is, with their caption, text and icon as before. (Under a compositor that
// places windows itself, the box's transient parent does the same: see test_about_and_menu.)
#include <QWindow>

#include "Fixtures.h"
#include "app/Quirnel.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

// A few pixels allow for rounding half a pixel either way and for a frame whose sides differ.
constexpr int kSlackPx = 3;

::testing::AssertionResult CentredOver(const QWidget* pBox, const QWidget* pWindow)
{
    const QPoint box = pBox->frameGeometry().center();
    const QPoint window = pWindow->frameGeometry().center();
    if (std::abs(box.x() - window.x()) <= kSlackPx && std::abs(box.y() - window.y()) <= kSlackPx)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the box's centre (" << box.x() << ", " << box.y() << ") is not the window's (" << window.x()
           << ", " << window.y() << ")";
}

struct BoxOpener {
    const char* what;
    std::function<void(CQuirnelDlg&)> open;
    BoxSeen expected;
};

class BoxPlacement : public MainWindowTest {};

// Each way a box opens over the window: the window's own box, a box of one of its controls, and
// the application's box, with the window left where it opened and moved elsewhere.
TEST_F(BoxPlacement, a_message_box_stands_centred_over_its_window_wherever_the_window_is)
{
    const std::vector<BoxOpener> openers = {
        {"the window's own",
         [](CQuirnelDlg& dlg) { ClickAt(dlg, 115, 175); },
         {kNotConnected, "Ostrzezenie", QMessageBox::Critical}},
        {"a control's",
         [](CQuirnelDlg& dlg) {
             dlg.GetDlgItem(IDC_SEND)->MessageBox("Tekst z przycisku", "Uwaga", MB_ICONINFORMATION);
         },
         {"Tekst z przycisku", "Uwaga", QMessageBox::Information}},
        {"the application's",
         [](CQuirnelDlg& dlg) {
             theApp.m_pMainWnd = &dlg;
             AfxMessageBox("Tekst aplikacji", MB_ICONERROR);
             theApp.m_pMainWnd = nullptr;
         },
         {"Tekst aplikacji", "Quirnel", QMessageBox::Critical}},
    };
    const QPoint places[] = {Surface()->pos(), QPoint(37, 83)};
    for (const QPoint& place : places) {
        Surface()->move(place);
        for (const BoxOpener& opener : openers) {
            SCOPED_TRACE(std::string(opener.what) + " at " + std::to_string(place.x()) + "," +
                         std::to_string(place.y()));
            BoxWatcher boxes;
            bool bChecked = false;
            boxes.SetHandler([&](QMessageBox* box) {
                EXPECT_TRUE(CentredOver(box, Surface()));
                EXPECT_EQ(box->windowHandle()->transientParent(), Surface()->windowHandle());
                bChecked = true;
                CloseBox(box);
            });
            opener.open(Dlg());
            EXPECT_TRUE(bChecked);
            ASSERT_EQ(boxes.Seen().size(), 1u);
            EXPECT_EQ(boxes.Seen()[0].text, opener.expected.text);
            EXPECT_EQ(boxes.Seen()[0].caption, opener.expected.caption);
            EXPECT_EQ(boxes.Seen()[0].icon, opener.expected.icon);
            EXPECT_EQ(boxes.Seen()[0].owner, Surface());
        }
    }
}

// The About box used to open at the top left corner of the screen, over the window's title bar.
TEST_F(BoxPlacement, the_about_box_stands_centred_over_its_window_wherever_the_window_is)
{
    const QPoint places[] = {Surface()->pos(), QPoint(37, 83)};
    for (const QPoint& place : places) {
        SCOPED_TRACE(std::to_string(place.x()) + "," + std::to_string(place.y()));
        Surface()->move(place);
        bool bChecked = false;
        WhenShown closer([] { return ShownWindowTitled("About Quirnel"); },
                         [&](QWidget* about) {
                             EXPECT_TRUE(CentredOver(about, Surface()));
                             EXPECT_EQ(about->windowHandle()->transientParent(), Surface()->windowHandle());
                             bChecked = true;
                             QTest::keyClick(about, Qt::Key_Escape);
                         });
        Dlg().OnSysCommand(IDM_ABOUT, 0);
        EXPECT_TRUE(closer.Acted());
        EXPECT_TRUE(bChecked);
        EXPECT_TRUE(IsOpen());
    }
}

}  // namespace
