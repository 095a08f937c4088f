/*
 * Works from the snapshot and the caller's monotonic time alone; isSafe() takes its age check from
 * isFresh(), which is false before the first reading.
 */
#include "safetyrule.h"

#include "skyhistory.h"

bool isFresh(const SkySnapshot &sky, std::int64_t nowSteadyMs)
{
    return sky.hasReading && nowSteadyMs - sky.lastReadingSteadyMs <= kFreshReadingMs;
}

bool isSafe(const SkySnapshot &sky, bool connected, std::int64_t nowSteadyMs)
{
    return connected && isFullHistory(sky.historyCount) && !sky.csfAboveCloudThreshold
           && isFresh(sky, nowSteadyMs);
}
