/*
 * Turns one cycle's numbers into highlight and sound decisions and keeps no state; each action
 * asks its condition function first, so the two cannot disagree.
 */
#include "alarmchecks.h"

#include "skyhistory.h"

bool csfAboveCloudThreshold(double csf, ExtendedReal cloudThreshold)
{
    return csf > cloudThreshold;
}

bool cloudCondition(double csf, ExtendedReal cloudThreshold, std::int32_t fillCount)
{
    return csfAboveCloudThreshold(csf, cloudThreshold) && isFullHistory(fillCount);
}

bool clearCondition(double reading, ExtendedReal clearThreshold)
{
    return reading > clearThreshold;
}

CheckAction cloudCheckAction(const CloudCheckInput &input)
{
    if (!cloudCondition(input.csf, input.threshold, input.fillCount))
        return {Highlight::Remove, false};
    // Magnitudes run backwards: a fall from 21.30 to 21.10 is a brighter sky. An equal reading is
    // no fall and gives no sound.
    const bool skyBrightened = input.reading < input.previousReading;
    return {Highlight::Set, skyBrightened && input.alarmEnabled};
}

CheckAction clearCheckAction(double reading, ExtendedReal clearThreshold, bool alarmEnabled)
{
    if (!clearCondition(reading, clearThreshold))
        return {Highlight::Remove, false};
    return {Highlight::Keep, alarmEnabled};
}
