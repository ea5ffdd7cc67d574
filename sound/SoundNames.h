// The game's sounds by file name (NAME.wav in the sounds folder), shared by the program that makes
// them and the window that plays them.
#pragma once

namespace SoundNames {
inline constexpr const char* kOwnHit = "own-hit";
inline constexpr const char* kOwnMiss = "own-miss";
inline constexpr const char* kTheirHit = "their-hit";
inline constexpr const char* kTheirMiss = "their-miss";
inline constexpr const char* kWon = "won";
inline constexpr const char* kLost = "lost";
inline constexpr const char* kChat = "chat";
}  // namespace SoundNames
