/*
 * Learns from the request's logs how bright the site's clear, dark sky is, and keeps the readings
 * so that they need not be read again. The constructor does all the reading; without a site, or
 * when the CSF alone judges, it learns nothing and levels() and recorded() answer with nothing.
 */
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

namespace {

// The readings kept to be placed again, 24 bytes each: a season of logs
// written every 2 s, or a year written every 10 s, is read once; more than
// that is read twice rather than held.
constexpr std::size_t kMostRecordedReadings = 4'000'000;

} // namespace

void SiteSkyLevels::learn(const PlotRequest &request)
{
    const auto darkAndMoonless = [this](std::int64_t utc) { return dark_->isDarkAndMoonless(utc); };
    std::vector<double> medians;
    std::size_t kept = 0;
    for (const QString &path : request.logPaths) {
        LogTimeline timeline(request.zone.years);
        ClearBlockLevels blocks(darkAndMoonless);
        JudgedReadings judged(request.rule, [&blocks](const PlacedReading &reading, SkyJudgement judgement) {
            blocks.add(reading, judgement);
        });
        RecordedLog &record = recorded_.emplace_back();
        record.result = streamReadings(
            path, request, timeline, [&judged](const PlacedReading &reading) { judged.add(reading); },
            &record);
        judged.finish();
        const std::vector<double> &found = blocks.finish();
        medians.insert(medians.end(), found.begin(), found.end());
        kept += record.readings.size();
        // kept is never lowered, so once past the limit each later log is dropped as soon as it is
        // read, and the records of the earlier ones go after the loop.
        if (kept > kMostRecordedReadings)
            record.readings = {};
    }
    if (kept > kMostRecordedReadings)
        recorded_.clear();
    clearSky_ = clearSkyLevel(std::move(medians));
}

const RecordedLog *SiteSkyLevels::recorded(std::size_t index) const
{
    return index < recorded_.size() ? &recorded_[index] : nullptr;
}

SkyLevels SiteSkyLevels::levels()
{
    if (!dark_)
        return {};
    // The function returned refers to this object, which must outlive the levels.
    return {clearSky_, [this](std::int64_t utc) { return dark_->isDarkAndMoonless(utc); }};
}
