#pragma once

#include "timestamp.h"

#include <optional>
#include <string_view>
#include <vector>

// Reads the monitor's reading log back: the header line, then one line per
// reading, "YYYY-MM-DD hh:nn:ss,<mpsas>,<CSF>" with two decimals each. A log
// written under a decimal-comma locale has five comma-separated pieces
// ("2024-03-05 21:07:09,17,53,0,06"), and the time separator is the one of
// the locale it was written in; both forms are read, in any mixture.

inline constexpr std::string_view kReadingLogHeader = "Date Time, mpsas, CSF";

struct LogReading
{
    LocalDateTime moment;
    double mpsas = 0;
    double csf = 0;
};

struct ReadingLogContents
{
    // False when the first line is not the header: then nothing else is read.
    bool isReadingLog = false;
    std::vector<LogReading> readings;
    // Lines after the header that hold no reading; blank lines do not count.
    int skippedLines = 0;
    // The 1-based number of the first skipped line (the header is line 1).
    int firstSkippedLine = 0;
};

// Whether a line (with or without its CR, after an optional UTF-8
// byte-order mark that a spreadsheet may have added) is the log's header.
bool isReadingLogHeader(std::string_view line);

// One log line, with or without its CR; no value when it holds no reading.
std::optional<LogReading> parseLogLine(std::string_view line);

// A whole log: lines end with LF, CR LF as the monitor writes them.
ReadingLogContents readReadingLog(std::string_view text);
