// Every test binary runs inside a Qt application set up as the program sets up its own. The
// settings and the score totals the program keeps between runs live in folders of this run's own,
// and every test starts without any, as a first run does. Windows ask no router for a port
// mapping unless a test turns that on: only the tests of the mapping make a router to ask. A
// window goes back to the start after a game, as the classic game did, unless a test has it play
// on: only the tests of an evening of games wait for the next one. The process's system bus, and
// so its avahi-daemon, is a folder of this run's own where nothing listens unless a test of the
// home network starts a bus there: no test, nor any program a test starts, reaches the machine's
// own daemons. (D-Bus reads the address once a process, so it is set before anything.)
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "platform/CWinApp.h"
#include "platform/TestSeams.h"

namespace {

class ForgetSettings : public ::testing::EmptyTestEventListener {
public:
    explicit ForgetSettings(QStringList paths) : m_paths(std::move(paths)) {}
    void OnTestStart(const ::testing::TestInfo&) override
    {
        for (const QString& path : m_paths)
            QFile::remove(path);
    }

private:
    QStringList m_paths;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS",
            "unix:path=" + config.path().toUtf8() + "/system-bus/system_bus_socket");
    QApplication app(argc, argv);
    AfxInitQtApplication(app);
    TestSeams::SetPortMappingByDefault(FALSE);
    TestSeams::SetSettingByDefault("connection", "play_again", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new ForgetSettings({config.path() + "/quirnel/quirnel.conf", state.path() + "/quirnel/scores"}));
    const int status = RUN_ALL_TESTS();
    // A run in which every test skipped itself (a tool or a right this machine lacks) tells ctest
    // so by the status it takes for "skipped", not for "passed".
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    constexpr int kAllSkipped = 77;
    if (status == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0)
        return kAllSkipped;
    return status;
}
