#pragma once

#include "lenientparse.h"
#include "numberformat.h"
#include "regional.h"

#include <optional>
#include <string>
#include <string_view>

// A threshold box's text as one reading cycle reads it: parsed once, and
// handed to the checks, the snapshot and the sign beside the status line.
// A value beyond range is kept as such and raised only where a check needs
// the value, so that everything before that check still happens.
struct ThresholdReading
{
    std::string text;                  // as the box held it
    std::optional<ExtendedReal> value; // nothing when the text is no number
    bool overflows = false;

    // The value a check compares with: 0 for a text that is no number.
    // Throws RunError "Floating point overflow" for a value beyond range.
    ExtendedReal forCheck() const;
    // A text that is no number and therefore counts as 0.
    bool countsAsZero() const { return !value && !overflows; }
};

ThresholdReading readThreshold(std::string text, const RegionalSettings &regional);

// The quiet sign for a threshold that counts as 0 because its text is no
// number here: `Cloud threshold "2.5" counts as 0 here: write 2,5`, with a
// way to write it the region reads. Nothing for a text that is a number or
// beyond range (that one has its error box).
std::optional<std::string> thresholdNotice(std::string_view label, const ThresholdReading &reading,
                                           const RegionalSettings &regional);

// Both thresholds of one cycle.
struct CycleThresholds
{
    ThresholdReading cloud;
    ThresholdReading clear;
};

// The signs for both, "; " between them; empty when both are numbers.
std::string thresholdNotices(const CycleThresholds &thresholds, const RegionalSettings &regional);
