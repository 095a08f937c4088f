#include "timeseparator.h"

#include <algorithm>
#include <vector>

namespace {

// One piece of a strftime format: a literal text or a conversion letter.
struct FormatItem
{
    char conversion = 0;
    std::string literal;
};
using FormatItems = std::vector<FormatItem>;

constexpr std::string_view kPosixAmPmFormat = "%I:%M:%S %p";

bool isFlagOrWidth(char c)
{
    return std::string_view("_-0^#").find(c) != std::string_view::npos || (c >= '0' && c <= '9');
}

void appendItems(FormatItems &items, std::string_view format, std::string_view amPmFormat, bool inAmPm);

// Appends the conversion whose letter is at the given place, spelling out
// the shorthands for a full time so their hour and minute can be found.
void appendConversion(FormatItems &items, char letter, std::string_view amPmFormat, bool inAmPm)
{
    switch (letter) {
    case '%':
        items.push_back({0, "%"});
        break;
    case 'n':
        items.push_back({0, "\n"});
        break;
    case 't':
        items.push_back({0, "\t"});
        break;
    case 'T':
        appendItems(items, "%H:%M:%S", amPmFormat, inAmPm);
        break;
    case 'R':
        appendItems(items, "%H:%M", amPmFormat, inAmPm);
        break;
    case 'r':
        // A locale whose 12-hour format is empty or refers to itself gets the
        // POSIX one.
        if (inAmPm || amPmFormat.empty())
            appendItems(items, kPosixAmPmFormat, {}, true);
        else
            appendItems(items, amPmFormat, amPmFormat, true);
        break;
    default:
        items.push_back({letter, {}});
    }
}

void appendItems(FormatItems &items, std::string_view format, std::string_view amPmFormat, bool inAmPm)
{
    std::size_t at = 0;
    while (at < format.size()) {
        if (format[at] != '%') {
            items.push_back({0, std::string(1, format[at++])});
            continue;
        }
        ++at;
        while (at < format.size() && isFlagOrWidth(format[at]))
            ++at;
        if (at < format.size() && (format[at] == 'E' || format[at] == 'O'))
            ++at;
        if (at < format.size())
            appendConversion(items, format[at++], amPmFormat, inAmPm);
    }
}

bool isHour(const FormatItem &item)
{
    return std::string_view("HIkl").find(item.conversion) != std::string_view::npos;
}

} // namespace

std::string timeSeparatorOf(std::string_view timeFormat, std::string_view amPmFormat)
{
    FormatItems items;
    appendItems(items, timeFormat, amPmFormat, false);
    const auto hour = std::find_if(items.begin(), items.end(), isHour);
    if (hour == items.end())
        return {};
    std::string between;
    for (auto item = std::next(hour); item != items.end(); ++item) {
        if (item->conversion == 0)
            between += item->literal;
        else
            return item->conversion == 'M' ? between : std::string();
    }
    return {};
}
