#pragma once

#include "darksky.h"
#include "logstream.h"
#include "logzone.h"
#include "skyjudge.h"
#include "skyquality.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// The night's summary, as --summary prints it and the strip below the picture
// shows it. A value that cannot be known (no reading, no astronomical night)
// is none.
struct NightSummary
{
    std::optional<std::int64_t> night; // days from 1970-01-01 to the evening's date
    std::optional<double> darkestMpsas;
    std::optional<std::int64_t> darkestAtUtc;
    std::optional<double> medianMpsas;
    std::optional<double> clearFraction;    // by the rule asked for
    std::optional<double> csfClearFraction; // by the monitor's CSF rule alone
    std::optional<double> nelm;
    std::optional<int> bortle;
    bool withSite = false;
    std::optional<std::int64_t> astronomicalDuskUtc;
    std::optional<std::int64_t> astronomicalDawnUtc;
    std::optional<double> astronomicalNightHours;
    std::optional<double> medianDarkMpsas;
    std::optional<double> moonIlluminatedFraction;
    // The moon was up through all the clear astronomical night: no dark,
    // moonless sky to take NELM and Bortle from.
    bool moonUp = false;
};

// Takes the judged readings of one night as they are placed and sums them
// up. Meter faults (negative readings) are no sky and are left out. The
// darkest five minutes, the dark-sky median, NELM and Bortle come from the
// readings judged clear alone; with a site, the clear share and the darkest
// five minutes are of the astronomical night, moonlit or not, and the
// dark-sky figures of its moonless part.
class SummaryCollector
{
public:
    // Without an ephemeris (no --site), no sky.
    SummaryCollector(Ephemeris *sky, const SkyRule &rule);
    void add(const PlacedReading &reading, SkyJudgement judgement);
    NightSummary finish(const std::vector<ClockStretch> &stretches);
    // Whether the readings span a night at all: a lone reading or a few
    // minutes past noon (the last line of a log) do not.
    bool spansANight() const;

private:
    struct ClearCount
    {
        std::size_t judged = 0;
        std::size_t clear = 0;
        std::size_t csfClear = 0;
        std::size_t readings = 0;
        void add(SkyJudgement judgement, bool csfClear);
        std::optional<double> clearShare() const;
        std::optional<double> csfClearShare() const;
    };
    void addSky(NightSummary &summary) const;

    Ephemeris *sky_;
    std::optional<DarkSkyClock> darkSky_;
    SkyRule rule_;
    DarkestStretch darkest_;
    HundredthsMedian all_;
    HundredthsMedian clear_;
    HundredthsMedian dark_;
    ClearCount clearAll_;
    ClearCount clearNight_;
    bool moonlitNight_ = false;
    bool moonlessNight_ = false;
    std::optional<std::int64_t> firstUtc_;
    std::int64_t lastUtc_ = 0;
    std::int64_t firstWall_ = 0;
};

// One summary a night (noon to noon of the log's local time), for a log of
// one night or of weeks.
class NightlySummaries
{
public:
    NightlySummaries(Ephemeris *sky, const SkyRule &rule) : sky_(sky), rule_(rule) {}
    void add(const PlacedReading &reading, SkyJudgement judgement);
    std::vector<NightSummary> finish(const std::vector<ClockStretch> &stretches);

private:
    Ephemeris *sky_;
    SkyRule rule_;
    std::map<std::int64_t, SummaryCollector> nights_;
    std::pair<const std::int64_t, SummaryCollector> *last_ = nullptr;
};

// The summaries as text lines for people, and as JSON for scripts (one
// object for a night, an array of them for several); moments in the log's
// zone with their UTC offset.
QString summaryText(const std::vector<NightSummary> &nights, const LogZone &zone, const SkyRule &rule);
QString summaryCorner(const NightSummary &summary, const SkyRule &rule);
QByteArray summaryJson(const std::vector<NightSummary> &nights, const LogZone &zone, const SkyRule &rule);
