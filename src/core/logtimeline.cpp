/*
 * Puts log lines stamped with local wall-clock time onto one running time axis, even where the
 * clocks change or are set back. Each line is turned into UTC, shifted by the correction gathered
 * so far and compared with the line before, so lines must be placed in log order. Wherever the
 * relation between wall and placed time changes, a stretch is recorded. The free functions use
 * these stretches, sorted by their start, to turn placed times back into wall time or UTC, and UTC
 * into placed time.
 */
#include "logtimeline.h"

#include "timestamp.h"
#include "wallclock.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// After a gap in the log, a clock set back continues at most a minute on.
constexpr std::int64_t kLongestStep = 60;

int yearOfWall(std::int64_t wall)
{
    return wallClockAt(wall).year;
}

} // namespace

LogTimeline::LogTimeline(ZoneYearSource zone) : zone_(std::move(zone)) {}

const ZoneYear &LogTimeline::yearOf(std::int64_t wall)
{
    const int year = yearOfWall(wall);
    auto found = years_.find(year);
    if (found == years_.end()) {
        // The zone source is asked once for each year and its answer kept. An empty answer is
        // replaced by UTC, so callers can rely on front(). Choices point into these lists, so they
        // must stay in place while a line is being placed.
        ZoneYear offsets = zone_(year);
        if (offsets.empty())
            offsets.push_back({wall - 3 * kSecondsPerDay, 0, "UTC"});
        found = years_.emplace(year, std::move(offsets)).first;
    }
    return found->second;
}

// The moments this wall-clock time names: one as a rule, two in the hour the
// clocks go back, none in the hour they skip (a time the monitor never
// writes; read with the offset before the change). Of two, the first that
// does not run back behind the previous line.
LogTimeline::Choice LogTimeline::utcOf(std::int64_t wall)
{
    const ZoneYear &offsets = yearOf(wall);
    std::vector<Choice> named;
    const ZoneOffset *lastBefore = &offsets.front();
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Each offset proposes a moment, which counts only if it lies within that offset's own
        // span. With +2 h changing to +1 h at 01:00 UTC, a wall time of 02:30 gives 00:30 and
        // 01:30, and both count.
        const std::int64_t utc = wall - offsets[i].utcOffset;
        if (utc < offsets[i].fromUtc)
            continue;
        lastBefore = &offsets[i];
        if (i + 1 == offsets.size() || utc < offsets[i + 1].fromUtc)
            named.push_back({utc, &offsets[i]});
    }
    if (named.empty())
        return {wall - lastBefore->utcOffset, lastBefore};
    for (const Choice &choice : named) {
        if (!started_ || choice.utc + correction_ >= lastPlaced_)
            return choice;
    }
    // Both moments run back behind the last line, so the later one is taken and placeChosen treats
    // it as a clock set back.
    return named.back();
}

std::int64_t LogTimeline::place(std::int64_t wall)
{
    return placeChosen(utcOf(wall), wall);
}

std::int64_t LogTimeline::placeAtUtc(std::int64_t utc, std::int64_t wall)
{
    // The UTC is already known here, so the zone list only supplies the offset for the stretch.
    // The correction still applies.
    return placeChosen({utc, &offsetAt(yearOf(wall), utc)}, wall);
}

std::int64_t LogTimeline::placeChosen(const Choice &choice, std::int64_t wall)
{
    std::int64_t placed = choice.utc + correction_;
    if (started_ && placed < lastPlaced_) {
        // Set back: the line goes on one usual step after the last reading.
        const std::int64_t continued = lastPlaced_ + lastStep_;
        // The shift is kept for the lines that follow. With the last line at 1000, a step of 10
        // and a new line at 400, the line goes to 1010 and the correction grows by 610, so a line
        // at 410 lands on 1020.
        correction_ += continued - placed;
        placed = continued;
    }
    if (started_ && placed > lastPlaced_)
        lastStep_ = std::min<std::int64_t>(placed - lastPlaced_, kLongestStep);
    noteStretch(placed, wall, *choice.offset);
    lastPlaced_ = placed;
    started_ = true;
    return placed;
}

void LogTimeline::noteStretch(std::int64_t placed, std::int64_t wall, const ZoneOffset &offset)
{
    // A stretch lasts as long as this difference and the abbreviation stay the same, so steady
    // logging adds no entries.
    const std::int64_t wallMinusPlaced = wall - placed;
    if (!stretches_.empty()) {
        const ClockStretch &current = stretches_.back();
        if (current.wallMinusPlaced == wallMinusPlaced && current.abbreviation == offset.abbreviation)
            return;
    }
    const bool setBack = !stretches_.empty() && stretches_.back().utcOffset == offset.utcOffset;
    stretches_.push_back({placed, wallMinusPlaced, offset.utcOffset, offset.abbreviation, setBack});
}

const ClockStretch &stretchAt(const std::vector<ClockStretch> &stretches, std::int64_t placed)
{
    // Finds the last stretch starting at or before the moment; earlier moments use the first. The
    // list must not be empty, and the result refers into it.
    auto after = std::upper_bound(stretches.begin(), stretches.end(), placed,
                                  [](std::int64_t at, const ClockStretch &s) { return at < s.fromPlaced; });
    return after == stretches.begin() ? stretches.front() : *(after - 1);
}

std::int64_t wallAt(const std::vector<ClockStretch> &stretches, std::int64_t placed)
{
    return placed + stretchAt(stretches, placed).wallMinusPlaced;
}

std::int64_t utcAt(const std::vector<ClockStretch> &stretches, std::int64_t placed)
{
    const ClockStretch &stretch = stretchAt(stretches, placed);
    return placed + stretch.wallMinusPlaced - stretch.utcOffset;
}

std::vector<ClockStretch> wallClockStretches()
{
    return {ClockStretch{0, 0, 0, "", false}};
}

ZoneYearSource fixedZone(int utcOffset, std::string abbreviation)
{
    return [utcOffset, abbreviation](int year) {
        // Starting three days early keeps 1 January covered: at +1 h its midnight is 23:00 UTC on
        // 31 December.
        const std::int64_t start = wallClockSeconds(LocalDateTime{year, 1, 1, 0, 0, 0});
        return ZoneYear{{start - 3 * kSecondsPerDay, utcOffset, abbreviation}};
    };
}

std::int64_t placedAt(const std::vector<ClockStretch> &stretches, std::int64_t utc)
{
    // Searching from the end makes the later stretch win when a clock set back repeats a UTC time.
    // The first stretch also takes anything before its start.
    for (std::size_t i = stretches.size(); i-- > 0;) {
        const std::int64_t placed = utc - (stretches[i].wallMinusPlaced - stretches[i].utcOffset);
        if (placed >= stretches[i].fromPlaced || i == 0)
            return placed;
    }
    return utc;
}

const ZoneOffset &offsetAt(const ZoneYear &offsets, std::int64_t utc)
{
    auto after =
        std::upper_bound(offsets.begin(), offsets.end(), utc,
                         [](std::int64_t at, const ZoneOffset &offset) { return at < offset.fromUtc; });
    return after == offsets.begin() ? offsets.front() : *(after - 1);
}

std::string isoMoment(std::int64_t utc, int utcOffset)
{
    const std::string local =
        formatTimestamp("YYYY-MM-DDThh:nn:ss", wallClockAt(utc + utcOffset), RegionalSettings{});
    // The sign is handled apart so that the remainder is not negative: -12600 seconds gives 210
    // minutes and "-03:30".
    const int minutes = (utcOffset < 0 ? -utcOffset : utcOffset) / 60;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", utcOffset < 0 ? '-' : '+', minutes / 60 % 100,
                  minutes % 60);
    return local + zone;
}
