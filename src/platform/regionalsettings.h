#pragma once

#include "regional.h"

// The separators of the process locale as the environment sets it; the
// defaults of RegionalSettings where it gives none. Read once at start.
RegionalSettings readRegionalSettings();
