#pragma once

#include <array>
#include <cstdint>

// The last ten accepted readings. Entry 1 is the newest and entry 10 the
// oldest, as the observer counts them; entry 0 is never used.
using ReadingHistory = std::array<double, 11>;

inline constexpr std::int32_t kHistoryLength = 10;

// Moves every entry one place older (dropping entry 10) and puts the reading
// into entry 1.
void enterReading(ReadingHistory &readings, double reading);

// Counts one more reading and returns the progress-bar position for it
// (10 per reading, taken before the count is capped at ten, so 110 from the
// eleventh reading on).
int advanceFillCount(std::int32_t &fillCount);

// The Clear Sky Factor: the sum of the absolute steps between consecutive
// entries 1..fillCount, divided by fillCount. Entries above fillCount are
// never read. fillCount is at least 1.
double clearSkyFactor(const ReadingHistory &readings, std::int32_t fillCount);
