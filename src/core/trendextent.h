#pragma once

#include <vector>

struct TrendPoint
{
    double x = 0;
    double y = 0;
};

struct TrendExtent
{
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    double yMax = 0;
};

// The self-fitting view of the trend chart: the data of both series joined
// with the fixed ranges (y at most 6 below and at least 22 above, x at least
// 10 at the top); a side without data is set 2 units from its defined end,
// so an empty chart shows x 8..10 and y 6..22. Points are never cut off.
TrendExtent fitTrendExtent(const std::vector<TrendPoint> &mpsas, const std::vector<TrendPoint> &csf);
