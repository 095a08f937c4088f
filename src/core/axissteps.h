#pragma once

// A round label step for an axis that spans `span`: 1, 2 or 5 times a power
// of ten, the finest that gives at most `mostLabels` labels; 0 when the span
// has none (not finite, or not positive).
double roundAxisStep(double span, double mostLabels);

// How many decimals a label needs to show the multiples of `step`: none for
// whole steps.
int decimalsForStep(double step);
