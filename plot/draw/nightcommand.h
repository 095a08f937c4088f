#pragma once

#include "logstream.h"
#include "plotrequest.h"

// Draws one log (and prints its summary) as the request asks; the exit code.
int drawNight(const PlotRequest &request);

// Reads one log through the timeline and hands on its readings with the
// request's offset added (meter faults as they are), saying nothing.
LogStreamResult streamReadings(const QString &path, const PlotRequest &request, LogTimeline &timeline,
                               const std::function<void(const PlacedReading &)> &sink,
                               RecordedLog *record = nullptr);

// Reads one log through the timeline, telling on standard error what is
// wrong with it, and hands on its readings with the request's offset added
// (meter faults as they are); the exit code when it cannot be used at all.
// A log read once already (`recorded`) is placed again from memory.
std::optional<int> readLogFor(const QString &path, const PlotRequest &request, LogTimeline &timeline,
                              const std::function<void(const PlacedReading &)> &sink, LogTally &tally,
                              const RecordedLog *recorded = nullptr);
