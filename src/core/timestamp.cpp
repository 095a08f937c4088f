/*
 * Fills a pattern in one pass from left to right, trying each token of kFields at the current
 * place and copying a character where none fits.
 */
#include "timestamp.h"

#include <array>
#include <cstdio>

namespace {

struct Field
{
    std::string_view token;
    int LocalDateTime::*value;
};

constexpr std::array<Field, 6> kFields{{
    {"YYYY", &LocalDateTime::year},
    {"MM", &LocalDateTime::month},
    {"DD", &LocalDateTime::day},
    {"hh", &LocalDateTime::hour},
    {"nn", &LocalDateTime::minute},
    {"ss", &LocalDateTime::second},
}};

std::string zeroPadded(int value, std::size_t width)
{
    std::array<char, 16> digits{};
    // The width is only a minimum: a month of 7 becomes "07", but a five-digit year comes out
    // whole under "YYYY".
    std::snprintf(digits.data(), digits.size(), "%0*d", static_cast<int>(width), value);
    return digits.data();
}

} // namespace

std::string formatTimestamp(std::string_view pattern, const LocalDateTime &moment,
                            const RegionalSettings &regional)
{
    std::string text;
    std::size_t at = 0;
    while (at < pattern.size()) {
        bool matched = false;
        for (const Field &field : kFields) {
            // Near the end substr returns a shorter piece, which cannot equal the token, so a
            // cut-off token is copied as plain text.
            if (pattern.substr(at, field.token.size()) == field.token) {
                text += zeroPadded(moment.*field.value, field.token.size());
                at += field.token.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (pattern[at] == ':')
            text += regional.timeSeparator;
        else
            text += pattern[at];
        ++at;
    }
    return text;
}
