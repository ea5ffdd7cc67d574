// F1 on the window: the manual page quirnel(6) in the desktop's help viewer, else in a terminal,
// else a short help box. Each desktop is made of stand-in programs on the search path; the viewer
// is never started, the tests see the command that would run.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "Fixtures.h"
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

}  // namespace
