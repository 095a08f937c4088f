/*
 * Builds the shaded bands behind a night's plot. The night's range is turned into UTC for the sun
 * and moon calculations, and the spans they return are placed back on the plot's axis through the
 * same clock stretches. The sun's bands come first, the moon's last.
 */
#include "skybands.h"

#include <algorithm>
#include <cmath>

namespace {

struct SunBand
{
    double below;
    const char *name;
    QColor colour;
};

// The bands have no lower limit and so overlap: at -14 degrees the sun is in the first three. The
// order runs from shallow to deep.
const SunBand kSunBands[] = {
    {kSunset, "civil twilight", QColor(226, 228, 238)},
    {kCivilDark, "nautical twilight", QColor(210, 214, 232)},
    {kNauticalDark, "astronomical twilight", QColor(192, 199, 226)},
    {kAstronomicalDark, "astronomical night", QColor(172, 182, 218)},
};

std::vector<TimeRange> placedSpans(const std::vector<TimeRange> &utcSpans,
                                   const std::vector<ClockStretch> &stretches)
{
    std::vector<TimeRange> placed;
    for (const TimeRange &span : utcSpans)
        placed.push_back({placedAt(stretches, span.first), placedAt(stretches, span.last)});
    return placed;
}

QString moonName(const std::vector<TimeRange> &spans)
{
    double least = 1;
    double most = 0;
    for (const TimeRange &span : spans) {
        const double lit = moonIlluminatedFraction(span.first + (span.last - span.first) / 2);
        least = std::min(least, lit);
        most = std::max(most, lit);
    }
    // With no spans, least and most still hold their starting values and would read as 100-0 %.
    if (spans.empty())
        return QStringLiteral("moon down all night");
    // Rounded before comparing, so shares of 0.512 and 0.514 give one figure, 51 %, and not a
    // range.
    const long low = std::lround(least * 100);
    const long high = std::lround(most * 100);
    return low == high ? QStringLiteral("moon up, %1 % lit").arg(low)
                       : QStringLiteral("moon up, %1-%2 % lit").arg(low).arg(high);
}

} // namespace

std::vector<ShadedBand> skyBandsOver(const Site &site, const NightSeries &night)
{
    const TimeRange utc{utcAt(night.stretches, night.range.first), utcAt(night.stretches, night.range.last)};
    std::vector<ShadedBand> bands;
    for (const SunBand &band : kSunBands) {
        bands.push_back({QString::fromLatin1(band.name), band.colour, Qt::SolidPattern,
                         placedSpans(sunBelow(site, utc, band.below), night.stretches)});
    }
    const std::vector<TimeRange> moon = moonUp(site, utc);
    // Added even when the moon has no spans, so that its name can say so.
    bands.push_back(
        {moonName(moon), QColor(190, 150, 0), Qt::BDiagPattern, placedSpans(moon, night.stretches)});
    return bands;
}
