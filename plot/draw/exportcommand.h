#pragma once

#include "plotrequest.h"

// Writes the logs' readings as one table for analysis tools and
// spreadsheets (--export=csv): the moment in UTC and in local time, mpsas
// and CSF with a decimal point whatever the region, with --site the sun's
// and the moon's altitude and the moon's lit share, and the sky's
// judgement. On standard output, or into -o's file; the exit code.
int exportTable(const PlotRequest &request);
