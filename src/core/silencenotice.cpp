#include "silencenotice.h"

namespace {

constexpr std::string_view kTimeOfDayPattern = "hh:nn:ss";

} // namespace

std::optional<std::string> silenceNotice(int cyclesWithoutReading,
                                         const std::optional<LocalDateTime> &lastReading,
                                         std::string_view portName, const RegionalSettings &regional)
{
    if (cyclesWithoutReading < kSilentCycles)
        return std::nullopt;
    std::string notice = "No reply from " + std::string(portName);
    if (lastReading)
        return notice + " since " + formatTimestamp(kTimeOfDayPattern, *lastReading, regional);
    return notice + " yet";
}
