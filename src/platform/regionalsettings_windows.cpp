#include "regionalsettings.h"

#include <windows.h>

#include <string>

namespace {

std::wstring userLocaleInfo(LCTYPE item)
{
    const int size = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    const int written = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, item, text.data(), size);
    if (written <= 1)
        return {};
    text.resize(static_cast<std::size_t>(written - 1)); // drop the terminating null
    return text;
}

// The program's text is single-byte text of the ANSI code page, as the
// ANSI form of the call would give it. A character the code page cannot
// show at all would come out as '?', so that gives an empty text instead.
std::string toAnsiCodePage(const std::wstring &wide)
{
    if (wide.empty())
        return {};
    const int wideLength = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

void assignUnlessEmpty(std::string &target, const std::string &value)
{
    if (!value.empty())
        target = value;
}

} // namespace

RegionalSettings readRegionalSettings()
{
    RegionalSettings settings;
    assignUnlessEmpty(settings.decimalSeparator, toAnsiCodePage(userLocaleInfo(LOCALE_SDECIMAL)));
    assignUnlessEmpty(settings.thousandsSeparator, toAnsiCodePage(userLocaleInfo(LOCALE_STHOUSAND)));
    assignUnlessEmpty(settings.timeSeparator, toAnsiCodePage(userLocaleInfo(LOCALE_STIME)));
    return settings;
}
