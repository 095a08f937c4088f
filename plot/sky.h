#pragma once

#include "timeaxis.h"

#include <cstdint>
#include <vector>

// The sun and the moon seen from the meter's site, from libnova (Meeus'
// algorithms). Times are UTC seconds; altitudes are degrees, geometric (no
// refraction), of the body's centre as seen from the site.

// Where the sky is watched from: degrees north and east, metres above the sea.
struct Site
{
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
};

double sunAltitude(const Site &site, std::int64_t utc);
double moonAltitude(const Site &site, std::int64_t utc);
// The share of the moon's disc the sun lights, 0 to 1.
double moonIlluminatedFraction(std::int64_t utc);

// Altitudes the night is measured by.
inline constexpr double kSunset = -0.833; // the upper limb on the horizon, refraction included
inline constexpr double kCivilDark = -6;
inline constexpr double kNauticalDark = -12;
inline constexpr double kAstronomicalDark = -18;

struct Crossing
{
    std::int64_t at = 0;
    bool descending = false;
};

// Each time the sun passes the altitude within the range, found to the second.
std::vector<Crossing> sunCrossings(const Site &site, const TimeRange &utc, double altitude);

// The stretches of the range in which the sun is below the altitude.
std::vector<TimeRange> sunBelow(const Site &site, const TimeRange &utc, double altitude);
// The stretches of the range in which the moon is above the horizon.
std::vector<TimeRange> moonUp(const Site &site, const TimeRange &utc);

// The sun's and the moon's altitudes and the moon's lit share at a moment,
// from samples five minutes apart, worked out as moments ask and
// interpolated between: within a hundredth of a degree of the exact figures
// (the altitudes bend little in five minutes), at a hundred-and-fiftieth of
// the cost for readings two seconds apart. Fastest with moments in order.
struct SkyAt
{
    double sunAltitude = 0;
    double moonAltitude = 0;
    double moonLit = 0;
};

class SkySampler
{
public:
    static constexpr std::int64_t kSampling = 300;
    explicit SkySampler(const Site &site) : site_(site) {}
    SkyAt at(std::int64_t utc);

private:
    SkyAt sample(std::int64_t utc) const;

    Site site_;
    bool sampled_ = false;
    std::int64_t slot_ = 0; // the sample before, in units of kSampling
    SkyAt before_, after_;
};
