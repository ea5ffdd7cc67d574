// The game's sounds through a real sound server: a PulseAudio daemon of the test's own (its own
// runtime folder and socket, a null sink, no autospawn, no system script), whose sink's monitor is
// recorded while the window plays against a raw peer. Each kind of shot is told apart by its
// pitch. Without a server that answers, the window plays as before and never waits for it.
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>

#include "Fixtures.h"
#include "dialog/GameSounds.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

// The monitor is recorded at twice the sounds' own rate: finer lags for the pitch.
constexpr int kRate = 22050;

// A heard sound: how long it sounded, and its pitch.
struct Heard {
    double seconds;
    double hertz;
};

// The pitch of a stretch of sound: the shortest lag, between 2000 Hz and 250 Hz, at which the
// stretch matches itself nearly as well as at its best. A tone matches itself at twice its period
// too, and on a busy machine sometimes a little better: the shortest lag keeps the pitch from
// falling an octave.
double PitchOf(const std::int16_t* samples, int nCount)
{
    std::vector<double> match(std::size_t(kRate / 250 + 2), 0.0);
    double best = 0;
    for (int nLag = kRate / 2000; nLag <= kRate / 250 && nLag < nCount; ++nLag) {
        double sum = 0;
        for (int n = 0; n + nLag < nCount; ++n)
            sum += double(samples[n]) * samples[n + nLag];
        match[std::size_t(nLag)] = sum / (nCount - nLag);
        best = std::max(best, match[std::size_t(nLag)]);
    }
    for (int nLag = kRate / 2000 + 1; nLag < kRate / 250 && nLag + 1 < nCount; ++nLag) {
        const double here = match[std::size_t(nLag)];
        const bool bPeak = here >= match[std::size_t(nLag - 1)] && here >= match[std::size_t(nLag + 1)];
        if (best > 0 && bPeak && here >= 0.9 * best)
            return double(kRate) / nLag;
    }
    return 0;
}

// The runs of sound in a recording, each with its length and the pitch of its first 50 ms; runs
// closer than 60 ms are one (a recording on a busy machine may drop a moment of a sound).
std::vector<Heard> SoundsIn(const QByteArray& raw)
{
    const auto* samples = reinterpret_cast<const std::int16_t*>(raw.constData());
    const int nCount = int(raw.size() / 2);
    constexpr int kLoud = 1000;
    constexpr int kGap = kRate * 6 / 100;
    std::vector<Heard> heard;
    int i = 0;
    while (i < nCount) {
        while (i < nCount && std::abs(samples[i]) < kLoud)
            ++i;
        if (i >= nCount)
            break;
        const int nStart = i;
        int nLastLoud = i;
        for (; i < nCount && i - nLastLoud < kGap; ++i)
            if (std::abs(samples[i]) >= kLoud)
                nLastLoud = i;
        const int nLength = nLastLoud - nStart + 1;
        heard.push_back({double(nLength) / kRate, PitchOf(samples + nStart, std::min(nLength, kRate / 20))});
    }
    return heard;
}

// Which shot a sound is, by its pitch (tools/make_sounds.cpp), or "?".
std::string ShotOf(const Heard& heard)
{
    const std::pair<double, const char*> pitches[] = {
        {988, "own hit"}, {523, "own miss"}, {659, "their hit"}, {330, "their miss"}};
    for (const auto& [hertz, name] : pitches)
        if (std::abs(heard.hertz - hertz) < 0.08 * hertz)
            return name;
    return "? (" + std::to_string(int(heard.hertz)) + " Hz, " + std::to_string(int(heard.seconds * 1000)) +
           " ms)";
}

class SoundServer {
public:
    SoundServer()
    {
        if (!QFile::exists("/usr/bin/pulseaudio") || !QFile::exists("/usr/bin/parec"))
            return;
        QDir(m_dir.path()).mkpath("run");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_dir.path());
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start("/usr/bin/pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "--log-target=stderr", "--log-level=error", "-L",
                        "module-null-sink sink_name=quirnel", "-L",
                        "module-native-protocol-unix socket=" + Socket() + " auth-anonymous=1"});
        if (!WaitFor([&] { return QFile::exists(Socket()); }, 10000))
            return;
        m_recorder.start("/usr/bin/parec",
                         {"--server=unix:" + Socket(), "-d", "quirnel.monitor", "--raw", "--format=s16le",
                          "--rate=" + QString::number(kRate), "--channels=1", "--latency-msec=50"});
        QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput,
                         [&] { m_recorded += m_recorder.readAllStandardOutput(); });
        m_bRunning = WaitFor([&] { return m_recorded.size() >= kRate / 2; }, 10000);
    }
    ~SoundServer()
    {
        for (QProcess* process : {&m_recorder, &m_daemon}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
        }
    }

    bool Running() const { return m_bRunning; }
    QString Socket() const { return m_dir.filePath("native"); }
    std::vector<Heard> Sounds() const { return SoundsIn(m_recorded); }
    double RecordedSeconds() const { return double(m_recorded.size()) / 2 / kRate; }

    // The next sound heard after the ones already counted; "none" when nothing comes in time.
    std::string NextShot(std::size_t& nHeard)
    {
        if (!WaitFor([&] { return Sounds().size() > nHeard; }, 5000))
            return "none";
        // The sound may still be coming: its pitch is read once it has ended.
        WaitFor([&] { return RecordedSeconds() > 0; }, 400);
        const double until = RecordedSeconds() + 0.4;
        WaitFor([&] { return RecordedSeconds() >= until; }, 3000);
        return ShotOf(Sounds()[nHeard++]);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QProcess m_recorder;
    QByteArray m_recorded;
    bool m_bRunning = false;
};

// The window reaches the test's server, as a desktop's programs reach theirs.
struct ServerForTheWindow {
    explicit ServerForTheWindow(const QString& address) { qputenv("PULSE_SERVER", address.toUtf8()); }
    ~ServerForTheWindow() { qunsetenv("PULSE_SERVER"); }
};

TEST(GameSounds, name_the_sound_of_each_event)
{
    EXPECT_EQ(GameSounds::OfShot(true, true), GameSound::OwnHit);
    EXPECT_EQ(GameSounds::OfShot(true, false), GameSound::OwnMiss);
    EXPECT_EQ(GameSounds::OfShot(false, true), GameSound::TheirHit);
    EXPECT_EQ(GameSounds::OfShot(false, false), GameSound::TheirMiss);
    EXPECT_EQ(GameSounds::OfEnd(true), GameSound::Won);
    EXPECT_EQ(GameSounds::OfEnd(false), GameSound::Lost);
    EXPECT_EQ(GameSounds::OfChat(true), std::nullopt) << "a chat line in an active window";
    EXPECT_EQ(GameSounds::OfChat(false), GameSound::Chat);
    std::set<std::string> names;
    for (GameSound sound : {GameSound::OwnHit, GameSound::OwnMiss, GameSound::TheirHit, GameSound::TheirMiss,
                            GameSound::Won, GameSound::Lost, GameSound::Chat})
        names.insert(GameSounds::NameOf(sound));
    EXPECT_EQ(names.size(), 7u);
}

// Silence at rest, each kind of shot heard and told apart, none while the sounds are off: the
// shots fired with the sounds off would come before the marker shot fired after they are on.
TEST_F(ServerWithPeer, each_kind_of_shot_is_heard_through_the_sound_server_and_none_with_sounds_off)
{
    SoundServer sound;
    if (!sound.Running())
        GTEST_SKIP() << "no pulseaudio and parec here (Debian: pulseaudio, pulseaudio-utils)";
    const ServerForTheWindow reach("unix:" + sound.Socket());
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    const double rest = sound.RecordedSeconds() + 1.0;
    ASSERT_TRUE(WaitFor([&] { return sound.RecordedSeconds() >= rest; }, 10000));
    EXPECT_TRUE(sound.Sounds().empty()) << "a sound at rest";

    std::size_t nHeard = 0;
    FireAt(*window, kMirrorFleet[0]);
    EXPECT_EQ(sound.NextShot(nHeard), "own hit");
    FireAt(*window, WaterOf(kMirrorFleet));
    EXPECT_EQ(sound.NextShot(nHeard), "own miss");
    ASSERT_NO_FATAL_FAILURE(PeerFires(kFleet[0]));
    EXPECT_EQ(sound.NextShot(nHeard), "their hit");
    ASSERT_NO_FATAL_FAILURE(PeerFires(WaterOf(kFleet)));
    EXPECT_EQ(sound.NextShot(nHeard), "their miss");

    window->OnSysCommand(IDM_SOUNDS, 0);
    EXPECT_EQ(AfxGetApp()->GetProfileInt("connection", "sounds", 1), 0);
    FireAt(*window, kMirrorFleet[1]);
    FireAt(*window, WaterOf(kMirrorFleet, WaterOf(kMirrorFleet)));
    ASSERT_NO_FATAL_FAILURE(PeerFires(WaterOf(kFleet, WaterOf(kFleet))));
    window->OnSysCommand(IDM_SOUNDS, 0);
    FireAt(*window, kMirrorFleet[2]);
    EXPECT_EQ(sound.NextShot(nHeard), "own hit") << "a shot fired with the sounds off was heard";
}

// A sound server that takes the connection and never answers: the window plays a whole game as
// before, each shot handled at once (a sound played on the window's thread would hold it for the
// five seconds the player waits for an answer), with no box and no line about it.
TEST_F(ServerWithPeer, a_sound_server_that_never_answers_holds_up_nothing)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("native").toStdString();
    RawPeer hung(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_TRUE(hung.Bind(reinterpret_cast<const sockaddr*>(&address), sizeof address));
    ASSERT_TRUE(hung.Listen(5));
    const ServerForTheWindow reach(QString::fromStdString("unix:" + path));
    const int nLines = int(AllLines(*window).size());

    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    boxes.Clear();
    QElapsedTimer slowest;
    qint64 nSlowestMs = 0;
    for (int nCell : kMirrorFleet) {
        slowest.start();
        FireAt(*window, nCell);
        nSlowestMs = std::max(nSlowestMs, slowest.elapsed());
    }
    EXPECT_LT(nSlowestMs, 1500) << "a shot waited for the sound server";
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kVictory);
    EXPECT_EQ(int(AllLines(*window).size()), nLines) << "the chat list told of the sound server";
}

}  // namespace
