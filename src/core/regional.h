#pragma once

#include <string>

// The separators of the observer's regional settings, read once at start.
// Each is a text of the observer's encoding (one byte under Windows' ANSI
// code page, possibly more under a UTF-8 locale); the defaults stand where
// the settings give none.
struct RegionalSettings
{
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
    std::string timeSeparator = ":";
};
