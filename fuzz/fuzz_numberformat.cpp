// Formats arbitrary doubles: the first eight bytes are the value, the next
// one picks the decimal separator. The text must have the fixed two-decimal
// shape, never read "-0.00", and agree with an independent reference: the C
// library's own rounding to two decimals, with an exact half sent away from
// zero. The process runs under a German locale.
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

// printf in the C locale, whatever the process's locale.
template <typename Number> std::string printedInC(const char *format, Number value)
{
    std::array<char, 1500> buffer{};
    const locale_t previous = uselocale(cLocale());
    std::snprintf(buffer.data(), buffer.size(), format, value);
    uselocale(previous);
    return buffer.data();
}

// Exactly halfway between two hundredths: the exact decimal expansion (every
// double has at most 1074 fraction digits) goes on after its second decimal
// with a 5 and nothing but zeros.
bool isExactHalfHundredth(double magnitude)
{
    const std::string exact = printedInC("%.1100f", magnitude);
    const std::size_t third = exact.find('.') + 3;
    return exact[third] == '5' && exact.find_first_not_of('0', third + 1) == std::string::npos;
}

// The C library rounds the exact value to hundredths, sending a half to even.
// A half must go away from zero instead: printed from the next value above it
// in the wider long double, which lies far closer than a hundredth to the
// half (a double on a half is below 2^50, where long double's step is at most
// 2^-13), the C library rounds it up and carries the digits itself.
std::string reference(double value, const std::string &decimal)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Inf" : "Inf";
    const double magnitude = std::fabs(value);
    std::string digits =
        isExactHalfHundredth(magnitude)
            ? printedInC("%.2Lf", std::nextafter(static_cast<long double>(magnitude), HUGE_VALL))
            : printedInC("%.2f", magnitude);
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
