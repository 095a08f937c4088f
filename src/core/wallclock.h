#pragma once

#include "timestamp.h"

#include <cstdint>

// The reading log keeps local wall-clock times without a time zone. For
// plotting they are counted as seconds from 1970-01-01 00:00:00 on that same
// wall clock, so a plot made in another zone shows the times the log shows.

// Whether the fields name a real date (leap years included) and a time of
// day from 00:00:00 to 23:59:59.
bool isValidWallClock(const LocalDateTime &moment);

// The quotient rounded down, for times before 1970 as after: -1 s lies in
// the day, the block or the stretch before 0, not in the one from 0.
std::int64_t floorDiv(std::int64_t value, std::int64_t divisor);

// Seconds from 1970-01-01 00:00:00 on the wall clock; negative before it.
std::int64_t wallClockSeconds(const LocalDateTime &moment);

// The wall-clock date and time that lies the given seconds after
// 1970-01-01 00:00:00.
LocalDateTime wallClockAt(std::int64_t seconds);
