/*
 * Holds two simple shooters, the names of the levels and the factory that picks a shooter for a
 * level. Choose does not mark the cell it returns; Learn does, so a shot's answer has to reach
 * Learn before the next Choose, or the same cell may come up again.
 */
#include "Shooter.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "HardShooter.h"
#include "rules/Board.h"

namespace {

// What every shooter keeps: the cells fired at, and a uniform pick among some of the others.
class ShooterBase : public Shooter {
public:
    explicit ShooterBase(std::uint64_t nSeed) : m_random(nSeed) {}

protected:
    bool Tried(int nCell) const { return m_tried[nCell]; }
    void MarkTried(int nCell) { m_tried[nCell] = true; }

    // Gives -1 when no untried cell is accepted. That return has to come before the draw: the
    // distribution includes both bounds, and size() - 1 of an empty list would wrap round to a
    // huge number.
    template <typename Pred> int PickUntried(Pred accept)
    {
        std::vector<int> cells;
        for (int cell = 0; cell < kCells; ++cell)
            if (!m_tried[cell] && accept(cell))
                cells.push_back(cell);
        if (cells.empty())
            return -1;
        return cells[std::uniform_int_distribution<std::size_t>(0, cells.size() - 1)(m_random)];
    }

    std::mt19937_64 m_random;

private:
    std::array<bool, kCells> m_tried{};
};

// Any cell not fired at yet, all equally likely.
class EasyShooter : public ShooterBase {
public:
    using ShooterBase::ShooterBase;
    int Choose() override
    {
        return PickUntried([](int) { return true; });
    }
    void Learn(int nCell, bool) override { MarkTried(nCell); }
};

// Hunts on one colour of the chequerboard, where every ship of two or more masts has a mast;
// after a hit it tries the hit's four sides before hunting on.
class NormalShooter : public ShooterBase {
public:
    using ShooterBase::ShooterBase;

    int Choose() override
    {
        // The newest target goes first, so the sides of the latest hit come right, left, below,
        // above. A target may be queued twice or have been fired at already; such ones are dropped
        // here.
        while (!m_targets.empty()) {
            const int cell = m_targets.back();
            m_targets.pop_back();
            if (!Tried(cell))
                return cell;
        }
        const int hunt =
            PickUntried([](int cell) { return (cell / kBoardSide + cell % kBoardSide) % 2 == 0; });
        // With the colour's 50 cells used up, the other colour is drawn from, where single masts
        // may still stand.
        return hunt >= 0 ? hunt : PickUntried([](int) { return true; });
    }

    void Learn(int nCell, bool bHit) override
    {
        MarkTried(nCell);
        if (!bHit)
            return;
        // The edge tests keep targets beside the hit: cell 39 is row 3, column 9, and 39 + 1 would
        // be cell 40, at the far side of the next row.
        const int row = nCell / kBoardSide;
        const int col = nCell % kBoardSide;
        if (row > 0)
            m_targets.push_back(nCell - kBoardSide);
        if (row < kBoardSide - 1)
            m_targets.push_back(nCell + kBoardSide);
        if (col > 0)
            m_targets.push_back(nCell - 1);
        if (col < kBoardSide - 1)
            m_targets.push_back(nCell + 1);
    }

private:
    std::vector<int> m_targets;
};

}  // namespace

std::optional<Level> LevelFromName(std::string_view name)
{
    // Names match exactly, in lower case, and have to stay the ones LevelName gives.
    if (name == "easy")
        return Level::Easy;
    if (name == "normal")
        return Level::Normal;
    if (name == "hard")
        return Level::Hard;
    return std::nullopt;
}

const char* LevelName(Level level)
{
    switch (level) {
    case Level::Easy:
        return "easy";
    case Level::Normal:
        return "normal";
    case Level::Hard:
        return "hard";
    }
    return "?";
}

std::unique_ptr<Shooter> MakeShooter(Level level, std::uint64_t nSeed,
                                     std::shared_ptr<const HabitPrior> prior)
{
    switch (level) {
    case Level::Easy:
        return std::make_unique<EasyShooter>(nSeed);
    case Level::Normal:
        return std::make_unique<NormalShooter>(nSeed);
    case Level::Hard:
        break;
    }
    return std::make_unique<HardShooter>(nSeed, HardShooter::Tuning{}, std::move(prior));
}
