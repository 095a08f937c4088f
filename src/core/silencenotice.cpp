/*
 * Turns the monitor's counts, times and reasons into the short texts shown to the observer: a
 * silent meter, a log that takes no lines, readings that wait for it. The functions keep no state,
 * so the caller passes the count, time and reason anew for each text.
 */
#include "silencenotice.h"

namespace {

constexpr std::string_view kTimeOfDayPattern = "hh:nn:ss";

} // namespace

std::optional<std::string> silenceNotice(int cyclesWithoutReading,
                                         const std::optional<LocalDateTime> &lastReading,
                                         std::string_view portName, const RegionalSettings &regional,
                                         const PortFault &latestFault)
{
    // The count alone decides: 2 cycles give nothing and 3 give the notice, whatever the last
    // reading or the fault.
    if (cyclesWithoutReading < kSilentCycles)
        return std::nullopt;
    // An empty name would leave two blanks where the port belongs.
    std::string notice =
        "No reply from " + (portName.empty() ? std::string("an unnamed port") : std::string(portName));
    notice += lastReading ? " since " + formatTimestamp(kTimeOfDayPattern, *lastReading, regional) : " yet";
    const std::string why = describePortFault(latestFault);
    // A fault that has no description drops the colon with it.
    return why.empty() ? notice : notice + ": " + why;
}

std::string logFailureNotice(const LocalDateTime &since, std::string_view why,
                             const RegionalSettings &regional)
{
    return "Readings are not being logged since " + formatTimestamp(kTimeOfDayPattern, since, regional) + ": "
           + std::string(why);
}

std::optional<std::string> waitingLinesNotice(std::size_t waiting, std::string_view why)
{
    if (waiting == 0)
        return std::nullopt;
    const std::string count =
        waiting == 1 ? std::string("1 reading waits") : std::to_string(waiting) + " readings wait";
    return count + " for the log: " + std::string(why);
}
