#pragma once

#include "plotrequest.h"

// Draws the logs as a season's heat map; the exit code.
int drawCalendar(const PlotRequest &request);
