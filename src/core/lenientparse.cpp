#include "lenientparse.h"

#include "runerror.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#ifdef __MINGW32__
#include <cerrno>
#include <clocale>
#include <cstdlib>
#endif

namespace {

constexpr std::size_t kLongestNumberText = 255;

// Beyond this many decimal orders every mantissa of up to 255 digits lies
// outside the extended range, so a longer exponent changes nothing.
constexpr long kExponentLimit = 99999;

// A number as the grammar finds it, with the decimal point already located.
struct NumberParts
{
    bool negative = false;
    std::string_view integerDigits;
    std::string_view fractionDigits;
    long exponent = 0;
};

bool contains(std::string_view text, std::string_view part)
{
    return !part.empty() && text.find(part) != std::string_view::npos;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The first decimal separator becomes the decimal point '.'. Where the
// separator is not '.' the text holds no other '.', so the point is unique.
std::string withDecimalPoint(std::string_view text, std::string_view decimalSeparator)
{
    std::string normalized(text);
    const std::size_t at = normalized.find(decimalSeparator);
    if (decimalSeparator != "." && at != std::string::npos)
        normalized.replace(at, decimalSeparator.size(), ".");
    return normalized;
}

class Scanner
{
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return at_ == text_.size(); }

    bool take(char c)
    {
        if (atEnd() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }

    bool takeSign() { return take('+') || take('-'); }

    char previous() const { return text_[at_ - 1]; }

    std::string_view takeDigits()
    {
        const std::size_t start = at_;
        while (!atEnd() && isDigit(text_[at_]))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    void skipBlanksAndTabs()
    {
        while (take(' ') || take('\t')) {
        }
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

long saturatedExponent(std::string_view digits, bool negative)
{
    long magnitude = 0;
    for (char digit : digits) {
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude > kExponentLimit) {
            magnitude = kExponentLimit;
            break;
        }
    }
    return negative ? -magnitude : magnitude;
}

// Blanks and tabs, sign, digits, decimal point and digits, exponent: in this
// order and nothing else, with at least one mantissa digit.
std::optional<NumberParts> scanNumber(std::string_view text)
{
    Scanner scanner(text);
    NumberParts parts;
    scanner.skipBlanksAndTabs();
    if (scanner.takeSign())
        parts.negative = scanner.previous() == '-';
    parts.integerDigits = scanner.takeDigits();
    if (scanner.take('.'))
        parts.fractionDigits = scanner.takeDigits();
    if (parts.integerDigits.empty() && parts.fractionDigits.empty())
        return std::nullopt;
    if (scanner.take('e') || scanner.take('E')) {
        const bool negativeExponent = scanner.takeSign() && scanner.previous() == '-';
        const std::string_view exponentDigits = scanner.takeDigits();
        if (exponentDigits.empty())
            return std::nullopt;
        parts.exponent = saturatedExponent(exponentDigits, negativeExponent);
    }
    if (!scanner.atEnd())
        return std::nullopt;
    return parts;
}

bool isZero(const NumberParts &parts)
{
    return parts.integerDigits.find_first_not_of('0') == std::string_view::npos
           && parts.fractionDigits.find_first_not_of('0') == std::string_view::npos;
}

// The decimal order of the leading significant digit: the value lies in
// [10^(order-1), 10^order). Only asked of a value that is not zero.
long decimalOrder(const NumberParts &parts)
{
    const std::string digits = std::string(parts.integerDigits) + std::string(parts.fractionDigits);
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    return static_cast<long>(parts.integerDigits.size()) - static_cast<long>(firstSignificant)
           + parts.exponent;
}

ExtendedReal signedZero(bool negative)
{
    return negative ? -ExtendedReal(0) : ExtendedReal(0);
}

// The value nearest `canonical` ("-ddd.ddde-n", a point for the decimal
// mark); false when it lies beyond the extended range either way.
bool convertCanonical(std::string canonical, ExtendedReal &value)
{
#ifdef __MINGW32__
    // MinGW's libstdc++ converts a long double through a double. Its C
    // runtime's strtold is exact but reads the decimal mark of the C
    // library's locale, so the text takes that mark first.
    canonical.replace(canonical.find('.'), 1, std::localeconv()->decimal_point);
    errno = 0;
    value = std::strtold(canonical.c_str(), nullptr);
    return errno != ERANGE;
#else
    return std::from_chars(canonical.data(), canonical.data() + canonical.size(), value).ec
           != std::errc::result_out_of_range;
#endif
}

// Converts the scanned parts independently of the process locale. A value
// too small for the normal extended range becomes a zero of its sign.
ExtendedReal toExtended(const NumberParts &parts)
{
    if (isZero(parts))
        return signedZero(parts.negative);
    std::string canonical = (parts.negative ? "-" : "") + std::string(parts.integerDigits) + "."
                            + std::string(parts.fractionDigits) + "e" + std::to_string(parts.exponent);
    ExtendedReal value = 0;
    if (!convertCanonical(std::move(canonical), value)) {
        if (decimalOrder(parts) > 0)
            throw floatingPointOverflow();
        return signedZero(parts.negative);
    }
    return value;
}

} // namespace

std::optional<ExtendedReal> parseLenient(std::string_view text, const RegionalSettings &regional)
{
    const std::string_view decimal = regional.decimalMark();
    const std::string_view thousands = regional.thousandsSeparator;

    if (text.empty() || text.size() > kLongestNumberText)
        return std::nullopt;
    if (thousands != decimal && contains(text, thousands))
        return std::nullopt;
    if (decimal != "." && contains(text, "."))
        return std::nullopt;
    const std::string normalized = withDecimalPoint(text, decimal); // the parts point into it
    const std::optional<NumberParts> parts = scanNumber(normalized);
    if (!parts)
        return std::nullopt;
    return toExtended(*parts);
}

ExtendedReal parseLenientOr(std::string_view text, ExtendedReal fallback, const RegionalSettings &regional)
{
    return parseLenient(text, regional).value_or(fallback);
}

namespace {

// The smallest magnitude that rounds to infinity when stored as a double:
// halfway between the largest double and the next power of two.
ExtendedReal doubleOverflowBound()
{
    constexpr int top = std::numeric_limits<double>::max_exponent;
    constexpr int halfUlpOfMax = top - std::numeric_limits<double>::digits - 1;
    return std::ldexp(ExtendedReal(1), top) - std::ldexp(ExtendedReal(1), halfUlpOfMax);
}

} // namespace

double toDouble(ExtendedReal value)
{
    constexpr bool extendedHasWiderRange =
        std::numeric_limits<ExtendedReal>::max_exponent > std::numeric_limits<double>::max_exponent;
    if constexpr (extendedHasWiderRange) {
        if (std::isfinite(value) && std::fabs(value) >= doubleOverflowBound())
            throw floatingPointOverflow();
    }
    return static_cast<double>(value);
}
