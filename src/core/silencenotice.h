#pragma once

#include "regional.h"
#include "timestamp.h"

#include <optional>
#include <string>
#include <string_view>

// A meter counts as silent after this many reading cycles in a row without
// an accepted reading: one missed reply is no news, three are.
inline constexpr int kSilentCycles = 3;

// The quiet indication that the meter has fallen silent, shown beside the
// status line (and by anything else that reports on the monitor): "No reply
// from PORT since TIME" with the time of the last accepted reading as the
// log writes it (regional time separator), or "No reply from PORT yet" when
// none ever came. Nothing while the meter is not silent.
std::optional<std::string> silenceNotice(int cyclesWithoutReading,
                                         const std::optional<LocalDateTime> &lastReading,
                                         std::string_view portName, const RegionalSettings &regional);
