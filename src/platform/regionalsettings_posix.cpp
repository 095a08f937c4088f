#include "regionalsettings.h"

// Placeholder until the locale layer lands.
RegionalSettings readRegionalSettings()
{
    return {};
}
