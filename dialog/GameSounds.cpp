/*
 * Turns a shot, a game's end or a chat line into a sound, and the sound into a file name for the
 * player; only Play reads the on/off setting, so the static choosers answer the same with sounds
 * off.
 */
#include "GameSounds.h"

#include "sound/SoundNames.h"

GameSound GameSounds::OfShot(bool bMine, bool bHit)
{
    if (bMine)
        return bHit ? GameSound::OwnHit : GameSound::OwnMiss;
    return bHit ? GameSound::TheirHit : GameSound::TheirMiss;
}

GameSound GameSounds::OfEnd(bool bWon)
{
    return bWon ? GameSound::Won : GameSound::Lost;
}

std::optional<GameSound> GameSounds::OfChat(bool bWindowActive)
{
    if (bWindowActive)
        return std::nullopt;
    return GameSound::Chat;
}

const char* GameSounds::NameOf(GameSound sound)
{
    switch (sound) {
    case GameSound::OwnHit:
        return SoundNames::kOwnHit;
    case GameSound::OwnMiss:
        return SoundNames::kOwnMiss;
    case GameSound::TheirHit:
        return SoundNames::kTheirHit;
    case GameSound::TheirMiss:
        return SoundNames::kTheirMiss;
    case GameSound::Won:
        return SoundNames::kWon;
    case GameSound::Lost:
        return SoundNames::kLost;
    case GameSound::Chat:
        // Chat leaves the switch for the return below, which keeps a return on each path.
        break;
    }
    return SoundNames::kChat;
}

void GameSounds::Play(GameSound sound)
{
    if (m_bOn)
        m_player.Play(NameOf(sound));
}
