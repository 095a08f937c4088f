#pragma once

#include "regional.h"

#include <string>
#include <string_view>

// A local date and time, whole seconds.
struct LocalDateTime
{
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The patterns the program uses.
inline constexpr std::string_view kLogLinePattern = "YYYY-MM-DD hh:nn:ss";
inline constexpr std::string_view kFileNamePattern = "YYYYMMDDhhnnss";

// Fills a pattern: "YYYY" year, "MM" month, "DD" day, "hh" hour (24 h),
// "nn" minute, "ss" second, each zero-padded; ":" becomes the regional time
// separator; every other character is copied.
std::string formatTimestamp(std::string_view pattern, const LocalDateTime &moment,
                            const RegionalSettings &regional);
