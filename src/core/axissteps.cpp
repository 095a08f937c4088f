#include "axissteps.h"

#include <algorithm>
#include <cmath>

double roundAxisStep(double span, double mostLabels)
{
    const double rough = span / mostLabels;
    if (!std::isfinite(rough) || rough <= 0)
        return 0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (step * magnitude >= rough)
            return step * magnitude;
    }
    return 10 * magnitude;
}

int decimalsForStep(double step)
{
    return std::max(0, -static_cast<int>(std::floor(std::log10(step))));
}
