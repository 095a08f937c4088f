#pragma once

#include "lenientparse.h"

#include <cstdint>

// The two checks that close every accepted reading cycle, as decisions: what
// each does to the CSF box's highlight and whether its sound plays. The
// window applies them, the cloud check first; a sound blocks until it has
// ended, so the clear check (and the error box of a clear threshold beyond
// range) comes only after the cloud sound. Thresholds keep the full
// precision of the lenient parse.

// The cloud check's comparison, shared by everything that judges the sky.
bool csfAboveCloudThreshold(double csf, ExtendedReal cloudThreshold);

// A full history whose CSF is above the cloud threshold: a sign of cloud.
bool cloudCondition(double csf, ExtendedReal cloudThreshold, std::int32_t fillCount);

// The newest reading above the clear threshold: a dark, clear sky.
bool clearCondition(double reading, ExtendedReal clearThreshold);

enum class Highlight { Set, Remove, Keep };

// First the highlight, then the sound.
struct CheckAction
{
    Highlight highlight = Highlight::Keep;
    bool playSound = false;

    bool operator==(const CheckAction &other) const
    {
        return highlight == other.highlight && playSound == other.playSound;
    }
};

struct CloudCheckInput
{
    double csf = 0;
    ExtendedReal threshold = 0;
    std::int32_t fillCount = 0;
    double reading = 0;         // history entry 1
    double previousReading = 0; // history entry 2
    bool alarmEnabled = false;
};

// Highlights under the cloud condition and removes the highlight otherwise;
// the cloud sound when moreover the sky has just grown brighter (the reading
// fell) and the cloud alarm is on.
CheckAction cloudCheckAction(const CloudCheckInput &input);

// The clear sound under the clear condition when the clear alarm is on,
// leaving the highlight as the cloud check set it; otherwise the highlight
// goes.
CheckAction clearCheckAction(double reading, ExtendedReal clearThreshold, bool alarmEnabled);
