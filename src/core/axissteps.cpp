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

namespace {

// More multiples than this on one axis mean that the step is lost in the
// rounding of the values themselves.
constexpr double kMostMultiples = 100;

std::vector<double> spreadEvenly(double low, double high, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
        values.push_back(count > 1 ? low + (high - low) * i / (count - 1) : low);
    return values;
}

} // namespace

std::vector<double> axisTickValues(double low, double high, double step, int evenCount)
{
    // A hair of tolerance, so that an end that is a multiple in all but its
    // last bit still gets its label.
    const double first = std::ceil(low / step - 1e-9);
    const double last = std::floor(high / step + 1e-9);
    const double count = last - first + 1;
    const bool countable = step > 0 && count >= 1 && count <= kMostMultiples && first + 1 != first;
    if (!countable)
        return spreadEvenly(low, high, evenCount);
    std::vector<double> values;
    for (int i = 0; i < static_cast<int>(count); ++i)
        values.push_back((first + i) * step); // a first multiple of -0 becomes 0 here
    return values;
}
