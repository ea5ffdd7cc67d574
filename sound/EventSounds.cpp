/*
 * Plays WAV files on a background thread, so that a slow or missing sound server does not hold up
 * the caller. EventSounds::Play starts the thread at the first sound and puts paths in the queue
 * of a shared Player; Player::Run takes them out and plays them through Canberra, once
 * ServerAnswers has found a server. The mutex guards the queue and the two end flags. One
 * condition variable carries news both ways: sounds and the end request to the thread, its answer
 * to the destructor.
 */
#include "EventSounds.h"

#include <canberra.h>
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A server that does not answer within this is taken as none.
constexpr auto kServerWait = std::chrono::seconds(5);
// Without a server the player asks again at most this often.
constexpr auto kAskAgainAfter = std::chrono::seconds(30);
// A player that cannot keep up drops what comes beyond this many.
constexpr std::size_t kMaxQueued = 4;
// How long the end waits for the player.
constexpr auto kEndWait = std::chrono::milliseconds(300);

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    // readlink writes no closing zero, so the length comes from its result. The cut at the last
    // slash turns /usr/bin/game into /usr/bin.
    const std::string program(path, std::size_t(n));
    return program.substr(0, program.rfind('/'));
}

// Whether a sound server answers, asked through libpulse with autospawn off, so that no daemon is
// ever started for a game's sound; the wait is bounded, whatever the server does.
bool ServerAnswers()
{
    void* pulse = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!pulse)
        return false;
    const auto mainloopNew = reinterpret_cast<decltype(&pa_mainloop_new)>(::dlsym(pulse, "pa_mainloop_new"));
    const auto mainloopApi =
        reinterpret_cast<decltype(&pa_mainloop_get_api)>(::dlsym(pulse, "pa_mainloop_get_api"));
    const auto iterate =
        reinterpret_cast<decltype(&pa_mainloop_iterate)>(::dlsym(pulse, "pa_mainloop_iterate"));
    const auto mainloopFree =
        reinterpret_cast<decltype(&pa_mainloop_free)>(::dlsym(pulse, "pa_mainloop_free"));
    const auto contextNew = reinterpret_cast<decltype(&pa_context_new)>(::dlsym(pulse, "pa_context_new"));
    const auto connect =
        reinterpret_cast<decltype(&pa_context_connect)>(::dlsym(pulse, "pa_context_connect"));
    const auto state =
        reinterpret_cast<decltype(&pa_context_get_state)>(::dlsym(pulse, "pa_context_get_state"));
    const auto disconnect =
        reinterpret_cast<decltype(&pa_context_disconnect)>(::dlsym(pulse, "pa_context_disconnect"));
    const auto unref = reinterpret_cast<decltype(&pa_context_unref)>(::dlsym(pulse, "pa_context_unref"));
    if (!mainloopNew || !mainloopApi || !iterate || !mainloopFree || !contextNew || !connect || !state ||
        !disconnect || !unref)
        return false;
    pa_mainloop* loop = mainloopNew();
    pa_context* context = loop ? contextNew(mainloopApi(loop), "Quirnel") : nullptr;
    bool bReady = false;
    if (context && connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const Clock::time_point deadline = Clock::now() + kServerWait;
        while (Clock::now() < deadline) {
            // Zero asks for a pass that does not block, and the short sleep below paces the loop.
            // That way the deadline is looked at about every 10 ms even if the server says
            // nothing.
            iterate(loop, 0, nullptr);
            const pa_context_state_t now = state(context);
            if (now == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(now)) {
                bReady = now == PA_CONTEXT_READY;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The context works through the loop's API, so it is disconnected and released before the
        // loop is freed.
        disconnect(context);
    }
    if (context)
        unref(context);
    if (loop)
        mainloopFree(loop);
    return bReady;
}

// libcanberra, loaded on the player's thread, talking to the sound server alone.
class Canberra {
public:
    ~Canberra() { Close(); }

    bool IsOpen() const { return m_context != nullptr; }

    bool Open()
    {
        if (m_context)
            return true;
        if (!m_library && !Load())
            return false;
        if (m_create(&m_context) != CA_SUCCESS)
            return false;
        // Only the sound server: never a sound device opened under the desktop's feet.
        if (m_setDriver(m_context, "pulse") != CA_SUCCESS ||
            m_changeProps(m_context, CA_PROP_APPLICATION_NAME, "Quirnel", nullptr) != CA_SUCCESS ||
            m_open(m_context) != CA_SUCCESS) {
            Close();
            return false;
        }
        return true;
    }

    // False when the server is gone: the context is dropped, and the next sound asks again.
    bool Play(const std::string& path)
    {
        const int result = m_play(m_context, 0, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                  CA_PROP_CANBERRA_CACHE_CONTROL, "never", nullptr);
        // Errors other than these two, such as a file that cannot be found, lose this one sound
        // but keep the context, so they bring on no spell of silence.
        if (result == CA_ERROR_DISCONNECTED || result == CA_ERROR_STATE) {
            Close();
            return false;
        }
        return true;
    }

    void Close()
    {
        // The member is set to null as the context is handed over, so a second Close, such as the
        // destructor's after the one in Run, does nothing.
        if (m_context)
            m_destroy(std::exchange(m_context, nullptr));
    }

private:
    template <class F> bool Find(F& function, const char* pszName)
    {
        function = reinterpret_cast<F>(::dlsym(m_library, pszName));
        return function != nullptr;
    }

    // The library stays loaded for the life of the process once found.
    bool Load()
    {
        m_library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        return m_library && Find(m_create, "ca_context_create") &&
               Find(m_setDriver, "ca_context_set_driver") && Find(m_changeProps, "ca_context_change_props") &&
               Find(m_open, "ca_context_open") && Find(m_play, "ca_context_play") &&
               Find(m_destroy, "ca_context_destroy");
    }

    void* m_library = nullptr;
    ca_context* m_context = nullptr;
    decltype(&ca_context_create) m_create = nullptr;
    decltype(&ca_context_set_driver) m_setDriver = nullptr;
    decltype(&ca_context_change_props) m_changeProps = nullptr;
    decltype(&ca_context_open) m_open = nullptr;
    decltype(&ca_context_play) m_play = nullptr;
    decltype(&ca_context_destroy) m_destroy = nullptr;
};

}  // namespace

// What the window and the player thread share: the sounds waiting, and the end.
struct EventSounds::Player {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queued;
    bool bEnd = false;
    // The thread's answer to bEnd, set once its Canberra is closed.
    bool bEnded = false;
    std::thread thread;

    static void Run(std::shared_ptr<Player> player);
};

void EventSounds::Player::Run(std::shared_ptr<Player> player)
{
    Canberra canberra;
    std::optional<Clock::time_point> askAgainAt;
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(player->mutex);
            // The test covers wake-ups without news and sounds queued before the wait began. The
            // end is looked at first, so sounds still waiting are dropped with it.
            player->changed.wait(lock, [&] { return player->bEnd || !player->queued.empty(); });
            if (player->bEnd)
                break;
            path = std::move(player->queued.front());
            player->queued.pop_front();
        }
        // The path is already out of the queue, so a sound met in the silent spell is dropped, not
        // played late. After a failure at second 0, one at second 10 is dropped and one at second
        // 31 asks the server again.
        if (askAgainAt && Clock::now() < *askAgainAt)
            continue;
        // The mutex is free here, so Play can go on queueing while ServerAnswers waits for up to
        // five seconds. With a context open the server is not asked.
        const bool bHeard = canberra.IsOpen() || (ServerAnswers() && canberra.Open());
        askAgainAt.reset();
        if (!bHeard || !canberra.Play(path))
            askAgainAt = Clock::now() + kAskAgainAfter;
    }
    // Closed before bEnded is set, so the destructor's bounded wait covers a slow close too.
    canberra.Close();
    std::lock_guard lock(player->mutex);
    player->bEnded = true;
    player->changed.notify_all();
}

EventSounds::EventSounds(std::string folder) : m_folder(std::move(folder))
{
}

EventSounds::~EventSounds()
{
    if (!m_player)
        return;
    std::unique_lock lock(m_player->mutex);
    m_player->bEnd = true;
    m_player->changed.notify_all();
    const bool bEnded = m_player->changed.wait_for(lock, kEndWait, [&] { return m_player->bEnded; });
    lock.unlock();
    // A join after bEnded is short, since the thread has only to return. A detached thread keeps
    // the Player alive through the shared_ptr passed to Run, so it can still use the mutex once
    // this object is gone.
    if (bEnded)
        m_player->thread.join();
    else
        m_player->thread.detach();
}

void EventSounds::Play(const std::string& name)
{
    // m_player and m_folder are used outside the mutex, so calls from several threads must not
    // overlap.
    if (!m_player) {
        if (m_folder.empty())
            m_folder = FindFolder();
        m_player = std::make_shared<Player>();
        m_player->thread = std::thread(&Player::Run, m_player);
    }
    std::lock_guard lock(m_player->mutex);
    // The sound being played has left the queue, so four more can wait; when it is full, the
    // newest is dropped.
    if (m_player->queued.size() < kMaxQueued)
        m_player->queued.push_back(m_folder + "/" + name + ".wav");
    m_player->changed.notify_all();
}

std::string EventSounds::FindFolder()
{
    const std::string program = ProgramFolder();
    for (const std::string& folder :
         {program + "/sounds", program + "/../sounds", program + "/../share/quirnel/sounds"})
        if (IsFolder(folder))
            return folder;
    return {};
}
