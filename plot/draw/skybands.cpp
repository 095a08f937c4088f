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

// Blue-grey shades a fifth of the way darker each, from the background's
// 239 grey: told apart on screen and in grey on paper, and light enough for
// the blue and red lines and the moon's hatching to show on the darkest.
const SunBand kSunBands[] = {
    {kSunset, "civil twilight", QColor(208, 216, 236)},
    {kCivilDark, "nautical twilight", QColor(184, 196, 226)},
    {kNauticalDark, "astronomical twilight", QColor(160, 175, 214)},
    {kAstronomicalDark, "astronomical night", QColor(136, 154, 202)},
};
constexpr int kBackgroundGrey = 239;
constexpr double kBandOpacity = 0.6;

// The shade laid on translucently, so that the grid behind it shows through,
// with the colour it was chosen to have over the background.
QColor translucent(const QColor &shown)
{
    const auto part = [](int channel) {
        return static_cast<int>(std::lround((channel - (1 - kBandOpacity) * kBackgroundGrey) / kBandOpacity));
    };
    QColor colour(part(shown.red()), part(shown.green()), part(shown.blue()));
    colour.setAlphaF(static_cast<float>(kBandOpacity));
    return colour;
}
const QColor kMoonHatch(150, 110, 0);
const QColor kCloudyShade(90, 90, 90, 80);

std::vector<TimeRange> placedSpans(const std::vector<TimeRange> &utcSpans,
                                   const std::vector<ClockStretch> &stretches)
{
    std::vector<TimeRange> placed;
    for (const TimeRange &span : utcSpans)
        placed.push_back({placedAt(stretches, span.first), placedAt(stretches, span.last)});
    return placed;
}

QString moonName(const std::vector<double> &litShares)
{
    if (litShares.empty())
        return QStringLiteral("moon up");
    const auto [least, most] = std::minmax_element(litShares.begin(), litShares.end());
    const long low = std::lround(*least * 100);
    const long high = std::lround(*most * 100);
    return low == high ? QStringLiteral("moon up, %1 % lit").arg(low)
                       : QStringLiteral("moon up, %1-%2 % lit").arg(low).arg(high);
}

} // namespace

std::vector<ShadedBand> skyBandsOver(Ephemeris &sky, const NightSeries &night,
                                     const std::vector<double> &moonLitShares)
{
    const TimeRange utc{utcAt(night.stretches, night.range.first), utcAt(night.stretches, night.range.last)};
    std::vector<ShadedBand> bands;
    for (const SunBand &band : kSunBands) {
        bands.push_back({QString::fromLatin1(band.name), QBrush(translucent(band.colour)),
                         placedSpans(sky.sunBelow(utc, band.below), night.stretches)});
    }
    // A moon down all night is drawn nowhere, so the legend names none.
    const std::vector<TimeRange> moon = sky.moonUp(utc);
    if (!moon.empty()) {
        bands.push_back({moonName(moonLitShares), QBrush(kMoonHatch, Qt::BDiagPattern),
                         placedSpans(moon, night.stretches)});
    }
    return bands;
}

ShadedBand cloudyBand(const std::vector<TimeRange> &spells, const SkyRule &rule)
{
    const QString name = rule.csfOnly ? QStringLiteral("cloudy (CSF above %1)").arg(rule.cloudThreshold)
                                      : QStringLiteral("cloudy");
    return {name, QBrush(kCloudyShade), spells};
}
