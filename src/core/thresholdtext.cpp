#include "thresholdtext.h"

#include "runerror.h"

#include <algorithm>

namespace {

// The example a sign gives when the text is no number in any region's way.
constexpr std::string_view kExampleThreshold = "2.5";

bool isDecimalMark(char c)
{
    return c == '.' || c == ',';
}

// The text as the observer probably meant it: trailing blanks gone and its
// one decimal mark, point or comma, written the region's way. Nothing when
// that is not a number either.
std::optional<std::string> meantAs(std::string_view text, const RegionalSettings &regional)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string withPoint(text);
    std::replace_if(withPoint.begin(), withPoint.end(), isDecimalMark, '.');
    if (std::count(withPoint.begin(), withPoint.end(), '.') > 1 || withPoint.empty())
        return std::nullopt;
    const std::string candidate = regionalNumberText(withPoint, regional);
    return readThreshold(candidate, regional).value ? std::optional<std::string>(candidate) : std::nullopt;
}

} // namespace

ExtendedReal ThresholdReading::forCheck() const
{
    if (overflows)
        throw floatingPointOverflow();
    return value.value_or(0);
}

ThresholdReading readThreshold(std::string text, const RegionalSettings &regional)
{
    ThresholdReading reading;
    reading.text = std::move(text);
    try {
        reading.value = parseLenient(reading.text, regional);
    } catch (const RunError &) {
        reading.overflows = true;
    }
    return reading;
}

std::optional<std::string> thresholdNotice(std::string_view label, const ThresholdReading &reading,
                                           const RegionalSettings &regional)
{
    if (!reading.countsAsZero())
        return std::nullopt;
    const std::string subject = std::string(label) + " ";
    if (reading.text.empty())
        return subject + "is empty and counts as 0";
    const std::optional<std::string> meant = meantAs(reading.text, regional);
    const std::string write =
        meant ? *meant : "a number such as " + regionalNumberText(kExampleThreshold, regional);
    return subject + "\"" + reading.text + "\" counts as 0 here: write " + write;
}

std::string thresholdNotices(const CycleThresholds &thresholds, const RegionalSettings &regional)
{
    const std::optional<std::string> cloud = thresholdNotice("Cloud threshold", thresholds.cloud, regional);
    const std::optional<std::string> clear = thresholdNotice("Clear threshold", thresholds.clear, regional);
    if (cloud && clear)
        return *cloud + "; " + *clear;
    return cloud ? *cloud : clear.value_or(std::string());
}
