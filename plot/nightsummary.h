#pragma once

#include "darksky.h"
#include "logstream.h"
#include "logzone.h"
#include "skyquality.h"

#include <QString>

#include <optional>

// The night's summary, as --summary prints it and the picture's corner
// shows it. A value that cannot be known (no reading, no astronomical night)
// is none.
struct NightSummary
{
    std::optional<double> darkestMpsas;
    std::optional<std::int64_t> darkestAtUtc;
    std::optional<double> medianMpsas;
    std::optional<double> clearFraction;
    std::optional<double> nelm;
    std::optional<int> bortle;
    bool withSite = false;
    std::optional<std::int64_t> astronomicalDuskUtc;
    std::optional<std::int64_t> astronomicalDawnUtc;
    std::optional<double> astronomicalNightHours;
    std::optional<double> medianDarkMpsas;
    std::optional<double> moonIlluminatedFraction;
};

// Takes the readings of a run as they are placed and sums them up. Meter
// faults (negative readings) are no sky and are left out.
class SummaryCollector
{
public:
    SummaryCollector(const std::optional<Site> &site, double cloudThreshold);
    void add(const PlacedReading &reading);
    NightSummary finish(const std::vector<ClockStretch> &stretches);

private:
    void addSky(NightSummary &summary) const;

    std::optional<Site> site_;
    std::optional<DarkSkyClock> darkSky_;
    double cloudThreshold_;
    DarkestStretch darkest_;
    HundredthsMedian all_;
    HundredthsMedian dark_;
    std::size_t clear_ = 0;
    std::size_t clearDark_ = 0;
    std::optional<std::int64_t> firstUtc_;
    std::int64_t lastUtc_ = 0;
};

// The summary as text lines for people, and as JSON for scripts; moments in
// the log's zone with their UTC offset.
QString summaryText(const NightSummary &summary, const LogZone &zone, double cloudThreshold);
QString summaryCorner(const NightSummary &summary, const LogZone &zone);
QByteArray summaryJson(const NightSummary &summary, const LogZone &zone);
