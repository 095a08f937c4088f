#pragma once

#include "columnreduction.h"
#include "logstream.h"
#include "timeaxis.h"

#include <cstddef>
#include <vector>

// What a plot draws of a log: each series reduced to what the picture's
// columns show, over the span of the readings on the drawn line.
struct NightSeries
{
    std::vector<SeriesPoint> mpsas; // as charted: a meter fault at 0
    std::vector<SeriesPoint> csf;
    TimeRange range;
    std::vector<ClockStretch> stretches;
    std::size_t readings = 0;
    // Where the line is broken: the first reading after each stretch of
    // more than kLongestBridged without one (the day between two nights, a
    // monitor that was stopped), which no line is drawn across.
    std::vector<std::int64_t> breaks;
};

inline constexpr std::int64_t kLongestBridged = 600;

class NightCollector
{
public:
    explicit NightCollector(std::size_t columns);
    void add(const PlacedReading &reading);
    NightSeries finish(const std::vector<ClockStretch> &stretches) const;

private:
    ColumnReduction mpsas_;
    ColumnReduction csf_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::vector<std::int64_t> breaks_;
};

// A few readings given whole (tests, small logs): placed on their own wall
// clock, reduced for a picture of `columns` columns.
NightSeries nightSeriesOf(const std::vector<LogReading> &readings, std::size_t columns = 2000);
