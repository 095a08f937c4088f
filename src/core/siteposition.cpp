/*
 * Reads a site given as text in strict steps: commaParts cuts it at the commas, plainNumber turns
 * each part into a number, and parseSitePosition checks the count and the ranges. One bad part
 * refuses the whole text, so a caller gets a full position or none.
 */
#include "siteposition.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional sign, digits, and optionally a point with more digits; blanks
// around it allowed.
std::optional<double> plainNumber(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t digitsFrom = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    // At least one digit must come before the point: ".5" and a lone sign are refused.
    if (at == digitsFrom)
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        const std::size_t decimalsFrom = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        if (at == decimalsFrom)
            return std::nullopt;
    }
    // Anything left over refuses the part, so "1e3", "52.5N" and "5 2" give no number.
    if (at != text.size())
        return std::nullopt;
    // from_chars takes no plus sign; it reads the point in every locale.
    const std::string_view unsigned_ = text.front() == '+' ? text.substr(1) : text;
    double value = 0;
    std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
    return value;
}

std::vector<std::string_view> commaParts(std::string_view text)
{
    // Empty parts are kept, so there is one part more than commas: "52.52,,34" gives three, and
    // plainNumber refuses the empty one. The parts are views into the caller's text.
    std::vector<std::string_view> parts;
    for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos; text.remove_prefix(comma + 1))
        parts.push_back(text.substr(0, comma));
    parts.push_back(text);
    return parts;
}

} // namespace

std::optional<SitePosition> parseSitePosition(std::string_view text)
{
    const std::vector<std::string_view> parts = commaParts(text);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    std::vector<double> numbers;
    for (const std::string_view part : parts) {
        const std::optional<double> number = plainNumber(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    SitePosition site{numbers[0], numbers[1], numbers.size() == 3 ? numbers[2] : 0.0};
    // The limits themselves pass: 90, -180 and 9000 are accepted, 90.1 degrees north is not.
    if (std::abs(site.latitude) > 90 || std::abs(site.longitude) > 180 || site.elevation < -500
        || site.elevation > 9000)
        return std::nullopt;
    return site;
}
