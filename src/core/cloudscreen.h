#pragma once

#include "columnreduction.h"

#include <cstdint>
#include <vector>

// Clear or cloudy, judged from the shape of a sky-brightness series over
// minutes, as the cloud screening of sky-quality-meter networks does it: the
// line is cut into five-minute blocks, and a block is cloudy when its
// readings scatter by more than 0.05 mag (the RMS of the residuals, about
// three times a meter's own noise) about a straight line fitted through the
// block. The line takes up what changes smoothly over a few minutes
// (twilight, the moon rising or setting, the slow drift of a clear night),
// so none of that counts as cloud; passing and broken cloud makes the
// readings jump and wander about it. A uniform overcast that only brightens the sky, without varying, is
// read as a brighter clear sky: no series of one meter can tell the two
// apart.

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
