#pragma once

#include "loggingprotocol.h"

#include <optional>

class MeterClient;

// The meter's clock against the computer's UTC. The meter tells whole
// seconds only, so its clock is watched until its second turns over: the
// instant it does is known to a few milliseconds, not to a second.
struct ClockReading
{
    double aheadSeconds = 0;  // meter minus UTC; negative when the meter is behind
    double withinSeconds = 0; // how far off the measurement may be, either way
};

// Nothing when the meter does not tell its time.
std::optional<ClockReading> measureClock(MeterClient &client);

// Sets the meter's clock to UTC, sent as a whole second begins so that the
// meter's second starts with UTC's. The time set, or nothing when the meter
// did not confirm it.
std::optional<MeterDateTime> setClockToUtc(MeterClient &client);

// "+40.012 s", "-0.003 s"
std::string describeSeconds(double seconds);
