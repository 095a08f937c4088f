#include "pagedata.h"

#include "json.h"

std::string pageStateJson(const SkySnapshot &sky, std::uint64_t seriesEnd)
{
    std::string out = "{";
    const auto field = [&out](const char *name, const std::string &value) {
        if (out.size() > 1)
            out += ',';
        out += jsonString(name) + ':' + value;
    };
    field("hasReading", jsonBool(sky.hasReading));
    field("reading", jsonNumber(sky.reading));
    field("csf", jsonNumber(sky.csf));
    field("readingText", jsonString(sky.readingText));
    field("csfText", jsonString(sky.csfText));
    field("status", jsonString(sky.statusLine));
    field("port", jsonString(sky.portName));
    field("portState", jsonString(sky.portState));
    field("historyCount", std::to_string(sky.historyCount));
    field("cloudThreshold", jsonString(sky.cloudThresholdText));
    field("clearThreshold", jsonString(sky.clearThresholdText));
    field("thresholdNotice", jsonString(sky.thresholdNotice));
    field("cloudAlarmTicked", jsonBool(sky.cloudAlarmTicked));
    field("clearAlarmTicked", jsonBool(sky.clearAlarmTicked));
    field("csfAboveCloudThreshold", jsonBool(sky.csfAboveCloudThreshold));
    field("cloudy", jsonBool(sky.cloudy));
    field("clear", jsonBool(sky.clear));
    field("readings", std::to_string(sky.readings));
    field("failedExchanges", std::to_string(sky.failedExchanges));
    field("logErrors", std::to_string(sky.logErrors));
    field("lastReadingMs", std::to_string(sky.lastReadingUnixMs));
    field("sequence", std::to_string(sky.sequence));
    field("seriesEnd", std::to_string(seriesEnd));
    return out + "}";
}

std::string seriesJson(const RunSeries &series, std::uint64_t from)
{
    std::uint64_t end = 0;
    const std::vector<SeriesPoint> points = series.copyFrom(from, end);
    std::string out = "{\"end\":" + std::to_string(end) + ",\"points\":[";
    out.reserve(out.size() + points.size() * 32);
    bool first = true;
    for (const SeriesPoint &p : points) {
        out += first ? "[" : ",[";
        first = false;
        out += std::to_string(p.unixMs) + ',' + jsonNumber(p.reading) + ',' + jsonNumber(p.csf) + ']';
    }
    return out + "]}";
}
