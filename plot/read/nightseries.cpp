/*
 * Gathers placed readings into the two reduced series a plot draws, with their time span and the
 * places where the line breaks.
 */
#include "nightseries.h"

#include "chartscale.h"
#include "wallclock.h"

#include <algorithm>

NightCollector::NightCollector(std::size_t columns) : mpsas_(columns), csf_(columns) {}

void NightCollector::add(const PlacedReading &reading)
{
    // The count tells the first reading, so this must run before mpsas_ takes it. A gap of 600 s
    // is still bridged, one of 601 s is a break.
    if (mpsas_.added() == 0)
        first_ = reading.at;
    else if (reading.at - last_ > kLongestBridged)
        breaks_.push_back(reading.at);
    first_ = std::min(first_, reading.at);
    last_ = std::max(last_, reading.at);
    mpsas_.add(reading.at, chartedReading(reading.mpsas));
    csf_.add(reading.at, reading.csf);
}

NightSeries NightCollector::finish(const std::vector<ClockStretch> &stretches) const
{
    NightSeries series;
    series.mpsas = mpsas_.points();
    series.csf = csf_.points();
    series.range = timeRangeOf(first_, last_);
    series.stretches = stretches.empty() ? wallClockStretches() : stretches;
    series.readings = mpsas_.added();
    series.breaks = breaks_;
    return series;
}

NightSeries nightSeriesOf(const std::vector<LogReading> &readings, std::size_t columns)
{
    // At offset 0 one placed moment can stand for all three times; the collector reads just the
    // first.
    LogTimeline timeline(fixedZone(0, ""));
    NightCollector collector(columns);
    for (const LogReading &reading : readings) {
        const std::int64_t placed = timeline.place(wallClockSeconds(reading.moment));
        collector.add({placed, placed, placed, reading.mpsas, reading.csf});
    }
    return collector.finish(timeline.stretches());
}
