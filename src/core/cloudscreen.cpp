/*
 * Judges blocks of a brightness series in two ways: by their scatter about a fitted line, and by
 * their level against fixed and learned limits. The functions keep no state and each works on what
 * it is handed. The level rule takes the result of clearSkyLevel, so the blocks have to be judged
 * by shape before their level can be compared with the site's.
 */
#include "cloudscreen.h"

#include "wallclock.h"

#include <algorithm>
#include <cmath>

std::int64_t screenBlockOf(std::int64_t at)
{
    return floorDiv(at, kScreenBlockSeconds);
}

double scatterAboutLine(const std::vector<SeriesPoint> &readings)
{
    const std::size_t count = readings.size();
    if (count < 3)
        return 0;
    // Times from the block's first reading keep the sums small and exact.
    const std::int64_t origin = readings.front().at;
    double sumT = 0, sumV = 0;
    for (const SeriesPoint &reading : readings) {
        sumT += static_cast<double>(reading.at - origin);
        sumV += reading.value;
    }
    const double n = static_cast<double>(count);
    const double meanT = sumT / n;
    const double meanV = sumV / n;
    double sumTT = 0, sumTV = 0;
    for (const SeriesPoint &reading : readings) {
        const double t = static_cast<double>(reading.at - origin) - meanT;
        sumTT += t * t;
        sumTV += t * (reading.value - meanV);
    }
    // sumTT is 0 when all readings carry the same time; the line is then flat and the scatter is
    // taken about the mean.
    const double slope = sumTT > 0 ? sumTV / sumTT : 0;
    double squares = 0;
    for (const SeriesPoint &reading : readings) {
        const double t = static_cast<double>(reading.at - origin) - meanT;
        const double residual = reading.value - (meanV + slope * t);
        squares += residual * residual;
    }
    // Readings of 21.0, 21.1, 21.0 and 21.1 one second apart give a slope of 0.02 and squares of
    // 0.008 in all, so the RMS is about 0.045: still clear.
    return std::sqrt(squares / n);
}

SkyJudgement judgeBlock(const std::vector<SeriesPoint> &readings)
{
    if (readings.size() < kScreenFewestReadings)
        return SkyJudgement::Unjudged;
    return scatterAboutLine(readings) > kScreenScatterAtMost ? SkyJudgement::Cloudy : SkyJudgement::Clear;
}

SkyJudgement judgeBlockLevel(const BlockLevel &block, const std::optional<double> &clearSky)
{
    // Needs neither a known site nor a dark sky, so it comes before the rule that does.
    if (block.median > kNaturalSkyDarkest + kMeterCalibration)
        return SkyJudgement::Cloudy;
    // The distance counts both ways: with a clear sky of 21.0, medians of 20.4 and 21.6 are both
    // cloudy.
    if (clearSky && block.darkAndMoonless && std::abs(block.median - *clearSky) > kClearLevelReach)
        return SkyJudgement::Cloudy;
    return SkyJudgement::Clear;
}

std::optional<double> clearSkyLevel(std::vector<double> blockMedians)
{
    if (blockMedians.size() < kFewestClearBlocks)
        return std::nullopt;
    // Once sorted, the medians within one window lie side by side, and two indices can mark it.
    std::sort(blockMedians.begin(), blockMedians.end());
    // The window of a tenth of a magnitude that holds the most medians; the
    // first of equals, the darker sky being the later.
    constexpr double kPeakWidth = 0.1;
    std::size_t bestFirst = 0, bestCount = 0;
    std::size_t last = 0;
    for (std::size_t first = 0; first < blockMedians.size(); ++first) {
        // The window's end never moves back. When the previous window held one median, its end
        // lies before the new start and has to catch up, or the unsigned count below would come
        // out as 0.
        last = std::max(last, first);
        while (last + 1 < blockMedians.size() && blockMedians[last + 1] - blockMedians[first] <= kPeakWidth)
            ++last;
        if (last - first + 1 > bestCount) {
            bestCount = last - first + 1;
            bestFirst = first;
        }
    }
    // The peak's middle value.
    return blockMedians[bestFirst + (bestCount - 1) / 2];
}
