// GameSounds: which of the game's sounds an event makes, and whether the player wants them (the
// window menu's "Dzwieki", kept in the settings). Each shot is heard by whose it was and how it
// fell, the twentieth hit as the end of the game, and the opponent's chat line only while the
// window is behind another. The playing itself is EventSounds', off the window's thread.
#pragma once

#include <optional>

#include "sound/EventSounds.h"

enum class GameSound { OwnHit, OwnMiss, TheirHit, TheirMiss, Won, Lost, Chat };

class GameSounds {
public:
    bool On() const { return m_bOn; }
    void SetOn(bool bOn) { m_bOn = bOn; }

    static GameSound OfShot(bool bMine, bool bHit);
    static GameSound OfEnd(bool bWon);
    // Nothing while the window is the active one: the player sees the line come.
    static std::optional<GameSound> OfChat(bool bWindowActive);
    // The file's name in the sounds folder.
    static const char* NameOf(GameSound sound);

    // Soon, unless the player turned the sounds off; never waits.
    void Play(GameSound sound);

private:
    bool m_bOn = true;
    EventSounds m_player;
};
