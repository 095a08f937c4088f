#pragma once

#include "readinglogformat.h"

#include <string_view>
#include <vector>

// Reads a whole reading log back, lines ended by LF or CR LF as the monitor
// writes them (readinglogformat.h has the lines themselves).

// How the file begins. A log whose header write failed (a full disk at
// start) or was cut short still holds a night of readings, so it is read
// from its reading lines; a file that begins with neither is no log.
enum class LogStart {
    Header,         // the header line, as the monitor writes it
    NoHeader,       // a reading line where the header should be
    TornFirstLine,  // a first line that is neither, then a reading line
    NotAReadingLog, // anything else: nothing is read
};

struct ReadingLogContents
{
    LogStart start = LogStart::NotAReadingLog;
    std::vector<LogReading> readings;
    // Lines after the first that hold no reading; blank lines do not count.
    int skippedLines = 0;
    // The 1-based number of the first skipped line (the header is line 1).
    int firstSkippedLine = 0;
};

// How a log begins, judged from its first two lines (with or without their
// CR; an empty second line when there is none).
LogStart logStartOf(std::string_view firstLine, std::string_view secondLine);

// A whole log.
ReadingLogContents readReadingLog(std::string_view text);
