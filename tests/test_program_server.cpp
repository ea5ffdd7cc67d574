// The real program as its user meets it: started on a virtual X display, put in the server role
// by clicks and keys on its window, and met by a raw TCP peer from this test. Only the screen and
// the wire are looked at.
#include "NetFixture.h"

#include <QProcess>

#include "ProgramFixture.h"

using namespace net;

namespace {

constexpr int kStepMs = 10000;

using program::CentreOf;
using program::kConnectButton;
using program::kPortField;
using program::kServerRadio;
using program::Spot;
constexpr Spot kMessageField = CentreOf(316, 15, 206, 14);
constexpr Spot kSendButton = CentreOf(533, 15, 50, 14);

struct Area {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr Area kBannerArea{110, 5, 400, 100};
// The list of chat lines, 315,31 and 267 x 33 in dialog units.
constexpr Area kListArea{473, 51, 870, 103};

class ProgramOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "xdotool"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1024x768x24", kStepMs, kStepMs));
        ASSERT_TRUE(program::StartProgram(m_program, m_x, QProcess::ForwardedErrorChannel, kStepMs));
        ASSERT_TRUE(FindWindow()) << "no window titled Fenrak appeared";
        ASSERT_TRUE(Until([&] { return program::ShowsPaintedWindow(Screenshot(), QPoint(0, 0)); }))
            << "the window was not painted";
    }

    void TearDown() override
    {
        program::Stop(m_program);
        m_x.Stop();
    }

    QByteArray Run(const QString& tool, const QStringList& args)
    {
        program::ToolRun run = program::RunTool(m_x, tool, args, kStepMs);
        if (!run.bFinished) {
            ADD_FAILURE() << tool.toStdString() << " did not finish";
            return {};
        }
        return run.output;
    }

    bool FindWindow()
    {
        return Until([&] {
            m_strWindow = QString::fromLatin1(Run("xdotool", {"search", "--name", "^Fenrak$"}).trimmed());
            return !m_strWindow.isEmpty() && !m_strWindow.contains('\n');
        });
    }

    void ClickAt(Spot spot)
    {
        Run("xdotool", {"mousemove", "--window", m_strWindow, QString::number(spot.x),
                        QString::number(spot.y), "click", "1"});
    }

    // With no window manager the keyboard follows the pointer, which the click left in the field.
    void TypeInto(Spot field, const QString& text)
    {
        ClickAt(field);
        Run("xdotool", {"key", "ctrl+a"});
        Run("xdotool", {"type", "--delay", "20", text});
    }

    QImage Screenshot() { return m_x.Grab(); }

    static bool Until(const std::function<bool()>& condition) { return testkit::WaitFor(condition, kStepMs); }

    program::XServer m_x;
    QProcess m_program;
    QString m_strWindow;
};

// The window's grey, the slightly darker fill of a frame, or a white field: no ink.
bool IsLight(QRgb pixel)
{
    return qGray(pixel) >= 180;
}

// Pixels of the area that were light before and are dark now.
int NewInk(const QImage& before, const QImage& after, Area area)
{
    int n = 0;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            n += IsLight(before.pixel(x, y)) && qGray(after.pixel(x, y)) < 96;
    return n;
}

int Changed(const QImage& before, const QImage& after, Area area)
{
    int n = 0;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            n += before.pixel(x, y) != after.pixel(x, y);
    return n;
}

TEST_F(ProgramOnDisplay, server_role_set_by_clicks_accepts_a_peer_and_chats_both_ways)
{
    const QImage atStart = Screenshot();
    ASSERT_FALSE(atStart.isNull());
    const std::uint16_t port = FreePort();

    ClickAt(kServerRadio);
    TypeInto(kPortField, QString::number(port));
    ClickAt(kConnectButton);

    RawSocket peer;
    ASSERT_TRUE(Until([&] { return (peer = RawSocket::ConnectTo(port)).Valid(); }))
        << "the program does not listen on the port typed into it";
    EXPECT_TRUE(Until([&] { return NewInk(atStart, Screenshot(), kBannerArea) > kBannerInk; }))
        << "no banner on the screen after the peer connected";

    const QImage beforeLine = Screenshot();
    ASSERT_TRUE(peer.Write("kkkkkczesc z sieci"));
    EXPECT_TRUE(Until([&] { return Changed(beforeLine, Screenshot(), kListArea) > 20; }))
        << "the peer's line did not show in the list";

    TypeInto(kMessageField, "odpowiedz okna");
    ClickAt(kSendButton);
    EXPECT_EQ(peer.Read(19, kStepMs), "kkkkkodpowiedz okna");
    EXPECT_EQ(peer.ReadFor(200), "");
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

}  // namespace
