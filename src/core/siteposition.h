#pragma once

#include <optional>
#include <string_view>

// Where the meter stands: degrees north and east, metres above the sea.
struct SitePosition
{
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
};

// "LAT,LON[,ELEVATION]" with decimal points, as the plot tool takes it
// ("52.52,13.40,34"); the elevation 0 when left out. No value for anything
// else, or for a latitude beyond 90, a longitude beyond 180 or an elevation
// outside -500 to 9000 m.
std::optional<SitePosition> parseSitePosition(std::string_view text);
