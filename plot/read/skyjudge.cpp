#include "skyjudge.h"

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

JudgedReadings::JudgedReadings(const SkyRule &rule, Sink sink) : rule_(rule), sink_(std::move(sink)) {}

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

void JudgedReadings::closeBlock()
{
    const SkyJudgement block = judgeBlock(sky_);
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
