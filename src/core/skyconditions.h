#pragma once

#include "lenientparse.h"
#include "skyhistory.h"

#include <cstdint>

// The comparisons behind the two alarm checks, in one place so that every
// part of the monitor that judges the sky judges it the same way.

// The cloud check's comparison: the CSF is above the cloud threshold.
inline bool csfAboveCloudThreshold(double csf, ExtendedReal cloudThreshold)
{
    return csf > cloudThreshold;
}

// The cloud alarm's condition: a full history, a CSF above the threshold
// and a sky that brightened with the newest reading.
inline bool cloudAlarmCondition(const ReadingHistory &readings, std::int32_t fillCount, double csf,
                                ExtendedReal cloudThreshold)
{
    return csfAboveCloudThreshold(csf, cloudThreshold) && fillCount == kHistoryLength
           && readings[1] < readings[2];
}

// The clear alarm's condition: the newest reading is above the threshold.
inline bool clearAlarmCondition(const ReadingHistory &readings, ExtendedReal clearThreshold)
{
    return readings[1] > clearThreshold;
}
