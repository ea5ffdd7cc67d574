// Every test binary runs inside a Qt application set up as the program sets up its own.
#include <QApplication>
#include <csignal>
#include <gtest/gtest.h>

#include "platform/CWinApp.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    AfxInitQtApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
