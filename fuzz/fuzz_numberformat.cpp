// Formats arbitrary doubles: the first eight bytes are the value, the next
// one picks the decimal separator. The text must have the fixed two-decimal
// shape, never read "-0.00", and agree with a slow reference: the exact
// decimal expansion from printf in the C locale, rounded by hand with an
// exact half going away from zero. The process runs under a German locale.
#include "fuzzcheck.h"
#include "numberformat.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>

namespace {

const std::array<const char *, 3> kDecimalSeparators{".", ",", "\xd9\xab"};

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Every double has at most 1074 binary, hence decimal, fraction digits.
std::string exactExpansion(double magnitude)
{
    std::array<char, 1500> buffer{};
    const locale_t previous = uselocale(cLocale());
    std::snprintf(buffer.data(), buffer.size(), "%.1100f", magnitude);
    uselocale(previous);
    return buffer.data();
}

void roundUpLastDigit(std::string &digits)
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

std::string reference(double value, const std::string &decimal)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    const std::string exact = exactExpansion(std::fabs(value));
    const std::size_t point = exact.find('.');
    std::string digits = exact.substr(0, point + 3);
    // The expansion is exact, so a third decimal of 5 or more means at or
    // beyond the half, and both round away from zero.
    if (exact[point + 3] >= '5')
        roundUpLastDigit(digits);
    const bool zero = digits.find_first_not_of("0.") == std::string::npos;
    digits.replace(digits.find('.'), 1, decimal);
    return (value < 0 && !zero ? "-" : "") + digits;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -?[0-9]+ then the separator then exactly two digits, and no "-0.00".
void checkShape(const std::string &text, const std::string &decimal)
{
    std::size_t at = text[0] == '-' ? 1 : 0;
    const std::size_t integerStart = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    require(at > integerStart, "digits before the separator");
    require(text.compare(at, decimal.size(), decimal) == 0, "the regional separator");
    at += decimal.size();
    require(text.size() == at + 2 && isDigit(text[at]) && isDigit(text[at + 1]), "exactly two decimals");
    require(text[0] != '-' || text.find_first_not_of("-0" + decimal) != std::string::npos, "no minus zero");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    double value = 0;
    std::memcpy(&value, data, std::min(size, sizeof value));
    const std::string decimal = kDecimalSeparators[size > sizeof value ? data[sizeof value] % 3 : 0];
    const std::string text = formatFixed2(value, RegionalSettings{decimal, ",", ":"});
    require(text == reference(value, decimal), "format agrees with the reference");
    if (std::isfinite(value))
        checkShape(text, decimal);
    return 0;
}
