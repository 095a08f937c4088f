#pragma once

#include "timestamp.h"

#include <chrono>
#include <cstdint>
#include <string>

// Every clock the program reads. Ages, waits and deadlines run on the
// monotonic clock, which neither a change of the system time nor of the
// clocks in spring and autumn moves; the wall clock only dates what is shown
// and logged.

// The local date and time now, fractions of a second dropped.
LocalDateTime localNow();

// How far the computer's local clock (its zone, TZ where set) is ahead of
// UTC at the instant `utcSeconds` after 1970: across a change of clocks the
// offset of that instant, not of now.
std::int32_t localOffsetSecondsAt(std::int64_t utcSeconds);

// The computer's zone by its IANA name ("Europe/Berlin"): TZ where it names
// one, else the zone /etc/localtime leads to; empty where the system does
// not say (Windows names its zones otherwise).
std::string localZoneName();

// Makes the zone named ("Europe/Berlin") the local clock of this process
// from now on, for a tool whose local times belong to a station elsewhere:
// localNow, localOffsetSecondsAt and localZoneName follow it. Call it before
// any thread starts. False, and nothing changed, where the system's zone
// database knows no such zone (and on Windows, which names its zones
// otherwise).
bool followZone(const std::string &ianaName);

// A moment of the monotonic clock, for deadlines and waits.
using SteadyTime = std::chrono::steady_clock::time_point;

// The monotonic clock now.
SteadyTime steadyNow();

// Monotonic milliseconds since an arbitrary start: for ages.
std::int64_t steadyNowMs();

// Wall-clock milliseconds since 1970-01-01 00:00:00 UTC: for dates.
std::int64_t unixNowMs();

// The milliseconds from now until the wall clock's next whole second, 1 to
// 1000: for waiting until a date in seconds changes.
int millisecondsToNextSecond();

// The whole milliseconds left until `deadline`, rounded up so that a wait of
// that long never wakes before it; 0 once it has passed. For poll-style waits.
int millisecondsUntil(SteadyTime deadline);
