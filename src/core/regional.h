#pragma once

#include <string>
#include <string_view>

// The separators of the observer's regional settings, read once at start.
// Each is a text of the observer's encoding (one byte under Windows' ANSI
// code page, possibly more under a UTF-8 locale); the defaults stand where
// the settings give none.
struct RegionalSettings
{
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
    std::string timeSeparator = ":";

    // The decimal separator numbers are written and read with: regional
    // settings that give none mean the point.
    std::string_view decimalMark() const
    {
        return decimalSeparator.empty() ? std::string_view(".") : std::string_view(decimalSeparator);
    }
};
