#include "chartscale.h"

#include "axissteps.h"

#include <algorithm>

namespace {

// From this label step on the numbers are written with an exponent.
constexpr double kLongestPlainStep = 1e6;

} // namespace

double scaleBottomFor(double dataLow)
{
    return std::min(dataLow, kScaleBottomAtMost);
}

double scaleTopFor(double dataHigh)
{
    return std::max(dataHigh, kScaleTopAtLeast);
}

double chartedReading(double mpsas)
{
    return mpsas >= 0 ? mpsas : 0;
}

std::string scaleLabelFormat(double step)
{
    if (step >= kLongestPlainStep)
        return "%g";
    return "%." + std::to_string(decimalsForStep(step)) + "f";
}
