#pragma once

#include "regional.h"
#include "timestamp.h"

#include <optional>
#include <string>
#include <string_view>

// The reading log's text: a header line, then one line per reading,
// "YYYY-MM-DD hh:nn:ss,<mpsas>,<CSF>" with two decimals each, every line
// ended by CR LF. The separators are the observer's regional ones, so a log
// written under a decimal-comma locale has five comma-separated pieces
// ("2024-03-05 21:07:09,17,53,0,06") and the time separator is the one of
// the locale it was written in; both forms are read back, in any mixture.

inline constexpr std::string_view kReadingLogHeader = "Date Time, mpsas, CSF";
inline constexpr std::string_view kLogLineEnd = "\r\n";

struct LogReading
{
    LocalDateTime moment;
    double mpsas = 0;
    double csf = 0;
    // Seconds since 1970 UTC, where the file gives the moment in UTC too.
    std::optional<std::int64_t> utc;
};

// The line of one reading, without its line end; the status line shows the
// same text.
std::string composeLogLine(const LocalDateTime &moment, double mpsas, double csf,
                           const RegionalSettings &regional);

// Whether a line (with or without its CR, after an optional UTF-8
// byte-order mark that a spreadsheet may have added) is the log's header.
bool isReadingLogHeader(std::string_view line);

// One log line, with or without its CR; no value when it holds no reading.
std::optional<LogReading> parseLogLine(std::string_view line);
