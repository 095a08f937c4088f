// Parses arbitrary texts leniently. The first byte picks the regional
// separators, the rest is the text. Each outcome is checked against an
// independent reference (the grammar as a state machine, the value from
// strtold in the C locale) and against invariants: leading blanks
// change nothing, a trailing blank is never a number, the sign is kept.
// The process runs under a German locale, so a parse that followed the
// process locale would disagree with the reference.
#include "fuzzcheck.h"
#include "lenientparse.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace {

const std::array<RegionalSettings, 6> kRegions{{
    {".", ",", ":"},
    {",", ".", ":"},
    {".", "", ":"},
    {".", ".", ":"},
    {",", "\xe2\x80\xaf", ":"},
    {"\xd9\xab", "\xd9\xac", ":"},
}};

struct Outcome
{
    enum Kind { Number, NotANumber, Overflow };
    Kind kind = NotANumber;
    ExtendedReal value = 0;
};

Outcome parse(std::string_view text, const RegionalSettings &regional)
{
    try {
        const std::optional<ExtendedReal> value = parseLenient(text, regional);
        return value ? Outcome{Outcome::Number, *value} : Outcome{};
    } catch (const RunError &error) {
        requireOverflowError(error);
        return {Outcome::Overflow, 0};
    }
}

bool sameOutcome(const Outcome &a, const Outcome &b)
{
    return a.kind == b.kind && a.value == b.value && std::signbit(a.value) == std::signbit(b.value);
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The grammar as a state machine: blanks and tabs, sign, digits, point,
// digits, exponent mark, sign, digits.
enum State { Blanks, Signed, Integer, PointOnly, Fraction, Mark, MarkSigned, Exponent, Rejected };

State next(State state, char c)
{
    const bool digit = c >= '0' && c <= '9';
    const bool sign = c == '+' || c == '-';
    const bool mark = c == 'e' || c == 'E';
    switch (state) {
    case Blanks:
        return c == ' ' || c == '\t' ? Blanks
               : sign                ? Signed
               : digit               ? Integer
               : c == '.'            ? PointOnly
                                     : Rejected;
    case Signed:
        return digit ? Integer : c == '.' ? PointOnly : Rejected;
    case Integer:
        return digit ? Integer : c == '.' ? Fraction : mark ? Mark : Rejected;
    case PointOnly:
        return digit ? Fraction : Rejected;
    case Fraction:
        return digit ? Fraction : mark ? Mark : Rejected;
    case Mark:
        return sign ? MarkSigned : digit ? Exponent : Rejected;
    case MarkSigned:
    case Exponent:
        return digit ? Exponent : Rejected;
    case Rejected:
        break;
    }
    return Rejected;
}

bool matchesGrammar(const std::string &text)
{
    State state = Blanks;
    for (char c : text)
        state = next(state, c);
    return state == Integer || state == Fraction || state == Exponent;
}

// The five rules written out again, the value from the C library.
Outcome reference(std::string_view text, const RegionalSettings &regional)
{
    const std::string &decimal = regional.decimalSeparator;
    const std::string &thousands = regional.thousandsSeparator;
    if (text.empty() || text.size() > 255)
        return {};
    if (!thousands.empty() && thousands != decimal && text.find(thousands) != std::string_view::npos)
        return {};
    if (decimal != "." && text.find('.') != std::string_view::npos)
        return {};
    std::string normalized(text);
    const std::size_t point = normalized.find(decimal);
    if (point != std::string::npos)
        normalized.replace(point, decimal.size(), ".");
    if (!matchesGrammar(normalized))
        return {};

    errno = 0;
    const ExtendedReal value = strtold_l(normalized.c_str(), nullptr, cLocale());
    if (errno == ERANGE && std::isinf(value))
        return {Outcome::Overflow, 0};
    if (errno == ERANGE) // below the normal range: a zero of the sign
        return {Outcome::Number, std::signbit(value) ? -ExtendedReal(0) : ExtendedReal(0)};
    return {Outcome::Number, value};
}

bool startsWithMinus(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    return first != std::string_view::npos && text[first] == '-';
}

void checkInvariants(std::string_view text, const RegionalSettings &regional, const Outcome &outcome)
{
    const std::string withTrailingBlank = std::string(text) + " ";
    require(parse(withTrailingBlank, regional).kind == Outcome::NotANumber,
            "a trailing blank is never a number");
    if (outcome.kind != Outcome::Number)
        return;
    require(std::signbit(outcome.value) == startsWithMinus(text), "the sign is the text's");
    require(std::isfinite(outcome.value), "a number is finite");
    if (text.size() < 255) {
        require(sameOutcome(parse(" " + std::string(text), regional), outcome),
                "a leading blank changes nothing");
        require(sameOutcome(parse("\t" + std::string(text), regional), outcome),
                "a leading tab changes nothing");
    }
    try {
        require(std::isfinite(toDouble(outcome.value)), "a stored reading is finite");
    } catch (const RunError &error) {
        requireOverflowError(error);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const RegionalSettings &regional = kRegions[data[0] % kRegions.size()];
    const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    const Outcome outcome = parse(text, regional);
    require(sameOutcome(outcome, reference(text, regional)), "parse agrees with the reference");
    checkInvariants(text, regional, outcome);
    return 0;
}
