#include "sitelevels.h"

#include "nightcommand.h"

SiteSkyLevels::SiteSkyLevels(const PlotRequest &request, Ephemeris *sky)
{
    if (!request.site || request.rule.csfOnly)
        return;
    if (!sky)
        sky = &ownSky_.emplace(*request.site);
    dark_.emplace(*sky);
    learn(request);
}

void SiteSkyLevels::learn(const PlotRequest &request)
{
    const auto darkAndMoonless = [this](std::int64_t utc) { return dark_->isDarkAndMoonless(utc); };
    std::vector<double> medians;
    for (const QString &path : request.logPaths) {
        LogTimeline timeline(request.zone.years);
        ClearBlockLevels blocks(darkAndMoonless);
        JudgedReadings judged(request.rule, [&blocks](const PlacedReading &reading, SkyJudgement judgement) {
            blocks.add(reading, judgement);
        });
        streamReadings(path, request, timeline,
                       [&judged](const PlacedReading &reading) { judged.add(reading); });
        judged.finish();
        const std::vector<double> &found = blocks.finish();
        medians.insert(medians.end(), found.begin(), found.end());
    }
    clearSky_ = clearSkyLevel(std::move(medians));
}

SkyLevels SiteSkyLevels::levels()
{
    if (!dark_)
        return {};
    return {clearSky_, [this](std::int64_t utc) { return dark_->isDarkAndMoonless(utc); }};
}
