#pragma once

#include "logtimeline.h"

#include <cstdint>
#include <string>
#include <vector>

// The time axis of a plot over the drawn line (logtimeline.h): true elapsed
// time, labelled with the log's local wall-clock times.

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
// gives at most twelve (or mostTicks), all inside the range. Labels read "hh:nn" ("hh:nn:ss"
// for steps under a minute), "MM-DD hh:nn" when a span of more than a day
// would repeat a time, and "YYYY-MM-DD" for whole-day steps. Where the wall
// clock changes its distance from the line (the zone's offset, or a clock
// set back), a tick marks the change with the new wall-clock time and the
// zone's abbreviation ("02:00 CET"), or "set back", and round ticks too
// close to it give way; for steps of six hours or more the round ticks stay
// as they are, at the same local times each day.
inline constexpr int kMostTimeTicks = 12;
std::vector<TimeTick> timeTicks(const TimeRange &range, const std::vector<ClockStretch> &stretches,
                                int mostTicks = kMostTimeTicks);
// For times that are wall-clock seconds already.
std::vector<TimeTick> timeTicks(const TimeRange &range);

// The zones the range is labelled in, in order: "CET", "CEST then CET".
std::string zoneNamesOver(const TimeRange &range, const std::vector<ClockStretch> &stretches);
