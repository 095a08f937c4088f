#pragma once

#include "nightplot.h"
#include "sky.h"

// The sky's own calendar behind a night's readings: civil, nautical and
// astronomical twilight and the astronomical night in deepening shades, and
// the time the moon is above the horizon hatched, its lit share in the
// legend.
std::vector<ShadedBand> skyBandsOver(const Site &site, const NightSeries &night);
