#pragma once

#include "nightplot.h"
#include "sky.h"
#include "skyjudge.h"

// The sky's own calendar behind a night's readings: civil, nautical and
// astronomical twilight and the astronomical night in deepening shades, and
// the time the moon is above the horizon hatched, its lit share in the
// legend (the summaries' figures for the nights drawn: one computation, one
// figure).
std::vector<ShadedBand> skyBandsOver(Ephemeris &sky, const NightSeries &night,
                                     const std::vector<double> &moonLitShares);

// The spells judged cloudy, shaded over the sky's bands and under the
// readings.
ShadedBand cloudyBand(const std::vector<TimeRange> &spells, const SkyRule &rule);
