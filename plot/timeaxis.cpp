/*
 * Chooses where the time axis has its ticks and what they say. The length of the range picks a
 * step, ticks fall on multiples of that step within the range, and the step in turn picks the
 * label's pattern.
 */
#include "timeaxis.h"

#include "regional.h"
#include "timestamp.h"
#include "wallclock.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kMostTicks = 12;

// Must stay in rising order, since stepFor takes the first step that fits.
constexpr std::int64_t kRoundSteps[] = {
    1,        2,           5,           10,           15,           30,
    kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,    2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
    2 * kDay, 7 * kDay,
};

std::int64_t stepFor(std::int64_t span)
{
    for (const std::int64_t step : kRoundSteps) {
        // Whole steps in the span: 10.5 hours hold 21 half hours, too many, but 10 full hours, so
        // the step is an hour.
        if (span / step <= kMostTicks)
            return step;
    }
    // Longer than about three months: whole days, as many as it takes.
    const std::int64_t days = (span / kMostTicks + kDay - 1) / kDay;
    // Days were rounded up: 100 days over 12 is 8.33, which makes a step of 9.
    return days * kDay;
}

std::int64_t firstMultipleAtOrAfter(std::int64_t value, std::int64_t step)
{
    // Division truncates towards zero: 65 with step 30 gives 60 and is lifted to 90, while -65
    // gives -60, already late enough.
    std::int64_t multiple = value / step * step;
    if (multiple < value)
        multiple += step;
    return multiple;
}

std::vector<TimeTick> ticksWithPattern(const TimeRange &range, std::int64_t step, std::string_view pattern)
{
    std::vector<TimeTick> ticks;
    for (std::int64_t at = firstMultipleAtOrAfter(range.first, step); at <= range.last; at += step)
        ticks.push_back({at, formatTimestamp(pattern, wallClockAt(at), RegionalSettings{})});
    return ticks;
}

bool labelsRepeat(const std::vector<TimeTick> &ticks)
{
    std::set<std::string> labels;
    return std::any_of(ticks.begin(), ticks.end(),
                       [&labels](const TimeTick &tick) { return !labels.insert(tick.label).second; });
}

} // namespace

TimeRange timeRangeOf(std::int64_t firstReading, std::int64_t lastReading)
{
    // A last reading before the first is treated as a single moment too.
    if (lastReading <= firstReading)
        return {firstReading - kMinute / 2, firstReading + kMinute / 2};
    return {firstReading, lastReading};
}

std::vector<TimeTick> timeTicks(const TimeRange &range)
{
    const std::int64_t step = stepFor(range.last - range.first);
    if (step >= kDay)
        return ticksWithPattern(range, step, "YYYY-MM-DD");
    if (step < kMinute)
        return ticksWithPattern(range, step, "hh:nn:ss");
    std::vector<TimeTick> ticks = ticksWithPattern(range, step, "hh:nn");
    // A 30-hour span has three-hour steps, so its ninth tick repeats the first one's time and
    // every label gets the date.
    if (labelsRepeat(ticks))
        ticks = ticksWithPattern(range, step, "MM-DD hh:nn");
    return ticks;
}
