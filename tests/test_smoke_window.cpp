/*
 * Leaves letters in the port field and clicks the close button, expecting one warning and a window
 * still visible until Escape hides it.
 */
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "TestKit.h"
#include "dialog/QuirnelDlg.h"
#include "resources/resource.h"

using namespace testkit;

TEST(MainWindow, close_button_with_text_in_port_field_shows_box_and_stays_open)
{
    CQuirnelDlg dlg;
    dlg.Create();
    static_cast<QLineEdit*>(Control(dlg, IDC_PORT))->setText("abc");
    BoxWatcher boxes;
    QTest::mouseClick(static_cast<QWidget*>(Control(dlg, IDC_CLOSE)), Qt::LeftButton);
    // Stops the test here on failure, as the checks below index the first box.
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer.");
    EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dlg.GetWidget()->isVisible());
    // The test has not corrected the port text, so Escape must close regardless of it.
    QTest::keyClick(dlg.GetWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dlg.GetWidget()->isVisible());
}
