/*
 * Writes the lines of the reading log and reads them back. parseLogLine takes the moment off the
 * front of the line through the take functions, each of which shortens the caller's view by what
 * it read, and then tells point numbers from comma numbers by counting the pieces left. A part
 * that does not fit makes the whole line give no value, so no half-read reading gets out.
 */
#include "readinglogformat.h"

#include "numberformat.h"
#include "wallclock.h"

#include <charconv>
#include <vector>

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Empty text is refused, so a missing number cannot pass as one.
bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Takes a fixed number of digits off the front of the text.
std::optional<int> takeNumber(std::string_view &text, std::size_t digits)
{
    // On failure the text is left as it was. After this check from_chars cannot fail, since the
    // callers ask for two or four digits, which fit an int.
    if (text.size() < digits || !allDigits(text.substr(0, digits)))
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return value;
}

bool takeText(std::string_view &text, std::string_view expected)
{
    // substr stops at the end of the text, so a text that is too short simply compares unequal.
    if (text.substr(0, expected.size()) != expected)
        return false;
    text.remove_prefix(expected.size());
    return true;
}

// The regional time separator: whatever stands between the hour and the
// minute, the same again before the second.
std::optional<std::string_view> takeTimeSeparator(std::string_view &text)
{
    std::size_t length = 0;
    // The separator may be several bytes long, so everything up to the next digit is taken. A
    // comma ends it as well, because commas divide the line's fields.
    while (length < text.size() && !isDigit(text[length]) && text[length] != ',')
        ++length;
    if (length == 0)
        return std::nullopt;
    const std::string_view separator = text.substr(0, length);
    text.remove_prefix(length);
    return separator;
}

// "YYYY-MM-DD hh:nn:ss", taken off the front of the line.
std::optional<LocalDateTime> takeMoment(std::string_view &text)
{
    LocalDateTime moment;
    const auto year = takeNumber(text, 4);
    if (!year || !takeText(text, "-"))
        return std::nullopt;
    const auto month = takeNumber(text, 2);
    if (!month || !takeText(text, "-"))
        return std::nullopt;
    const auto day = takeNumber(text, 2);
    if (!day || !takeText(text, " "))
        return std::nullopt;
    const auto hour = takeNumber(text, 2);
    const auto separator = takeTimeSeparator(text);
    if (!hour || !separator)
        return std::nullopt;
    const auto minute = takeNumber(text, 2);
    // The second separator must equal the first: "21:07:09" is read, "21:07.09" is not.
    if (!minute || !takeText(text, *separator))
        return std::nullopt;
    const auto second = takeNumber(text, 2);
    if (!second)
        return std::nullopt;
    moment = {*year, *month, *day, *hour, *minute, *second};
    // The digit checks alone would let a month 13 through, so the ranges are judged here.
    if (!isValidWallClock(moment))
        return std::nullopt;
    return moment;
}

std::vector<std::string_view> splitAtCommas(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The step searches from the start that the body has just moved past the comma. Empty pieces
    // are kept, so "17,53,,06" gives four pieces, the third empty, and the positions still hold.
    for (std::size_t at = text.find(','); at != std::string_view::npos; at = text.find(',', start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool isWholePart(std::string_view text)
{
    // One leading minus is allowed, but a minus alone is refused because no digits follow it.
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return allDigits(text);
}

// The C-locale text of a number, fixed-point without exponent; anything
// else (a blank, "inf", a grouping mark) is refused.
std::optional<double> numberOf(std::string_view wholePart, std::string_view fraction)
{
    if (!isWholePart(wholePart) || (!fraction.empty() && !allDigits(fraction)))
        return std::nullopt;
    // The parts are joined as text and not added as numbers, so the sign covers both: "-0" and
    // "50" give -0.5. from_chars reads a point whatever the locale.
    std::string text(wholePart);
    if (!fraction.empty())
        text.append(".").append(fraction);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A number written with a decimal point: "17.53", "-1.00", "0".
std::optional<double> pointNumberOf(std::string_view text)
{
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos)
        return numberOf(text, {});
    const std::string_view fraction = text.substr(point + 1);
    // "17." is refused here, since numberOf takes an empty fraction to mean a whole number.
    if (fraction.empty())
        return std::nullopt;
    return numberOf(text.substr(0, point), fraction);
}

} // namespace

std::string composeLogLine(const LocalDateTime &moment, double mpsas, double csf,
                           const RegionalSettings &regional)
{
    // formatFixed2 gives every finite number two decimals, even 17 as "17.00", so under a decimal
    // comma each number makes exactly two pieces, as parseLogLine expects.
    return formatTimestamp(kLogLinePattern, moment, regional) + ',' + formatFixed2(mpsas, regional) + ','
           + formatFixed2(csf, regional);
}

bool isReadingLogHeader(std::string_view line)
{
    // The mark is taken off only when present, and the rest must match the header exactly.
    if (line.substr(0, kUtf8ByteOrderMark.size()) == kUtf8ByteOrderMark)
        line.remove_prefix(kUtf8ByteOrderMark.size());
    return withoutCarriageReturn(line) == kReadingLogHeader;
}

std::optional<LogReading> parseLogLine(std::string_view line)
{
    line = withoutCarriageReturn(line);
    const auto moment = takeMoment(line);
    if (!moment || !takeText(line, ","))
        return std::nullopt;

    std::optional<double> mpsas;
    std::optional<double> csf;
    const std::vector<std::string_view> pieces = splitAtCommas(line);
    // "17.53,0.06" leaves two pieces and "17,53,0,06" four. Other counts are refused: the three of
    // "17,53,6" do not say which number has the fraction. With four, both fractions must be there,
    // because numberOf would accept an empty one.
    if (pieces.size() == 2) {
        mpsas = pointNumberOf(pieces[0]);
        csf = pointNumberOf(pieces[1]);
    } else if (pieces.size() == 4 && !pieces[1].empty() && !pieces[3].empty()) {
        // Decimal commas: each number is a whole part and its fraction.
        mpsas = numberOf(pieces[0], pieces[1]);
        csf = numberOf(pieces[2], pieces[3]);
    }
    if (!mpsas || !csf)
        return std::nullopt;
    // The line holds local time only, so the UTC moment stays without a value.
    return LogReading{*moment, *mpsas, *csf, std::nullopt};
}
