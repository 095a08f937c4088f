#pragma once

#include <string>
#include <string_view>

// The time separator of a locale's strftime time format (`timeFormat`, as
// T_FMT gives it): the literal text between the first hour and the minute
// that follows it. %T, %R and %r are spelt out, %r through `amPmFormat`
// (T_FMT_AMPM; the POSIX "%I:%M:%S %p" where that is empty or refers to
// itself); flags, widths and the E/O modifiers are skipped. Empty where the
// format has no hour followed by a minute, or puts another field between them.
std::string timeSeparatorOf(std::string_view timeFormat, std::string_view amPmFormat);
