// The real program as its user meets it: started on a virtual X display, put in the server role
// by clicks and keys on its window, and met by a raw TCP peer from this test. Only the screen and
// the wire are looked at.
#include "NetFixture.h"

#include <QProcess>
#include <QStandardPaths>

using namespace net;

namespace {

constexpr int kStepMs = 10000;

// A point in the window, from a control's place and size in dialog units.
struct Spot {
    int x;
    int y;
};
constexpr Spot CentreOf(int x, int y, int cx, int cy)
{
    return Spot{int((x + cx / 2.0) * 1.5), int((y + cy / 2.0) * 1.625)};
}
// The radio's own circle, at its left end, is what takes the click.
constexpr Spot kServerRadio{int(15 * 1.5) + 7, int((31 + 5) * 1.625)};
constexpr Spot kPortField = CentreOf(141, 30, 57, 13);
constexpr Spot kConnectButton = CentreOf(104, 50, 50, 14);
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
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(StartDisplay());
        m_program.setProcessEnvironment(Environment());
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(QUIRNEL_BINARY, {});
        ASSERT_TRUE(m_program.waitForStarted(kStepMs));
        ASSERT_TRUE(FindWindow()) << "no window titled Fenrak appeared";
        // The boards' top left corner is black once the first paint has reached the screen.
        ASSERT_TRUE(Until([&] { return qGray(Screenshot().pixel(100, 160)) < 64; }));
    }

    void TearDown() override
    {
        Stop(m_program);
        Stop(m_display);
    }

    // The first free display of :90 to :99; -displayfd reports its number once it takes clients.
    bool StartDisplay()
    {
        for (int n = 90; n <= 99; ++n) {
            m_display.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-displayfd", "1"});
            if (!m_display.waitForStarted(kStepMs))
                return false;
            QByteArray ready;
            while (!ready.contains('\n') && m_display.waitForReadyRead(kStepMs))
                ready += m_display.readAllStandardOutput();
            if (ready.trimmed() == QByteArray::number(n)) {
                m_strDisplay = QString(":%1").arg(n);
                return true;
            }
            Stop(m_display); // the display was taken
        }
        return false;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_strDisplay);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    QByteArray Run(const QString& tool, const QStringList& args)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(tool, args);
        if (!process.waitForFinished(kStepMs)) {
            Stop(process);
            ADD_FAILURE() << tool.toStdString() << " did not finish";
            return {};
        }
        return process.readAllStandardOutput();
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

    QImage Screenshot() { return QImage::fromData(Run("import", {"-window", "root", "png:-"}), "PNG"); }

    static bool Until(const std::function<bool()>& condition) { return testkit::WaitFor(condition, kStepMs); }

    static void Stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QProcess m_display;
    QProcess m_program;
    QString m_strDisplay;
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

} // namespace
