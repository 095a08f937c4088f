#pragma once

#include "loggingprotocol.h"
#include "meteridentity.h"
#include "meterlink.h"

#include <cstdint>
#include <optional>
#include <string>

// The logging meter's requests over a MeterLink, each answer parsed: what
// the commands of noxel-zenitor-logger are made of. Every call gives
// nothing when the meter did not answer it in the end.
class MeterClient
{
public:
    explicit MeterClient(MeterLink &link) : link_(link) {}

    // Tries a request this often before it counts as unanswered.
    static constexpr int kAttempts = 3;

    std::optional<MeterIdentity> identity();
    // The unit's own answers, verbatim, for the file's readout lines.
    std::optional<std::string> identityAnswer();
    std::optional<std::string> calibrationAnswer();
    std::optional<std::uint64_t> recordCount();
    std::optional<std::uint64_t> capacity();
    std::optional<std::string> recordAnswer(std::uint64_t index, int feature);
    std::optional<MeterDateTime> clock();
    std::optional<MeterDateTime> setClock(const MeterDateTime &moment);
    std::optional<TriggerMode> triggerMode();
    std::optional<TriggerMode> setTriggerMode(TriggerMode mode);
    std::optional<LoggingIntervals> intervals();
    std::optional<LoggingIntervals> setIntervalSeconds(std::uint64_t seconds);
    std::optional<LoggingIntervals> setIntervalMinutes(std::uint64_t minutes);
    std::optional<LoggingIntervals> setThreshold(const std::string &request);
    std::optional<int> batteryAdc();
    std::optional<bool> flashBusy();
    // Starts an erase; the meter answers nothing to it.
    void startErase();
    // Puts the meter to sleep until its power is cycled.
    void sleep();

    MeterLink &link() { return link_; }

private:
    std::optional<std::string> ask(const std::string &request, const std::string &tag);

    MeterLink &link_;
};
