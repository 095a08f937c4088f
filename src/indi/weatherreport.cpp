#include "weatherreport.h"

#include "safetyrule.h"
#include "snapshotjson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

std::optional<MonitorAddress> parseMonitorAddress(const std::string &text)
{
    return parseHostAndPort(text);
}

std::optional<SkySnapshot> snapshotFromState(const std::string &json, std::int64_t receivedUnixMs,
                                             std::int64_t receivedSteadyMs)
{
    std::optional<SkySnapshot> sky = snapshotFromJson(nlohmann::json::parse(json, nullptr, false));
    if (!sky)
        return std::nullopt;
    const std::int64_t age = std::max<std::int64_t>(0, receivedUnixMs - sky->lastReadingUnixMs);
    sky->lastReadingSteadyMs = receivedSteadyMs - age;
    return sky;
}

void dateByTheStream(SkySnapshot &next, const SkySnapshot &previous, std::int64_t receivedSteadyMs)
{
    if (!next.hasReading)
        return;
    const bool sameReading = previous.hasReading && previous.lastReadingUnixMs == next.lastReadingUnixMs;
    next.lastReadingSteadyMs = sameReading ? previous.lastReadingSteadyMs : receivedSteadyMs;
}

WeatherReport weatherReport(const std::optional<SkySnapshot> &sky, bool followed, const std::string &problem,
                            std::int64_t nowSteadyMs)
{
    WeatherReport report;
    if (sky && sky->hasReading) {
        report.hasValues = true;
        report.skyQuality = sky->reading;
        report.csf = sky->csf;
    }
    report.safe = sky && isSafe(*sky, followed, nowSteadyMs);
    if (!followed)
        report.why = problem.empty() ? "the monitor is not reachable" : problem;
    else if (!sky || !sky->hasReading)
        report.why = "the monitor has no reading yet";
    else if (!isFresh(*sky, nowSteadyMs))
        report.why = sky->portState.empty()
                         ? "no new reading for "
                               + std::to_string((nowSteadyMs - sky->lastReadingSteadyMs) / 1000) + " s"
                         : "the meter is silent: " + sky->portState;
    report.stale = !report.why.empty();
    return report;
}
