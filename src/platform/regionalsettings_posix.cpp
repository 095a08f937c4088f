#include "regionalsettings.h"

#include "timeseparator.h"

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <string_view>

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
