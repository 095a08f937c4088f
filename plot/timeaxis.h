#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The time axis of a whole-night plot, in wall-clock seconds (wallclock.h).

struct TimeRange
{
    std::int64_t first = 0;
    std::int64_t last = 0;
};

struct TimeTick
{
    std::int64_t at = 0;
    std::string label;
};

// The span of the readings; a single moment is widened to one minute around
// it, so the axis always has a length.
TimeRange timeRangeOf(std::int64_t firstReading, std::int64_t lastReading);

// Ticks at round wall-clock times (every 1, 2, 5, 10, 15 or 30 seconds or
// minutes, 1, 2, 3, 6 or 12 hours, or whole days), the finest step that
// gives at most twelve, all inside the range. Labels read "hh:nn" ("hh:nn:ss"
// for steps under a minute), "MM-DD hh:nn" when a span of more than a day
// would repeat a time, and "YYYY-MM-DD" for whole-day steps.
std::vector<TimeTick> timeTicks(const TimeRange &range);
