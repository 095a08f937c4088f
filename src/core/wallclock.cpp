/*
 * Converts between calendar fields and seconds by way of a day count. wallClockSeconds adds the
 * time of day to the days from daysFromCivil, and wallClockAt splits the seconds with floorDiv
 * before civilFromDays rebuilds the date. Neither checks its input, so doubtful fields need
 * isValidWallClock first.
 */
#include "wallclock.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar,
// counted in 400-year eras that start on 1 March (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    // January and February count with the year before, which puts the leap day at the end of a
    // year.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted to round down: -1 gives -400
    // / 400 = -1.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Months count from March as 0; (153 * m + 2) / 5 is the days before month m: 0, 31, 61, 92.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

LocalDateTime civilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Leap days are taken out before dividing by 365. Day 1460, the 29 February ending year 3,
    // gives 1459 / 365 = 3 instead of spilling into year 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    LocalDateTime date;
    date.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    date.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    date.year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (date.month <= 2));
    return date;
}

} // namespace

std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
{
    const std::int64_t quotient = value / divisor;
    // Correct for positive divisors: -1 / 300 truncates to 0, which lies above -1, so the result
    // is -1.
    return quotient * divisor > value ? quotient - 1 : quotient;
}

bool isValidWallClock(const LocalDateTime &moment)
{
    // The month is tested first because daysInMonth uses it as a table index.
    return moment.month >= 1 && moment.month <= 12 && moment.day >= 1
           && moment.day <= daysInMonth(moment.year, moment.month) && moment.hour >= 0 && moment.hour <= 23
           && moment.minute >= 0 && moment.minute <= 59 && moment.second >= 0 && moment.second <= 59;
}

std::int64_t wallClockSeconds(const LocalDateTime &moment)
{
    const std::int64_t days =
        daysFromCivil(moment.year, static_cast<unsigned>(moment.month), static_cast<unsigned>(moment.day));
    return days * kSecondsPerDay + moment.hour * 3600 + moment.minute * 60 + moment.second;
}

LocalDateTime wallClockAt(std::int64_t seconds)
{
    // Rounding down keeps the second of the day within 0 to 86399: -1 becomes day -1 at 23:59:59.
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const auto secondOfDay = static_cast<int>(seconds - days * kSecondsPerDay);
    LocalDateTime moment = civilFromDays(days);
    moment.hour = secondOfDay / 3600;
    moment.minute = secondOfDay / 60 % 60;
    moment.second = secondOfDay % 60;
    return moment;
}
