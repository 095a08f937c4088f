#pragma once

#include "sky.h"

#include <map>

// Whether the sun is below -18 degrees, and the moon below the horizon, at a
// moment: worked out a UTC day at a time as readings ask, from the
// ephemeris's samples, not once a reading.
class DarkSkyClock
{
public:
    explicit DarkSkyClock(Ephemeris &sky) : sky_(sky) {}
    bool isDark(std::int64_t utc);
    bool isDarkAndMoonless(std::int64_t utc);

private:
    struct Day
    {
        std::vector<TimeRange> night;
        std::vector<TimeRange> moonUp;
    };
    const Day &dayOf(std::int64_t utc);

    Ephemeris &sky_;
    std::map<std::int64_t, Day> days_;
    const Day *lastDay_ = nullptr;
    std::int64_t lastIndex_ = 0;
};

// Whether a moment lies in one of the spans (first and last second included).
bool liesIn(const std::vector<TimeRange> &spans, std::int64_t at);
