// EventSounds: short sounds played through the desktop's sound server (PulseAudio, or PipeWire
// through its PulseAudio interface) with libcanberra, the desktop's library for event sounds.
// Nothing is loaded or started until the first sound: then a player thread of its own loads
// libcanberra (dlopen), asks the server with autospawn off whether it is there (a bounded wait),
// and plays each sound as it comes; the caller never waits. Without a server, or without the
// library, the game is silent and tries again at most once every half minute. Leaves out volume,
// themes and anything but playing a WAV file of the sounds folder.
#pragma once

#include <memory>
#include <string>

class EventSounds {
public:
    // The folder holding NAME.wav for each sound; empty: the one beside the program (the build
    // tree), else the installed one.
    explicit EventSounds(std::string folder = {});
    // Asks the player to end and waits a moment; a player held up by a hung server is left
    // behind, never waited for.
    ~EventSounds();
    EventSounds(const EventSounds&) = delete;
    EventSounds& operator=(const EventSounds&) = delete;

    // Plays NAME.wav soon; a sound that cannot be played soon is dropped.
    void Play(const std::string& name);

    // Where the sounds are looked for when no folder is given: beside the program, one folder up
    // (the tests' programs sit one folder below the game's), and the installed share folder.
    static std::string FindFolder();

private:
    struct Player;
    std::shared_ptr<Player> m_player;
    std::string m_folder;
};
