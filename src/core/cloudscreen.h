#pragma once

#include "columnreduction.h"

#include <cstdint>
#include <optional>
#include <vector>

// Clear or cloudy, judged from the shape of a sky-brightness series over
// minutes, as the cloud screening of sky-quality-meter networks does it: the
// line is cut into five-minute blocks, and a block is cloudy when its
// readings scatter by more than 0.05 mag (the RMS of the residuals, about
// three times a meter's own noise) about a straight line fitted through the
// block. The line takes up what changes smoothly over a few minutes
// (twilight, the moon rising or setting, the slow drift of a clear night),
// so none of that counts as cloud; passing and broken cloud makes the
// readings jump and wander about it.
//
// A steady overcast does not vary; an observer sees it by the sky's level:
// at a dark site a cloud deck hides the natural sky's light and the sky
// turns darker than any clear sky can be; in a town it throws the town's
// light back and the sky turns brighter than the site's clear nights. So a
// block is also cloudy when its median lies beyond the natural sky's
// darkest, or, where the sun is well below the horizon and the moon down,
// more than half a magnitude from the site's own clear sky, learned from the
// clear blocks of the logs at hand.

// How one block or one reading came out.
enum class SkyJudgement : std::uint8_t {
    Unjudged, // too few readings to judge (or a meter fault)
    Clear,
    Cloudy,
};

inline constexpr std::int64_t kScreenBlockSeconds = 300;
inline constexpr double kScreenScatterAtMost = 0.05; // mag, RMS about the block's line
// Fewer readings than this (a log written once a minute or more rarely, or
// the first and last seconds of a run) leave too few to fit a line through.
inline constexpr std::size_t kScreenFewestReadings = 4;

// The block of the drawn line a moment lies in.
std::int64_t screenBlockOf(std::int64_t at);

// The RMS of the readings about the least-squares line through them; 0 for
// fewer than three.
double scatterAboutLine(const std::vector<SeriesPoint> &readings);

// A block's judgement from its readings (times in seconds).
SkyJudgement judgeBlock(const std::vector<SeriesPoint> &readings);

// The darkest a clear, moonless sky gets at the zenith: the natural sky of
// airglow, zodiacal light and starlight, 22.0 mag/arcsec^2 in V (Falchi et
// al. 2016, the world atlas of artificial night sky brightness), with a
// tenth for the meter's calibration. A block darker than this is under cloud.
inline constexpr double kNaturalSkyDarkest = 22.0;
inline constexpr double kMeterCalibration = 0.1;
// How far a dark, moonless block may lie from the site's clear sky: the
// nights' own spread (airglow, the Milky Way overhead or not) stays within
// it, the overcast of a town or a thick deck at a dark site goes beyond.
inline constexpr double kClearLevelReach = 0.5;
// The fewest clear blocks (an hour) that make a site's clear sky.
inline constexpr std::size_t kFewestClearBlocks = 12;

// Where a block lies and what it holds, for the level rule.
struct BlockLevel
{
    double median = 0;
    // The sun below -18 degrees and the moon down: only there is the
    // site's clear sky one level (twilight and moonlight brighten it).
    bool darkAndMoonless = false;
};

// The block's judgement by its level: cloudy or clear; the site's clear sky
// may be unknown (no site given, or too few clear blocks).
SkyJudgement judgeBlockLevel(const BlockLevel &block, const std::optional<double> &clearSky);

// The site's clear sky from the medians of blocks judged clear by their
// shape under a dark, moonless sky: the level most of them share (the peak
// of their spread, a tenth of a magnitude wide), so that overcast nights
// among them do not pull it; none for fewer than kFewestClearBlocks.
std::optional<double> clearSkyLevel(std::vector<double> blockMedians);
