#pragma once

#include "cloudscreen.h"
#include "logstream.h"
#include "timeaxis.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Which rule says clear or cloudy. By default the readings' shape over
// five-minute blocks (cloudscreen.h), together with the monitor's own CSF
// rule for the quick flicker within its twenty seconds; with
// --cloud-threshold the CSF rule alone, as the monitor's alarm uses it.
struct SkyRule
{
    bool csfOnly = false;
    double cloudThreshold = 2;
};

// "variability" or "csf", as the summary's clear_method names the rule.
QString clearMethodName(const SkyRule &rule);
// The rule in words, for the summary's and the legends' labels.
QString clearMethodWords(const SkyRule &rule);

// What the level rule knows (cloudscreen.h): the site's clear sky, and where
// the sky is dark and moonless, at a UTC moment. Empty: the natural sky's
// bound alone.
struct SkyLevels
{
    std::optional<double> clearSky;
    std::function<bool(std::int64_t utc)> darkAndMoonless;
};

// Hands on each reading with its judgement. The variability rule judges a
// block once its last reading is in, so readings come out up to a block
// late, in their order; finish() hands on the last block. A block is
// cloudy by its shape or by its level. Meter faults (negative readings) are
// no sky and come out unjudged.
class JudgedReadings
{
public:
    using Sink = std::function<void(const PlacedReading &, SkyJudgement)>;
    JudgedReadings(const SkyRule &rule, Sink sink, SkyLevels levels = {});

    void add(const PlacedReading &reading);
    void finish();

private:
    void closeBlock();
    SkyJudgement byCsf(const PlacedReading &reading) const;
    SkyJudgement judgeTheBlock() const;

    SkyRule rule_;
    Sink sink_;
    SkyLevels levels_;
    std::int64_t block_ = 0;
    std::vector<PlacedReading> readings_; // the block's, meter faults among them
    std::vector<SeriesPoint> sky_;
};

// Stretches of the drawn line judged cloudy: from the first to the last of
// consecutive cloudy readings.
class CloudySpells
{
public:
    void add(const PlacedReading &reading, SkyJudgement judgement);
    const std::vector<TimeRange> &spells() const { return spells_; }

private:
    std::vector<TimeRange> spells_;
    bool open_ = false;
};

// The medians of the blocks judged clear under a dark, moonless sky, from
// which the site's clear sky is learned (clearSkyLevel).
class ClearBlockLevels
{
public:
    explicit ClearBlockLevels(std::function<bool(std::int64_t utc)> darkAndMoonless);
    void add(const PlacedReading &reading, SkyJudgement judgement);
    // Closes the last block.
    const std::vector<double> &finish();

private:
    void closeBlock();

    std::function<bool(std::int64_t)> darkAndMoonless_;
    std::int64_t block_ = 0;
    std::vector<double> values_;
    std::vector<double> medians_;
};
