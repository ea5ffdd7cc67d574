// The bot's shooters. A shooter names the next cell and learns only whether it hit: the
// opponent's fleet never reaches it. Each draws its chances from its own seeded generator, so
// one seed and the same answers give the same shots.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

class HabitPrior;

enum class Level { Easy, Normal, Hard };

std::optional<Level> LevelFromName(std::string_view name);
const char* LevelName(Level level);

class Shooter {
public:
    virtual ~Shooter() = default;
    // A cell not fired at before in this game; -1 when every cell has been fired at.
    virtual int Choose() = 0;
    // What the shot at the cell found.
    virtual void Learn(int nCell, bool bHit) = 0;
    // How much likelier the opponent's habits made the answers so far than uniform fleets did,
    // in natural log; nothing from a shooter that does not weigh habits.
    virtual std::optional<double> HabitEvidence() const { return std::nullopt; }
};

// The hard level weighs the prior, if any; easy and normal fire as they do against anybody.
std::unique_ptr<Shooter> MakeShooter(Level level, std::uint64_t nSeed,
                                     std::shared_ptr<const HabitPrior> prior = nullptr);
