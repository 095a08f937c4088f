// noxel-series-bench: the /series answer written by hand beside the same
// answer built as a JSON value with nlohmann, for one default piece and a
// four-week run, so the hand-written writer keeps its place only while it
// is measurably faster.
#include "json.h"
#include "pagedata.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The answer as a library value, the way every other answer is built.
std::string seriesWithLibrary(const RunSeries &series, std::uint64_t from, std::size_t limit)
{
    std::uint64_t end = 0;
    const std::vector<SeriesPoint> points = series.copyFrom(from, end, limit);
    Json list = Json::array();
    for (const SeriesPoint &p : points)
        list.push_back({p.unixMs, asWrittenDouble(p.reading), asWrittenDouble(p.csf)});
    return jsonText({{"end", end}, {"more", end < series.end()}, {"points", std::move(list)}});
}

struct Figure
{
    double bestMs = 1e300;
    std::size_t bytes = 0;
};

void measureOnce(Figure &figure, const std::function<std::string()> &write)
{
    const auto start = std::chrono::steady_clock::now();
    figure.bytes = write().size();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    figure.bestMs = std::min(figure.bestMs, took.count());
}

} // namespace

int main()
{
    RunSeries series;
    for (std::size_t i = 0; i < RunSeries::kCapacity; ++i) {
        const auto step = static_cast<std::int64_t>(i) * 2000;
        const float wave = static_cast<float>(i % 977) / 977.0F;
        series.append({1792890000000 + step, 18.0F + 4.0F * wave, wave}, step);
    }
    // nlohmann writes a whole number as a double (0.0), hence its few more bytes.
    std::printf("%-28s %12s %12s %8s %16s\n", "/series answer", "by hand ms", "nlohmann ms", "ratio",
                "MB hand/nlohmann");
    for (const std::size_t limit : {kSeriesDefaultLimit, RunSeries::kCapacity}) {
        const int runs = limit == kSeriesDefaultLimit ? 20 : 3;
        // Interleaved, so a busy moment of the machine hits both alike.
        Figure hand;
        Figure library;
        for (int i = 0; i < runs; ++i) {
            measureOnce(hand, [&] { return seriesJson(series, 0, limit); });
            measureOnce(library, [&] { return seriesWithLibrary(series, 0, limit); });
        }
        std::printf("%9zu points (best of %2d) %12.1f %12.1f %7.1fx %8.2f / %.2f\n", limit, runs, hand.bestMs,
                    library.bestMs, library.bestMs / hand.bestMs, static_cast<double>(hand.bytes) / 1e6,
                    static_cast<double>(library.bytes) / 1e6);
    }
    return 0;
}
