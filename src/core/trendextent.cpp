#include "trendextent.h"

#include "chartscale.h"

#include <algorithm>
#include <optional>

namespace {

// The fixed range of samples the data is joined with.
constexpr double kHighestXStart = 10;
// Where a side has no data at one end, the view spans this far from the other.
constexpr double kUndefinedSpan = 2;

struct Range
{
    std::optional<double> low;
    std::optional<double> high;

    void include(double value)
    {
        low = low ? std::min(*low, value) : value;
        high = high ? std::max(*high, value) : value;
    }
};

void closeOpenEnd(Range &range)
{
    if (!range.low && range.high)
        range.low = *range.high - kUndefinedSpan;
    if (!range.high && range.low)
        range.high = *range.low + kUndefinedSpan;
}

} // namespace

TrendExtent fitTrendExtent(const std::vector<TrendPoint> &mpsas, const std::vector<TrendPoint> &csf)
{
    Range x;
    Range y;
    for (const auto *series : {&mpsas, &csf}) {
        for (const TrendPoint &point : *series) {
            x.include(point.x);
            y.include(point.y);
        }
    }
    y.low = scaleBottomFor(y.low.value_or(kScaleBottomAtMost));
    y.high = scaleTopFor(y.high.value_or(kScaleTopAtLeast));
    x.high = x.high ? std::max(*x.high, kHighestXStart) : kHighestXStart;
    closeOpenEnd(x);
    closeOpenEnd(y);
    return {*x.low, *x.high, *y.low, *y.high};
}
