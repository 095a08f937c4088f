/*
 * Chooses where a plot's time axis has its ticks and what they say. Positions are on the drawn
 * line, while labels and roundness go by the wall clock, so each stretch of unchanged clock is
 * worked through with its own shift between the two. A step is chosen from the span first; it
 * decides the label pattern and whether clock changes get ticks of their own. Round ticks and
 * change ticks are then built apart and merged in order of time.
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

constexpr std::int64_t kRoundSteps[] = {
    1,        2,           5,           10,           15,           30,
    kMinute,  2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,    2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
    2 * kDay, 7 * kDay,
};

// Takes the first step, from the finest up, that goes into the span at most mostTicks whole times:
// for 10 hours and 12, half an hour goes 20 times and an hour 10, so it is an hour. mostTicks must
// be above zero, as the fallback divides by it.
std::int64_t stepFor(std::int64_t span, std::int64_t mostTicks)
{
    for (const std::int64_t step : kRoundSteps) {
        if (span / step <= mostTicks)
            return step;
    }
    // Longer than the steps reach: whole days, as many as it takes.
    const std::int64_t days = (span / mostTicks + kDay - 1) / kDay;
    // For 100 days and 12 ticks, seven-day steps would go 14 times, so 100 / 12 is rounded up to 9
    // days.
    return days * kDay;
}

std::int64_t firstMultipleAtOrAfter(std::int64_t value, std::int64_t step)
{
    // Division cuts towards zero, so a negative value is already at or below its multiple: -7 with
    // a step of 5 gives -5, while 7 gives 5 and needs one more step to 10.
    std::int64_t multiple = value / step * step;
    if (multiple < value)
        multiple += step;
    return multiple;
}

std::string wallLabel(std::int64_t wall, std::string_view pattern)
{
    return formatTimestamp(pattern, wallClockAt(wall), RegionalSettings{});
}

// The part of the range a stretch covers.
TimeRange clipped(const TimeRange &range, const std::vector<ClockStretch> &stretches, std::size_t index)
{
    // The result is empty, with first above last, when the stretch lies outside the range. A
    // stretch ends one second before the next begins.
    const std::int64_t from = std::max(range.first, stretches[index].fromPlaced);
    const std::int64_t to =
        index + 1 < stretches.size() ? std::min(range.last, stretches[index + 1].fromPlaced - 1) : range.last;
    return {from, to};
}

std::vector<TimeTick> roundTicks(const TimeRange &range, const std::vector<ClockStretch> &stretches,
                                 std::int64_t step, std::string_view pattern)
{
    std::vector<TimeTick> ticks;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const TimeRange part = clipped(range, stretches, i);
        const std::int64_t shift = stretches[i].wallMinusPlaced;
        // Multiples are taken on the wall clock and shifted back: with a shift of 7200 and a step
        // of 3600, a part from 1000 starts at wall 8200, goes up to 10800 and puts the tick at
        // 3600. An empty part gives none.
        for (std::int64_t wall = firstMultipleAtOrAfter(part.first + shift, step); wall <= part.last + shift;
             wall += step)
            ticks.push_back({wall - shift, wallLabel(wall, pattern)});
    }
    return ticks;
}

std::vector<TimeTick> changeTicks(const TimeRange &range, const std::vector<ClockStretch> &stretches,
                                  std::string_view pattern)
{
    std::vector<TimeTick> ticks;
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        const ClockStretch &stretch = stretches[i];
        if (stretch.fromPlaced < range.first || stretch.fromPlaced > range.last)
            continue;
        const std::string label = wallLabel(stretch.fromPlaced + stretch.wallMinusPlaced, pattern);
        ticks.push_back(
            {stretch.fromPlaced, label + (stretch.setBack ? " set back" : " " + stretch.abbreviation)});
    }
    return ticks;
}

// The round ticks and the changes, a round tick giving way where it would
// crowd a change.
std::vector<TimeTick> merged(std::vector<TimeTick> round, const std::vector<TimeTick> &changes,
                             std::int64_t step)
{
    round.erase(std::remove_if(round.begin(), round.end(),
                               [&](const TimeTick &tick) {
                                   return std::any_of(changes.begin(), changes.end(),
                                                      [&](const TimeTick &change) {
                                                          // Up to half a step counts as too close, 1800
                                                          // seconds for hourly ticks. The + 1 lets a tick on
                                                          // the very second of a change give way even for a
                                                          // step of 1, where half is 0.
                                                          return std::abs(change.at - tick.at) < step / 2 + 1;
                                                      });
                               }),
                round.end());
    round.insert(round.end(), changes.begin(), changes.end());
    std::sort(round.begin(), round.end(), [](const TimeTick &a, const TimeTick &b) { return a.at < b.at; });
    return round;
}

bool labelsRepeat(const std::vector<TimeTick> &ticks)
{
    std::set<std::string> labels;
    return std::any_of(ticks.begin(), ticks.end(),
                       [&labels](const TimeTick &tick) { return !labels.insert(tick.label).second; });
}

// Over days the ticks stay at the same local time each day; a change of
// clocks there is named in the axis title, not by a tick that would push
// a day's tick aside.
constexpr std::int64_t kChangeTicksUnder = 6 * kHour;

std::vector<TimeTick> ticksWithPattern(const TimeRange &range, const std::vector<ClockStretch> &stretches,
                                       std::int64_t step, std::string_view pattern)
{
    if (step >= kChangeTicksUnder)
        return roundTicks(range, stretches, step, pattern);
    return merged(roundTicks(range, stretches, step, pattern), changeTicks(range, stretches, pattern), step);
}

} // namespace

TimeRange timeRangeOf(std::int64_t firstReading, std::int64_t lastReading)
{
    // Readings in reverse order end up here too, with 30 seconds on either side of the first.
    if (lastReading <= firstReading)
        return {firstReading - kMinute / 2, firstReading + kMinute / 2};
    return {firstReading, lastReading};
}

std::vector<TimeTick> timeTicks(const TimeRange &range, const std::vector<ClockStretch> &stretches,
                                int mostTicks)
{
    const std::int64_t step = stepFor(range.last - range.first, std::max(1, mostTicks));
    if (step >= kDay)
        return ticksWithPattern(range, stretches, step, "YYYY-MM-DD");
    if (step < kMinute)
        return ticksWithPattern(range, stretches, step, "hh:nn:ss");
    // A 30-hour range gets three-hour ticks, so a time of day comes twice and the ticks are built
    // again with dates.
    std::vector<TimeTick> ticks = ticksWithPattern(range, stretches, step, "hh:nn");
    // A repeated hour of the autumn change is no reason for dates.
    if (range.last - range.first > kDay && labelsRepeat(ticks))
        ticks = ticksWithPattern(range, stretches, step, "MM-DD hh:nn");
    return ticks;
}

std::vector<TimeTick> timeTicks(const TimeRange &range)
{
    return timeTicks(range, wallClockStretches());
}

std::string zoneNamesOver(const TimeRange &range, const std::vector<ClockStretch> &stretches)
{
    std::string names;
    std::string last;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const TimeRange part = clipped(range, stretches, i);
        const std::string &name = stretches[i].abbreviation;
        // Neighbouring stretches with the same name give it once, while CEST, CET and CEST again
        // gives all three.
        if (part.first > part.last || name.empty() || name == last)
            continue;
        names += (names.empty() ? "" : " then ") + name;
        last = name;
    }
    return names;
}
