// Writes the game's own sounds as small WAV files (16-bit mono PCM at 11025 Hz): short tones
// with a soft start and a decaying end, one pitch and length per kind of event, so that a player
// tells them apart by ear (and the tests by their pitch).
// Usage: make_sounds OUTPUT_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/SoundNames.h"

namespace {

constexpr int kRate = 11025;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double frequency;  // Hz; 0 is a rest
    double seconds;
};

// One note: a sine with a little of its third harmonic (a rounder, woodier tone), rising over
// 5 ms and dying away exponentially, so that nothing clicks.
void AppendNote(std::vector<std::int16_t>& samples, const Note& note)
{
    const int nCount = int(note.seconds * kRate);
    for (int i = 0; i < nCount; ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.005);
        const double decay = std::exp(-3.0 * t / note.seconds);
        const double tail = std::min(1.0, double(nCount - i) / (0.004 * kRate));
        const double phase = 2 * kPi * note.frequency * t;
        const double value = note.frequency > 0 ? std::sin(phase) + 0.15 * std::sin(3 * phase) : 0.0;
        samples.push_back(std::int16_t(std::lround(0.5 * 32767 * value * attack * decay * tail)));
    }
}

void Put16(std::FILE* file, std::uint16_t value)
{
    const unsigned char bytes[2] = {std::uint8_t(value), std::uint8_t(value >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

void Put32(std::FILE* file, std::uint32_t value)
{
    Put16(file, std::uint16_t(value));
    Put16(file, std::uint16_t(value >> 16));
}

bool WriteWav(const std::string& path, const std::vector<Note>& notes)
{
    std::vector<std::int16_t> samples;
    for (const Note& note : notes)
        AppendNote(samples, note);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const auto nData = std::uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    Put32(file, 36 + nData);
    std::fwrite("WAVEfmt ", 1, 8, file);
    Put32(file, 16);
    Put16(file, 1);  // PCM
    Put16(file, 1);  // mono
    Put32(file, kRate);
    Put32(file, kRate * 2);
    Put16(file, 2);
    Put16(file, 16);
    std::fwrite("data", 1, 4, file);
    Put32(file, nData);
    for (const std::int16_t sample : samples)
        Put16(file, std::uint16_t(sample));
    return std::fclose(file) == 0;
}

struct Sound {
    const char* name;
    std::vector<Note> notes;
};

// The pitches keep apart by more than a fifth among the shots, so that each is its own.
const Sound kSounds[] = {
    {SoundNames::kOwnHit, {{988, 0.18}}},
    {SoundNames::kOwnMiss, {{523, 0.12}}},
    {SoundNames::kTheirHit, {{659, 0.22}}},
    {SoundNames::kTheirMiss, {{330, 0.14}}},
    {SoundNames::kWon, {{523, 0.11}, {659, 0.11}, {784, 0.22}}},
    {SoundNames::kLost, {{392, 0.14}, {330, 0.14}, {262, 0.26}}},
    {SoundNames::kChat, {{1319, 0.06}, {0, 0.04}, {1319, 0.06}}},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_DIR\n");
        return 2;
    }
    for (const Sound& sound : kSounds) {
        const std::string path = std::string(argv[1]) + "/" + sound.name + ".wav";
        if (!WriteWav(path, sound.notes)) {
            std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
