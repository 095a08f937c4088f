#pragma once

#include <optional>
#include <string>
#include <string_view>

// The vertical scale the monitor's trend chart and the whole-night plot
// share, so a night drawn the morning after reads like the window did.

// The scale always spans at least this range, whatever the data.
constexpr double kScaleBottomAtMost = 6;
constexpr double kScaleTopAtLeast = 22;

// The scale's ends for data from `dataLow` to `dataHigh`.
double scaleBottomFor(double dataLow);
double scaleTopFor(double dataHigh);

// Where a reading is drawn: a brightness below zero is a meter fault, not a
// sky, and is drawn at 0 (the log keeps the value).
double chartedReading(double mpsas);

// The printf format of the labels at multiples of `step`: as many decimals
// as the step needs, none for whole steps, and an exponent once the numbers
// grow too long for a narrow chart.
std::string scaleLabelFormat(double step);

// `value` as printf prints it with a format scaleLabelFormat gives, the
// decimal point always "." whatever the process's locale; nothing for any
// other format. A label for every tick at every reading: this is much cheaper
// than a general printf.
std::optional<std::string> printScaleLabel(std::string_view format, double value);
