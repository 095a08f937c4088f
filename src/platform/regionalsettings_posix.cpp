#include "regionalsettings.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// The locale the environment names for one category (LC_ALL, then the
// category's own variable, then LANG), read afresh so the answer does not
// depend on whether the program has called setlocale. Each category stands
// alone, so a misspelt LC_MESSAGES does not hide the user's number format.
struct LocaleFree
{
    void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

LocaleHandle environmentLocale(int categoryMask)
{
    return LocaleHandle(newlocale(categoryMask, "", static_cast<locale_t>(nullptr)));
}

void assignUnlessEmpty(std::string &target, std::string_view value)
{
    if (!value.empty())
        target = std::string(value);
}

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

// The literal text between the first hour and the minute that follows it;
// empty where the format has no such pair or puts another field between them.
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

} // namespace

RegionalSettings readRegionalSettings()
{
    RegionalSettings settings;
    if (const LocaleHandle numeric = environmentLocale(LC_NUMERIC_MASK)) {
        assignUnlessEmpty(settings.decimalSeparator, nl_langinfo_l(RADIXCHAR, numeric.get()));
        assignUnlessEmpty(settings.thousandsSeparator, nl_langinfo_l(THOUSEP, numeric.get()));
    }
    if (const LocaleHandle time = environmentLocale(LC_TIME_MASK)) {
        assignUnlessEmpty(settings.timeSeparator, timeSeparatorOf(nl_langinfo_l(T_FMT, time.get()),
                                                                  nl_langinfo_l(T_FMT_AMPM, time.get())));
    }
    return settings;
}
