#pragma once

#include "cloudscreen.h"
#include "logstream.h"
#include "timeaxis.h"

#include <QString>

#include <cstdint>
#include <functional>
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

// Hands on each reading with its judgement. The variability rule judges a
// block once its last reading is in, so readings come out up to a block
// late, in their order; finish() hands on the last block. Meter faults
// (negative readings) are no sky and come out unjudged.
class JudgedReadings
{
public:
    using Sink = std::function<void(const PlacedReading &, SkyJudgement)>;
    JudgedReadings(const SkyRule &rule, Sink sink);

    void add(const PlacedReading &reading);
    void finish();

private:
    void closeBlock();
    SkyJudgement byCsf(const PlacedReading &reading) const;

    SkyRule rule_;
    Sink sink_;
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
