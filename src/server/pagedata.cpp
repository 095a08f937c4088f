#include "pagedata.h"

#include "json.h"
#include "safetyrule.h"
#include "snapshotjson.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// A whole number of the query, or the fallback when the client left it out.
std::optional<std::uint64_t> wholeNumber(const std::string &text, std::uint64_t fallback)
{
    if (text.empty())
        return fallback;
    std::uint64_t value = 0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

template <typename Number> void appendNumber(std::string &out, Number value)
{
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(value)) {
            out += "null";
            return;
        }
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string pageStateJson(const SkySnapshot &sky, std::uint64_t seriesEnd, std::int64_t nowSteadyMs)
{
    Json state = toJson(sky);
    // The reading's age on the monitor's steady clock, so that neither the
    // page's clock nor the station's has to be right to see it is stale.
    state["readingAgeMs"] = sky.hasReading ? Json(nowSteadyMs - sky.lastReadingSteadyMs) : Json();
    state["freshMs"] = kFreshReadingMs;
    state["seriesEnd"] = seriesEnd;
    return jsonText(state);
}

// Written by hand: the series is the one answer that may hold a run's
// million points, and building a JSON value per number first takes 2 to 3
// times as long (noxel-series-bench).
std::string seriesJson(const RunSeries &series, std::uint64_t from, std::size_t limit)
{
    std::uint64_t end = 0;
    const std::vector<SeriesPoint> points = series.copyFrom(from, end, limit);
    const bool more = end < series.end();
    std::string out = "{\"end\":";
    out.reserve(64 + points.size() * 32);
    appendNumber(out, end);
    out += more ? ",\"more\":true,\"points\":[" : ",\"more\":false,\"points\":[";
    bool first = true;
    for (const SeriesPoint &p : points) {
        out += first ? "[" : ",[";
        first = false;
        appendNumber(out, p.unixMs);
        out += ',';
        appendNumber(out, p.reading);
        out += ',';
        appendNumber(out, p.csf);
        out += ']';
    }
    return out + "]}";
}

HttpReply seriesReply(const RunSeries &series, const std::string &fromText, const std::string &limitText)
{
    const auto from = wholeNumber(fromText, 0);
    const auto limit = wholeNumber(limitText, kSeriesDefaultLimit);
    if (!from || !limit || *limit == 0)
        return {400, kPlainText, "from must be a whole number and limit a whole number above 0\n"};
    return {200, kJson, seriesJson(series, *from, static_cast<std::size_t>(*limit))};
}
