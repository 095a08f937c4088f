#include "numberformat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

// The largest double has 309 integer digits; add the point and 3 decimals.
using DigitBuffer = std::array<char, 320>;

// The decimal text of a non-negative finite value with the given number of
// decimals, rounded on its exact binary value with a half going to even.
std::string fixedDigits(double magnitude, int decimals)
{
    DigitBuffer buffer;
    // The buffer holds every finite double, so the conversion cannot fail.
    const std::to_chars_result result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                                      std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// A double lies exactly halfway between two hundredths only when it is an odd
// multiple of 1/8 (x.125, x.375, x.625, x.875): 1/200 is not a binary fraction,
// so the halfway point k/100 + 1/200 is representable only where 25 divides it.
bool isExactHalfHundredth(double magnitude)
{
    return std::fabs(std::fmod(magnitude * 8, 2.0)) == 1.0;
}

// Adds one hundredth to a text of digits with two decimals, carrying left.
void incrementHundredths(std::string &digits)
{
    for (auto at = digits.rbegin(); at != digits.rend(); ++at) {
        if (*at == '.')
            continue;
        if (*at != '9') {
            ++*at;
            return;
        }
        *at = '0';
    }
    digits.insert(digits.begin(), '1');
}

// Rounds the magnitude to hundredths with an exact half going up: printing's
// own rounding sends a half to even, which would make 0.125 read "0.12".
std::string roundedHundredths(double magnitude)
{
    if (!isExactHalfHundredth(magnitude))
        return fixedDigits(magnitude, 2);
    std::string digits = fixedDigits(magnitude, 3); // exact: an eighth has three decimals
    digits.pop_back();
    incrementHundredths(digits);
    return digits;
}

bool isAllZeros(std::string_view digits)
{
    return digits.find_first_not_of("0.") == std::string_view::npos;
}

std::string nonFiniteText(double value)
{
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Inf" : "Inf";
}

} // namespace

std::string formatFixed2(double value, const RegionalSettings &regional)
{
    if (!std::isfinite(value))
        return nonFiniteText(value);
    const std::string digits = roundedHundredths(std::fabs(value));
    const bool showMinus = std::signbit(value) && !isAllZeros(digits);
    return (showMinus ? "-" : "") + regionalNumberText(digits, regional);
}

std::string regionalNumberText(std::string_view pointText, const RegionalSettings &regional)
{
    std::string text;
    for (const char c : pointText) {
        if (c == '.')
            text += regional.decimalMark();
        else
            text += c;
    }
    return text;
}
