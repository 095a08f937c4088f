#pragma once

#include "logtimeline.h"
#include "readinglog.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// A reading placed on the drawn line (logtimeline.h).
struct PlacedReading
{
    std::int64_t at = 0;
    std::int64_t utc = 0;
    std::int64_t wall = 0; // as the log says it
    double mpsas = 0;
    double csf = 0;
};

enum class LogStreamFailure { None, CannotRead, IsAFolder, NotAReadingLog };

struct LogStreamResult
{
    LogStreamFailure failure = LogStreamFailure::None;
    QString error; // the system's words for CannotRead
    LogTally tally;
};

// A log's readings as read, before they are placed, and what reading it
// found: enough to place them again on another timeline without reading
// the file twice.
struct RecordedLog
{
    struct Reading
    {
        std::int64_t wall = 0;
        double mpsas = 0;
        double csf = 0;
    };
    LogStreamResult result;
    std::vector<Reading> readings;
};

// Reads a log file in pieces, places each reading on the timeline in the
// order of the lines and hands it on. The plot, the summary and the
// calendar all read through here. A file whose first line is longer than
// any line of a log is refused at once, unread. With `record`, the readings
// are kept in it too.
LogStreamResult streamLog(const QString &path, LogTimeline &timeline,
                          const std::function<void(const PlacedReading &)> &sink,
                          RecordedLog *record = nullptr);

// Places a recorded log's readings on the timeline, as streamLog placed
// them, and hands them on; what reading the file found.
LogStreamResult replayLog(const RecordedLog &log, LogTimeline &timeline,
                          const std::function<void(const PlacedReading &)> &sink);
