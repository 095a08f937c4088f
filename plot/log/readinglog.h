#pragma once

#include "readinglogformat.h"
#include "strayline.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads a reading log back line by line, lines ended by LF or CR LF as the
// monitor writes them (readinglogformat.h has the lines themselves), so a
// log of any length is read without holding it whole.

// How the file begins. A log whose header write failed (a full disk at
// start) or was cut short still holds a night of readings, so it is read
// from its reading lines; a file that begins with neither is no log.
enum class LogStart {
    Header,         // the header line, as the monitor writes it
    NoHeader,       // a reading line where the header should be
    TornFirstLine,  // a first line that is neither, then a reading line
    NotAReadingLog, // anything else: nothing is read
};

// What reading a log found besides its readings.
struct LogTally
{
    LogStart start = LogStart::NotAReadingLog;
    std::size_t readings = 0;
    // Lines after the first that hold no reading; blank lines do not count.
    int skippedLines = 0;
    // The 1-based number of the first skipped line (the header is line 1).
    int firstSkippedLine = 0;
    // Readings no sky can give (skyquality.h), left out.
    int impossibleReadings = 0;
    int firstImpossibleLine = 0;
    // Lone lines stamped out of the order of those around them (strayline.h),
    // left out.
    int strayLines = 0;
    int firstStrayLine = 0;
};

// How a log begins, judged from its first two lines (with or without their
// CR; an empty second line when there is none).
LogStart logStartOf(std::string_view firstLine, std::string_view secondLine);

// Takes a log's lines in order (without their LF) and hands on each reading.
// How the log begins is known from the second line on; until then the first
// line waits. Each reading waits for the next line, which tells a lone line
// out of order from a change of clocks; readings no sky can give and lone
// strays are left out and counted.
class LogLineReader
{
public:
    using ReadingSink = std::function<void(const LogReading &)>;
    explicit LogLineReader(ReadingSink sink);

    void feed(std::string_view line);
    // Ends the log; what was read.
    const LogTally &finish();
    // Whether the file's start is judged, and to be no log.
    bool refused() const { return judged_ && tally_.start == LogStart::NotAReadingLog; }

private:
    void judge(std::string_view secondLine);
    void readLine(std::string_view line);
    void settle(StrayLineScreen::Verdict verdict);

    ReadingSink sink_;
    StrayLineScreen stray_;
    LogReading held_{};
    int heldLine_ = 0;
    LogTally tally_;
    std::string firstLine_;
    int lineNumber_ = 0;
    bool judged_ = false;
};

struct ReadingLogContents
{
    LogStart start = LogStart::NotAReadingLog;
    std::vector<LogReading> readings;
    int skippedLines = 0;
    int firstSkippedLine = 0;
};

// A whole log held in memory, for small logs and tests.
ReadingLogContents readReadingLog(std::string_view text);
