#pragma once

#include <vector>

// A round label step for an axis that spans `span`: 1, 2 or 5 times a power
// of ten, the finest that gives at most `mostLabels` labels; 0 when the span
// has none (not finite, or not positive).
double roundAxisStep(double span, double mostLabels);

// How many decimals a label needs to show the multiples of `step`: none for
// whole steps.
int decimalsForStep(double step);

// The values an axis from `low` to `high` is labelled at: the multiples of
// `step` within the range, or, without a usable step (not positive, or too
// fine to count for values this large), `evenCount` values spread evenly
// from end to end.
std::vector<double> axisTickValues(double low, double high, double step, int evenCount);
