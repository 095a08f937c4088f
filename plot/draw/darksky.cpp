/*
 * Answers whether a moment is dark, or dark and moonless, from spans kept for each UTC day. Both
 * questions go through dayOf, which asks the ephemeris only for days not yet met.
 */
#include "darksky.h"

#include "wallclock.h"

#include <algorithm>

namespace {

constexpr std::int64_t kDay = 86400;

} // namespace

bool liesIn(const std::vector<TimeRange> &spans, std::int64_t at)
{
    // Needs sorted spans that do not overlap: only the last one starting by then is tested. With
    // 10-20 and 30-40, 20 lies in and 25 does not.
    auto after =
        std::upper_bound(spans.begin(), spans.end(), at,
                         [](std::int64_t moment, const TimeRange &span) { return moment < span.first; });
    return after != spans.begin() && at <= (after - 1)->last;
}

const DarkSkyClock::Day &DarkSkyClock::dayOf(std::int64_t utc)
{
    const std::int64_t index = floorDiv(utc, kDay);
    if (lastDay_ && index == lastIndex_)
        return *lastDay_;
    auto found = days_.find(index);
    if (found == days_.end()) {
        const TimeRange day{index * kDay, (index + 1) * kDay};
        found = days_.emplace(index, Day{sky_.sunBelow(day, kAstronomicalDark), sky_.moonUp(day)}).first;
    }
    // The pointer stays valid, as a std::map does not move its entries when others are added.
    lastDay_ = &found->second;
    lastIndex_ = index;
    return *lastDay_;
}

bool DarkSkyClock::isDark(std::int64_t utc)
{
    return liesIn(dayOf(utc).night, utc);
}

bool DarkSkyClock::isDarkAndMoonless(std::int64_t utc)
{
    const Day &day = dayOf(utc);
    return liesIn(day.night, utc) && !liesIn(day.moonUp, utc);
}
