#pragma once

#include "plotrequest.h"

// Draws the dark sky's readings of the logs as a histogram by their level,
// clear and cloudy stacked, with the clear sky's peak marked and the cloud's
// share beside it; the exit code.
int drawHistogram(const PlotRequest &request);
