/*
 * Gives true only when all the conditions hold together; a reading exactly 6000 ms old still
 * counts as fresh.
 */
#include "safetyrule.h"

#include "skyhistory.h"

bool isSafe(const SkySnapshot &sky, bool connected, std::int64_t nowSteadyMs)
{
    const bool fresh = sky.hasReading && nowSteadyMs - sky.lastReadingSteadyMs <= kFreshReadingMs;
    return connected && sky.historyCount == kHistoryLength && !sky.csfAboveCloudThreshold && fresh;
}
