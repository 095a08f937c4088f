#pragma once

#include "portfault.h"
#include "regional.h"
#include "timestamp.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// A meter counts as silent after this many reading cycles in a row without
// an accepted reading: one missed reply is no news, three are.
inline constexpr int kSilentCycles = 3;

// The quiet indication that the meter has fallen silent, shown beside the
// status line (and by anything else that reports on the monitor): "No reply
// from PORT since TIME: WHY" with the time of the last accepted reading as
// the log writes it (regional time separator), or "No reply from PORT yet:
// WHY" when none ever came. WHY is the latest cycle's fault in plain words
// (left out when there is none to tell). Nothing while the meter is not
// silent. The time is only shown: a clock set back or the change to winter
// time does not change whether the meter counts as silent.
std::optional<std::string> silenceNotice(int cyclesWithoutReading,
                                         const std::optional<LocalDateTime> &lastReading,
                                         std::string_view portName, const RegionalSettings &regional,
                                         const PortFault &latestFault = {});

// What every remote output says while the reading log takes no lines:
// "Readings are not being logged since TIME: WHY", TIME the first cycle
// whose line was lost (as the silence notice gives it) and WHY the error
// box's message for the latest failure ("Disk Full").
std::string logFailureNotice(const LocalDateTime &since, std::string_view why,
                             const RegionalSettings &regional);

// What the window shows beside the status line while readings wait for the
// log to take them again: "4 readings wait for the log: WHY" ("1 reading
// waits ..."), WHY the latest failure's message. Nothing while none wait.
std::optional<std::string> waitingLinesNotice(std::size_t waiting, std::string_view why);
