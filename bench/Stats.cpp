/*
 * Reduces each figure's samples to median, minimum and maximum and formats them as a row of text.
 * Table::Add does all the computing and stores finished rows; Print only writes the heading, the
 * rows in the order added, and then the notes.
 */
#include "Stats.h"

#include <algorithm>
#include <cstdio>

namespace stats {

std::optional<Summary> Summarise(std::vector<double> samples)
{
    if (samples.empty())
        return std::nullopt;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    // Sorted samples 1, 2, 4, 9 give (2 + 4) / 2 = 3; with three samples it is the one at index 1.
    const double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    return Summary{median, samples.front(), samples.back()};
}

namespace {

// The heading and the rows share this format, which keeps their columns aligned.
constexpr const char* kLine = "%-44s %-4s %-26s %-26s %-6s %s\n";

std::string Format(const char* format, double a, double b = 0, double c = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string Shown(const std::optional<Summary>& s, double scale)
{
    if (!s)
        return "-";
    // Samples 1500, 2000 and 2500 with scale 1000 show as "2.0 [1.5..2.5]".
    return Format("%.1f [%.1f..%.1f]", s->median / scale, s->min / scale, s->max / scale);
}

}  // namespace

void Table::Add(const std::string& name, double scale, const std::vector<double>& game,
                const std::vector<double>& floor, const std::string& target)
{
    const auto g = Summarise(game);
    const auto f = Summarise(floor);
    // The scale would cancel out, so the raw medians are divided. A missing or zero floor gives a
    // dash instead of a division by zero.
    const std::string ratio = g && f && f->median > 0 ? Format("%.2f", g->median / f->median) : "-";
    char row[256];
    std::snprintf(row, sizeof row, kLine, name.c_str(), std::to_string(game.size()).c_str(),
                  Shown(g, scale).c_str(), Shown(f, scale).c_str(), ratio.c_str(), target.c_str());
    m_rows.emplace_back(row);
}

void Table::Print() const
{
    std::printf(kLine, "figure", "runs", "game: median [min..max]", "floor: median [min..max]", "ratio",
                "target");
    for (const std::string& row : m_rows)
        std::fputs(row.c_str(), stdout);
    for (const std::string& note : m_notes)
        std::printf("%s\n", note.c_str());
}

}  // namespace stats
