/*
 * Judges readings clear, cloudy or unjudged and hands them to a sink, at once by CSF or block by
 * block by steadiness and level. CloudySpells and ClearBlockLevels take such judged readings and
 * draw from them the cloudy spans and the medians of clear, dark blocks.
 */
#include "skyjudge.h"

#include "skyquality.h"

QString clearMethodName(const SkyRule &rule)
{
    return rule.csfOnly ? QStringLiteral("csf") : QStringLiteral("variability");
}

QString clearMethodWords(const SkyRule &rule)
{
    if (rule.csfOnly)
        return QStringLiteral("CSF at or below %1").arg(rule.cloudThreshold);
    return QStringLiteral("steady over 5-minute blocks");
}

JudgedReadings::JudgedReadings(const SkyRule &rule, Sink sink, SkyLevels levels)
    : rule_(rule), sink_(std::move(sink)), levels_(std::move(levels))
{}

SkyJudgement JudgedReadings::byCsf(const PlacedReading &reading) const
{
    return reading.csf > rule_.cloudThreshold ? SkyJudgement::Cloudy : SkyJudgement::Clear;
}

void JudgedReadings::add(const PlacedReading &reading)
{
    if (rule_.csfOnly) {
        sink_(reading, reading.mpsas < 0 ? SkyJudgement::Unjudged : byCsf(reading));
        return;
    }
    const std::int64_t block = screenBlockOf(reading.at);
    // A block is judged when the first reading of another arrives, so the sink hears of readings
    // late but in order, and finish is needed to release the last block.
    if (!readings_.empty() && block != block_)
        closeBlock();
    block_ = block;
    // A meter fault keeps its place among the block's readings, unjudged.
    readings_.push_back(reading);
    if (reading.mpsas >= 0)
        sky_.push_back({reading.at, reading.mpsas});
}

void JudgedReadings::finish()
{
    closeBlock();
}

SkyJudgement JudgedReadings::judgeTheBlock() const
{
    // The level is tested just for a block of clear shape, so it can overrule a clear verdict but
    // not a cloudy or unjudged one.
    const SkyJudgement byShape = judgeBlock(sky_);
    if (byShape != SkyJudgement::Clear)
        return byShape;
    // One reading's moment, the third of five, stands for the whole block.
    const std::int64_t middle = readings_[readings_.size() / 2].utc;
    const bool darkAndMoonless = levels_.darkAndMoonless && levels_.darkAndMoonless(middle);
    std::vector<double> values;
    values.reserve(sky_.size());
    for (const SeriesPoint &point : sky_)
        values.push_back(point.value);
    return judgeBlockLevel({*medianOf(std::move(values)), darkAndMoonless}, levels_.clearSky);
}

void JudgedReadings::closeBlock()
{
    if (readings_.empty())
        return;
    const SkyJudgement block = judgeTheBlock();
    for (const PlacedReading &reading : readings_) {
        if (reading.mpsas < 0)
            sink_(reading, SkyJudgement::Unjudged);
        else if (byCsf(reading) == SkyJudgement::Cloudy)
            sink_(reading, SkyJudgement::Cloudy);
        else
            sink_(reading, block);
    }
    readings_.clear();
    sky_.clear();
}

void CloudySpells::add(const PlacedReading &reading, SkyJudgement judgement)
{
    if (judgement == SkyJudgement::Unjudged && reading.mpsas < 0)
        return; // a fault neither ends nor begins a spell
    // Cloudy at 100 and 160, then clear at 220, gives a spell from 100 to 220. An unjudged reading
    // that is no fault ends it too.
    if (judgement != SkyJudgement::Cloudy) {
        // The spell lasts until the sky is seen clear again.
        if (open_)
            spells_.back().last = reading.at;
        open_ = false;
        return;
    }
    if (open_)
        spells_.back().last = reading.at;
    else
        spells_.push_back({reading.at, reading.at});
    open_ = true;
}

// The function must be set, as add calls it for clear readings without a test.
ClearBlockLevels::ClearBlockLevels(std::function<bool(std::int64_t)> darkAndMoonless)
    : darkAndMoonless_(std::move(darkAndMoonless))
{}

void ClearBlockLevels::add(const PlacedReading &reading, SkyJudgement judgement)
{
    const std::int64_t block = screenBlockOf(reading.at);
    if (block != block_)
        closeBlock();
    block_ = block;
    if (judgement == SkyJudgement::Clear && darkAndMoonless_(reading.utc))
        values_.push_back(reading.mpsas);
}

const std::vector<double> &ClearBlockLevels::finish()
{
    closeBlock();
    return medians_;
}

void ClearBlockLevels::closeBlock()
{
    // Blocks with too few clear, dark readings leave no median.
    if (values_.size() >= kScreenFewestReadings)
        medians_.push_back(*medianOf(values_));
    values_.clear();
}
