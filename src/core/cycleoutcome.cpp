/*
 * Builds the whole outcome of a reading cycle in one pass: numbers and texts from the history,
 * then the thresholds, then the two judgements. The judgements read fields already stored in the
 * outcome, so they have to come last. A threshold beyond range does not stop the pass; it leaves
 * that check's action empty, and the error is thrown when the check is asked for.
 */
#include "cycleoutcome.h"

#include "numberformat.h"
#include "readinglogformat.h"
#include "runerror.h"

namespace {

void judgeCloud(CycleOutcome &outcome, const ReadingHistory &readings, bool alarmOn)
{
    const ThresholdReading &threshold = outcome.thresholds.cloud;
    if (threshold.overflows) {
        outcome.csfAboveCloudThreshold = true;
        return;
    }
    CloudCheckInput input;
    input.csf = outcome.csf;
    input.threshold = threshold.forCheck();
    input.fillCount = outcome.fillCount;
    input.reading = readings.newest();
    input.previousReading = readings.previous();
    // The action is worked out twice. With the alarm taken as on, playSound tells whether the
    // condition itself holds; the second time the box's tick decides. With a full history, a CSF
    // above the threshold, a falling reading and the box unticked, cloudAlarmCondition is true and
    // cloudAction plays nothing.
    input.alarmEnabled = true;
    outcome.csfAboveCloudThreshold = csfAboveCloudThreshold(input.csf, input.threshold);
    outcome.cloudy = cloudCondition(input.csf, input.threshold, input.fillCount);
    outcome.cloudAlarmCondition = cloudCheckAction(input).playSound;
    input.alarmEnabled = alarmOn;
    outcome.cloudAction = cloudCheckAction(input);
}

void judgeClear(CycleOutcome &outcome, const ReadingHistory &readings, bool alarmOn)
{
    const ThresholdReading &threshold = outcome.thresholds.clear;
    // Leaves `clear` false and clearAction empty, which is what makes clearCheck throw.
    if (threshold.overflows)
        return;
    const ExtendedReal value = threshold.forCheck();
    outcome.clear = clearCondition(readings.newest(), value);
    outcome.clearAction = clearCheckAction(readings.newest(), value, alarmOn);
}

} // namespace

CheckAction CycleOutcome::cloudCheck() const
{
    if (!cloudAction)
        throw floatingPointOverflow();
    return *cloudAction;
}

CheckAction CycleOutcome::clearCheck() const
{
    if (!clearAction)
        throw floatingPointOverflow();
    return *clearAction;
}

CycleThresholds readThresholds(const CycleSettings &settings, const RegionalSettings &regional)
{
    // Cloud first, then clear: both are read the same way, so a swap would be easy to miss.
    return {readThreshold(settings.cloudThresholdText, regional),
            readThreshold(settings.clearThresholdText, regional)};
}

CycleOutcome cycleOutcome(const LocalDateTime &moment, const ReadingHistory &readings,
                          const CycleSettings &settings, const RegionalSettings &regional)
{
    CycleOutcome outcome;
    outcome.reading = readings.newest();
    outcome.csf = readings.clearSkyFactor();
    outcome.fillCount = readings.fillCount();
    outcome.readingText = formatFixed2(outcome.reading, regional);
    outcome.csfText = formatFixed2(outcome.csf, regional);
    outcome.logLine = composeLogLine(moment, outcome.reading, outcome.csf, regional);
    outcome.thresholds = readThresholds(settings, regional);
    outcome.thresholdNotice = thresholdNotices(outcome.thresholds, regional);
    judgeCloud(outcome, readings, settings.cloudAlarmOn);
    judgeClear(outcome, readings, settings.clearAlarmOn);
    return outcome;
}
