/*
 * Works out the ends of the scale and the text of its labels: a step becomes a format, and each
 * value is then printed through that format without printf. printScaleLabel reads just the two
 * shapes that scaleLabelFormat builds, so a new shape has to be added to both.
 */
#include "chartscale.h"

#include "axissteps.h"

#include <algorithm>
#include <charconv>
#include <system_error>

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
    // NaN fails this comparison too, so it is drawn at 0.
    return mpsas >= 0 ? mpsas : 0;
}

std::string scaleLabelFormat(double step)
{
    if (step >= kLongestPlainStep)
        return "%g";
    // A step of 0.5 gives "%.1f", a step of 5 gives "%.0f".
    return "%." + std::to_string(decimalsForStep(step)) + "f";
}

std::optional<std::string> printScaleLabel(std::string_view format, double value)
{
    char text[400]; // the longest double, 309 digits, with its sign and 17 decimals
    std::to_chars_result printed{};
    if (format == "%g") {
        printed = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    } else if (format.size() >= 4 && format.substr(0, 2) == "%." && format.back() == 'f') {
        int decimals = 0;
        // Cuts off "%." and the closing "f": "%.2f" leaves "2".
        const std::string_view digits = format.substr(2, format.size() - 3);
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), decimals);
        // The limit of 17 decimals is what the size of the buffer counts on.
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || decimals > 17)
            return std::nullopt;
        printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    } else {
        return std::nullopt;
    }
    if (printed.ec != std::errc())
        return std::nullopt;
    return std::string(text, printed.ptr);
}
