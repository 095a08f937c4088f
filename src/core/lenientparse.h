#pragma once

#include "regional.h"

#include <optional>
#include <string_view>

// Extended precision where the platform has it (80-bit on x86-64 Linux); the
// same code runs with plain double precision where long double is a double.
using ExtendedReal = long double;

// Reads a number the way the observer types it: an optional run of blanks
// and tabs, a sign, digits with the regional decimal separator and an
// exponent, and nothing else. Gives no value for anything that is not a
// number (a trailing blank, a thousands separator, a point where the region
// uses a comma, an empty text or one longer than 255 characters).
// Throws RunError "Floating point overflow" for a value beyond the range of
// ExtendedReal; a value too small for its normal range gives a zero of its
// sign. An empty thousands separator stands for none, an empty decimal
// separator for ".". Independent of the process locale.
std::optional<ExtendedReal> parseLenient(std::string_view text, const RegionalSettings &regional);

// parseLenient, with fallback where the text is not a number.
ExtendedReal parseLenientOr(std::string_view text, ExtendedReal fallback, const RegionalSettings &regional);

// Stores an extended value as a double; throws RunError
// "Floating point overflow" when a double cannot hold it.
double toDouble(ExtendedReal value);
