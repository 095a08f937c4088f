#pragma once

#include "cloudscreen.h"
#include "logstream.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>

// A season of readings as a grid: one row per night (the local date of its
// evening, noon to noon), two-minute cells of local wall-clock time across.
// Readings land by their timestamps whatever log they come from, so several
// runs in a night, runs over days, gaps and overlaps all find their place;
// a cell averages what falls into it.
class NightGrid
{
public:
    static constexpr int kCellSeconds = 120;
    static constexpr int kCellsPerNight = 86400 / kCellSeconds;

    struct Cell
    {
        float mpsasSum = 0;
        std::uint16_t readings = 0;
        std::uint16_t cloudy = 0;
    };

    explicit NightGrid(double cloudThreshold) : cloudThreshold_(cloudThreshold) {}
    // A reading judged cloudy by its CSF alone.
    void add(const PlacedReading &reading);
    // A reading with the judgement of the rule the plot uses.
    void add(const PlacedReading &reading, SkyJudgement judgement);

    bool empty() const { return nights_.empty(); }
    // Nights counted in days from 1970-01-01 (the evening's date).
    std::int64_t firstNight() const { return nights_.begin()->first; }
    std::int64_t lastNight() const { return nights_.rbegin()->first; }
    // The cells any night uses: from the first to the last, inclusive.
    int firstCell() const { return firstCell_; }
    int lastCell() const { return lastCell_; }

    const Cell *cell(std::int64_t night, int index) const;
    // Whether any reading fell into the night.
    bool hasReadings(std::int64_t night) const { return nights_.count(night) > 0; }
    static std::int64_t nightOf(std::int64_t wall);
    // Wall-clock seconds of a night's noon.
    static std::int64_t noonOf(std::int64_t night);

private:
    double cloudThreshold_;
    std::map<std::int64_t, std::array<Cell, kCellsPerNight>> nights_;
    int firstCell_ = kCellsPerNight;
    int lastCell_ = -1;
};

// The mean of a cell; none for an empty one.
std::optional<double> meanOf(const NightGrid::Cell &cell);
bool isCloudy(const NightGrid::Cell &cell);
