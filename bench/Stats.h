// The benchmark's table: each figure as the median of its runs with their minimum and maximum,
// for the game and for its floor, and the ratio of the two medians.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace stats {

struct Summary {
    double median;
    double min;
    double max;
};

// Nothing for no samples; the median of an even count is the mean of the middle two.
std::optional<Summary> Summarise(std::vector<double> samples);

class Table {
public:
    // One line: samples shown divided by `scale` (for the unit named), the floor's optional.
    void Add(const std::string& name, double scale, const std::vector<double>& game,
             const std::vector<double>& floor = {}, const std::string& target = {});
    void Note(const std::string& text) { m_notes.push_back(text); }
    void Print() const;

private:
    std::vector<std::string> m_rows;
    std::vector<std::string> m_notes;
};

}  // namespace stats
