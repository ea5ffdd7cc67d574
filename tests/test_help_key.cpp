// F1 on the window: the manual page quirnel(6) in the desktop's help viewer, else in a terminal,
// else a short help box, one viewer at a time. Each desktop is made of stand-in programs on the
// search path; the viewer is not started, the tests see the command that would run, except where
// a stand-in viewer is what is tested. Last, the helper programs' bounds: what they print is read
// only as far as it matters, and one that will not end never holds the program's end.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Fixtures.h"
#include "platform/CHelperProcess.h"
#include "platform/TestSeams.h"

using namespace testkit;

namespace {

using Command = std::vector<std::string>;

// A desktop of stand-in programs: each a script that prints its answer, or waits for ever.
struct Desktop {
    const char* name;
    std::vector<std::pair<const char*, const char*>> programs;  // name, script body
    bool bStarts = true;                                        // whether the viewer starts
    // The command expected, its program named without its folder; empty: the short help box.
    Command expected;
};

constexpr char kSays[] = "exit 0";
constexpr char kHandler[] = "echo org.kde.khelpcenter.desktop";
constexpr char kNoHandler[] = "exit 0";
constexpr char kNeverAnswers[] = "exec /bin/sleep 30";

const Command kYelp = {"yelp", "man:quirnel"};
const Command kXdgOpen = {"xdg-open", "man:quirnel"};
const Command kTerminal = {"x-terminal-emulator", "-e", "man", "quirnel"};

class HelpKey : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_path = qgetenv("PATH");
        TestSeams::SetHelpStarter([this](const Command& command) {
            m_started.push_back(command);
            return m_bStarts;
        });
    }
    void TearDown() override
    {
        TestSeams::SetHelpStarter(nullptr);
        qputenv("PATH", m_path);
        MainWindowTest::TearDown();
    }

    // The search path holds these programs alone.
    void Install(const Desktop& desktop)
    {
        m_pBin = std::make_unique<QTemporaryDir>();
        for (const auto& [name, body] : desktop.programs) {
            QFile script(m_pBin->filePath(name));
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(QByteArray("#!/bin/sh\n") + body + "\n");
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_pBin->path().toLocal8Bit());
        m_bStarts = desktop.bStarts;
        m_started.clear();
    }

    // The stand-in programs of this name that run, by process id: their command lines name them by
    // their folder. A child the script has forked and not yet replaced bears the same name for a
    // moment, and is not counted.
    std::vector<pid_t> Running(const char* pszName) const
    {
        const std::string script = (m_pBin->path() + "/" + pszName).toStdString();
        const auto isScript = [&](const std::string& pid) {
            std::ifstream cmdline("/proc/" + pid + "/cmdline");
            std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
            std::replace(line.begin(), line.end(), '\0', ' ');
            return line.find(script + " ") != std::string::npos;
        };
        const auto parentOf = [](const std::string& pid) {
            std::ifstream stat("/proc/" + pid + "/stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            std::istringstream fields(text.substr(std::min(text.rfind(')') + 1, text.size())));
            std::string state, parent;
            fields >> state >> parent;
            return parent;
        };
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") == std::string::npos && isScript(pid) &&
                !isScript(parentOf(pid)))
                found.push_back(pid_t(std::stoi(pid)));
        }
        return found;
    }

    // The command as started, its program named without the stand-ins' folder.
    Command Started(std::size_t nIndex)
    {
        Command command = m_started.at(nIndex);
        const QString program = QString::fromStdString(command[0]);
        EXPECT_TRUE(program.startsWith(m_pBin->path() + "/")) << command[0];
        command[0] = program.section('/', -1).toStdString();
        return command;
    }

    std::vector<Command> m_started;
    bool m_bStarts = true;

private:
    QByteArray m_path;
    std::unique_ptr<QTemporaryDir> m_pBin;
};

bool IsPlainAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x7F; });
}

TEST_F(HelpKey, f1_opens_the_manual_page_as_the_desktop_can_or_shows_a_short_help)
{
    const std::vector<Desktop> desktops = {
        {"yelp installed",
         {{"yelp", kSays},
          {"xdg-open", kSays},
          {"xdg-mime", kHandler},
          {"x-terminal-emulator", kSays},
          {"man", kSays}},
         true,
         kYelp},
        {"a viewer named for man: addresses",
         {{"xdg-open", kSays}, {"xdg-mime", kHandler}, {"x-terminal-emulator", kSays}, {"man", kSays}},
         true,
         kXdgOpen},
        {"none named: a terminal",
         {{"xdg-open", kSays}, {"xdg-mime", kNoHandler}, {"x-terminal-emulator", kSays}, {"man", kSays}},
         true,
         kTerminal},
        {"no xdg-open: a terminal", {{"x-terminal-emulator", kSays}, {"man", kSays}}, true, kTerminal},
        {"a terminal without man", {{"x-terminal-emulator", kSays}}, true, {}},
        {"nothing at all", {}, true, {}},
        {"a viewer that does not start", {{"yelp", kSays}}, false, {}},
    };
    for (const Desktop& desktop : desktops) {
        SCOPED_TRACE(desktop.name);
        ASSERT_NO_FATAL_FAILURE(Install(desktop));
        BoxWatcher boxes;
        Key(Qt::Key_F1);
        ASSERT_TRUE(WaitFor([&] { return !boxes.Seen().empty() || !m_started.empty(); }));
        if (desktop.expected.empty()) {
            ASSERT_EQ(boxes.Seen().size(), 1u);
            const BoxSeen& box = boxes.Seen()[0];
            EXPECT_EQ(box.caption, "Informacja");
            EXPECT_EQ(box.icon, QMessageBox::Information);
            EXPECT_EQ(box.owner, Surface());
            EXPECT_TRUE(box.text.startsWith("Quirnel to gra w statki dla dwoch graczy"))
                << box.text.toStdString();
            EXPECT_TRUE(box.text.contains("Ctrl+L")) << box.text.toStdString();
            EXPECT_TRUE(box.text.endsWith("Pelny opis: man quirnel.")) << box.text.toStdString();
            EXPECT_TRUE(IsPlainAscii(box.text));
        } else {
            ASSERT_EQ(m_started.size(), 1u);
            EXPECT_EQ(Started(0), desktop.expected);
            EXPECT_TRUE(boxes.Seen().empty());
        }
        EXPECT_TRUE(IsOpen());
    }
}

// A desktop slow to say what shows man: addresses never holds the window: F1 returns at once,
// another F1 meanwhile opens nothing more, and after a bounded wait the terminal shows the page.
TEST_F(HelpKey, a_desktop_that_never_answers_holds_neither_the_window_nor_the_page)
{
    ASSERT_NO_FATAL_FAILURE(Install(
        {"never answers",
         {{"xdg-open", kSays}, {"xdg-mime", kNeverAnswers}, {"x-terminal-emulator", kSays}, {"man", kSays}},
         true,
         kTerminal}));
    BoxWatcher boxes;
    QElapsedTimer clock;
    clock.start();
    Key(Qt::Key_F1);
    Key(Qt::Key_F1);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(m_started.empty());
    ASSERT_TRUE(WaitFor([&] { return !m_started.empty(); }, 8000));
    Pump(100);
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(Started(0), kTerminal);
    EXPECT_TRUE(boxes.Seen().empty());
}

// The viewer runs for as long as the player reads: F1 again meanwhile, however often, brings no
// second one; once the player has closed it, F1 opens one again. The stand-in viewer is started
// for real (detached, in a session of its own) and stays until the test ends it; what F1 opens
// after is seen as the other tests see it.
TEST_F(HelpKey, f1_while_the_viewer_runs_opens_no_other_and_after_it_ends_opens_one_again)
{
    ASSERT_NO_FATAL_FAILURE(Install({"a viewer that stays", {{"yelp", "/bin/sleep 60"}}, true, kYelp}));
    TestSeams::SetHelpStarter(nullptr);
    // Each viewer with the sleep it runs: the session it was started in, never the test's own.
    const auto endViewers = [this] {
        for (pid_t pid : Running("yelp"))
            if (const pid_t group = ::getpgid(pid); group > 1 && group != ::getpgid(0))
                ::kill(-group, SIGKILL);
    };
    // However the test ends, no stand-in viewer outlives it.
    const std::unique_ptr<const void, std::function<void(const void*)>> atEnd(
        this, [&](const void*) { endViewers(); });
    BoxWatcher boxes;
    for (int n = 0; n < 21; ++n)
        Key(Qt::Key_F1);
    EXPECT_EQ(Running("yelp").size(), 1u) << "viewers started by 21 presses of F1";
    EXPECT_TRUE(boxes.Seen().empty());

    TestSeams::SetHelpStarter([this](const Command& command) {
        m_started.push_back(command);
        return true;
    });
    endViewers();
    EXPECT_TRUE(WaitFor([&] {
        Key(Qt::Key_F1);
        return !m_started.empty();
    })) << "F1 opened nothing once the viewer had ended";
    EXPECT_EQ(m_started.size(), 1u);
}

// A desktop whose xdg-mime prints without end is not answering: what it prints is read no
// further than an answer goes, and the page opens in a terminal at once rather than when the
// question's time (2 s) runs out.
TEST_F(HelpKey, a_desktop_that_prints_without_end_is_read_no_further_than_an_answer)
{
    ASSERT_NO_FATAL_FAILURE(Install({"prints without end",
                                     {{"xdg-open", kSays},
                                      {"xdg-mime", "/usr/bin/yes org.kde.khelpcenter.desktop"},
                                      {"x-terminal-emulator", kSays},
                                      {"man", kSays}},
                                     true,
                                     kTerminal}));
    BoxWatcher boxes;
    QElapsedTimer clock;
    clock.start();
    Key(Qt::Key_F1);
    ASSERT_TRUE(WaitFor([&] { return !m_started.empty(); }, 8000));
    EXPECT_LT(clock.elapsed(), 1000) << "read on until the question's time ran out";
    EXPECT_EQ(Started(0), kTerminal);
    EXPECT_TRUE(WaitFor([&] { return Running("xdg-mime").empty(); })) << "the question still prints";
}

// The program's end stops its helper (the computer opponent): one that ignores the request to
// end is killed after a moment, and the end never waits for it longer than that (half a second,
// then a fifth of one for the kill).
TEST(HelperProcess, a_helper_that_will_not_end_holds_the_program_s_end_only_a_moment)
{
    QTemporaryDir bin;
    {
        QFile script(bin.filePath("stubborn"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntrap '' TERM\necho 'listening on port 4000' >&2\nexec /bin/sleep 60\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    CHelperProcess helper;
    bool bReady = false;
    helper.Start(
        "stubborn", {}, "listening on port", 5000, [&] { bReady = true; }, nullptr);
    qputenv("PATH", path);
    ASSERT_TRUE(WaitFor([&] { return bReady; }));

    QElapsedTimer clock;
    clock.start();
    helper.Stop();
    EXPECT_LT(clock.elapsed(), 1500) << "the end waited for the helper";
    EXPECT_FALSE(helper.IsRunning());
}

}  // namespace
