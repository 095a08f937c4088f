#pragma once

#include <string>

// The separators of the observer's regional settings, read once at start.
// Each is a single-byte text; the defaults stand where the settings give none.
struct RegionalSettings
{
    std::string decimalSeparator = ".";
    std::string thousandsSeparator = ",";
    std::string timeSeparator = ":";
};
