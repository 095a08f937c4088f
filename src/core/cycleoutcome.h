#pragma once

#include "alarmchecks.h"
#include "regional.h"
#include "skyhistory.h"
#include "thresholdtext.h"
#include "timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

// What the window's boxes hold at one cycle, as they are read once.
struct CycleSettings
{
    std::string cloudThresholdText; // in the observer's encoding, as typed
    std::string clearThresholdText;
    bool cloudAlarmOn = false;
    bool clearAlarmOn = false;
};

// What one accepted reading makes of the sky, worked out once from the
// history it has just entered: the window shows it, the log keeps its line,
// the snapshot carries it and the checks apply their decisions, so that none
// of them judges the sky on its own.
struct CycleOutcome
{
    double reading = 0;
    double csf = 0;
    std::int32_t fillCount = 0;
    std::string readingText; // both as the window shows them
    std::string csfText;
    std::string logLine; // the status line shows it too
    CycleThresholds thresholds;
    std::string thresholdNotice; // "" while both thresholds are numbers

    // The checks' decisions, the alarms' ticks applied; nothing for a check
    // whose threshold is beyond range.
    std::optional<CheckAction> cloudAction;
    std::optional<CheckAction> clearAction;

    // The cloud check's comparison; the sky's state as the CSF box's
    // highlight shows it (a full history whose CSF is above the cloud
    // threshold), which stays put while the cloud lasts; and the conditions
    // on which the checks would sound whether or not their boxes are ticked
    // (the page arms its own alarms): the cloud sound needs the reading to
    // have fallen too, so it comes and goes with every step of the sky. A
    // threshold beyond range compares with nothing: the sky then counts as
    // above the cloud threshold, so nothing reports it safe, and it is
    // neither cloudy nor does either condition hold.
    bool csfAboveCloudThreshold = false;
    bool cloudy = false;
    bool cloudAlarmCondition = false;
    bool clear = false;

    // The decisions as the checks take them, in their turn. Each throws
    // RunError "Floating point overflow" when its threshold is beyond range.
    CheckAction cloudCheck() const;
    CheckAction clearCheck() const;
};

// Both threshold boxes' texts as the checks read them.
CycleThresholds readThresholds(const CycleSettings &settings, const RegionalSettings &regional);

// `readings`: the history with the cycle's reading just entered.
CycleOutcome cycleOutcome(const LocalDateTime &moment, const ReadingHistory &readings,
                          const CycleSettings &settings, const RegionalSettings &regional);
