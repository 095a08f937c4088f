#pragma once

#include "regional.h"

#include <string>
#include <string_view>

// Fixed point with exactly two decimals, rounded on the exact binary value
// of the double with an exact half rounded away from zero (0.125 gives
// "0.13", 2.675 gives "2.67"); no exponent, no grouping, no "-0.00"; the
// regional decimal separator (an empty one gives "."). Independent of the
// process locale. Values that are not finite give "NaN", "Inf" and "-Inf".
std::string formatFixed2(double value, const RegionalSettings &regional);

// A number written with a point, as the region writes it: every point
// becomes the regional decimal mark, so "2.0" is "2,0" where the decimal
// separator is a comma.
std::string regionalNumberText(std::string_view pointText, const RegionalSettings &regional);
