#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The reading log keeps local wall-clock times without a zone. Read in the
// zone of the machine that draws it, each line is placed at the moment it
// was taken, in the order of the lines: the hour repeated when the clocks go
// back is told apart by what came before it, and a clock set back by hand
// (the same local time again, the zone unchanged) continues the line instead
// of folding it back. Times here are seconds: "wall" on the log's wall clock
// from 1970-01-01 00:00:00 (wallclock.h), "UTC" from the epoch, "placed" on
// the drawn line, which is UTC unless a clock was set back.

// One offset of a zone, in force from a moment until the next.
struct ZoneOffset
{
    std::int64_t fromUtc = 0;
    int utcOffset = 0; // seconds east of UTC
    std::string abbreviation;
};

// A zone's offsets over one calendar year of wall-clock time and two days on
// either side, in time order; the first is in force at the start.
using ZoneYear = std::vector<ZoneOffset>;
using ZoneYearSource = std::function<ZoneYear(int year)>;

// A stretch of the drawn line on which the log's wall clock keeps one
// distance from it.
struct ClockStretch
{
    std::int64_t fromPlaced = 0;
    std::int64_t wallMinusPlaced = 0;
    int utcOffset = 0;
    std::string abbreviation;
    bool setBack = false; // begins where the clock was set back, not the zone
};

class LogTimeline
{
public:
    explicit LogTimeline(ZoneYearSource zone);

    // Where the next line, taken at this wall-clock time, lies on the line.
    std::int64_t place(std::int64_t wall);
    // The same for a line that gives its UTC moment too (the community
    // standard file): nothing to guess, whatever the clocks did.
    std::int64_t placeAtUtc(std::int64_t utc, std::int64_t wall);

    const std::vector<ClockStretch> &stretches() const { return stretches_; }

private:
    struct Choice
    {
        std::int64_t utc;
        const ZoneOffset *offset;
    };
    const ZoneYear &yearOf(std::int64_t wall);
    Choice utcOf(std::int64_t wall);
    std::int64_t placeChosen(const Choice &choice, std::int64_t wall);
    void noteStretch(std::int64_t placed, std::int64_t wall, const ZoneOffset &offset);

    ZoneYearSource zone_;
    std::map<int, ZoneYear> years_;
    std::vector<ClockStretch> stretches_;
    std::int64_t correction_ = 0; // placed minus UTC, grown by each setting back
    std::int64_t lastPlaced_ = 0;
    std::int64_t lastStep_ = 1;
    bool started_ = false;
};

// What the stretches say about a moment on the drawn line: the log's wall
// clock, UTC, and the zone's offset and abbreviation there.
const ClockStretch &stretchAt(const std::vector<ClockStretch> &stretches, std::int64_t placed);
std::int64_t wallAt(const std::vector<ClockStretch> &stretches, std::int64_t placed);
std::int64_t utcAt(const std::vector<ClockStretch> &stretches, std::int64_t placed);

// Where a UTC moment lies on the drawn line.
std::int64_t placedAt(const std::vector<ClockStretch> &stretches, std::int64_t utc);

// The zone's offset in force at a UTC moment.
const ZoneOffset &offsetAt(const ZoneYear &offsets, std::int64_t utc);

// "2026-10-25T02:30:00+01:00" for a UTC moment at that offset.
std::string isoMoment(std::int64_t utc, int utcOffset);

// A single stretch in which the wall clock is the line itself, at UTC: for
// times that are already wall-clock seconds.
std::vector<ClockStretch> wallClockStretches();

// A zone without changes, for tests and for logs known to be in UTC.
ZoneYearSource fixedZone(int utcOffset, std::string abbreviation);
