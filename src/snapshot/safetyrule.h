#pragma once

#include "skysnapshot.h"

#include <cstdint>

// The newest reading older than this no longer tells the sky.
inline constexpr std::int64_t kFreshReadingMs = 6000;

// Whether the newest reading still tells the sky at `nowSteadyMs`.
bool isFresh(const SkySnapshot &sky, std::int64_t nowSteadyMs);

// Whether it is safe to observe: the device is connected, the history is
// full, the CSF is not above the cloud threshold (the cloud check's own
// comparison, published with the snapshot) and the newest reading is at
// most kFreshReadingMs old at `nowSteadyMs`.
bool isSafe(const SkySnapshot &sky, bool connected, std::int64_t nowSteadyMs);
