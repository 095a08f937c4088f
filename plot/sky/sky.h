#pragma once

#include "timeaxis.h"

#include <cstdint>
#include <map>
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

// The refraction of the standard atmosphere at an apparent altitude, in
// degrees: 34' on the horizon.
double refractionAt(double apparentAltitude);
// Where the moon's centre stands, geometrically, when it rises or sets by
// the almanacs' convention: its upper limb on the horizon, refraction
// included (about 37' and its semidiameter, 15' to 17', below it).
double moonRisingAltitude(std::int64_t utc);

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
// The stretches of the range in which the moon is up: from its rising to its
// setting as the almanacs give them (moonRisingAltitude).
std::vector<TimeRange> moonUp(const Site &site, const TimeRange &utc);

// The sun's and the moon's altitudes and the moon's lit share over the
// site, from exact figures an hour apart, worked out as moments ask and kept,
// and interpolated between them by cubics: within a hundredth of a degree
// and a few seconds of the exact crossings, at a small share of the cost, so
// that weeks of readings, every twilight band and every night's summary ask
// libnova a few dozen times a day between them.
class Ephemeris
{
public:
    explicit Ephemeris(const Site &site) : site_(site) {}

    double sunAltitude(std::int64_t utc);
    double moonAltitude(std::int64_t utc);
    double moonIlluminatedFraction(std::int64_t utc);

    std::vector<TimeRange> sunBelow(const TimeRange &utc, double altitude);
    std::vector<TimeRange> moonUp(const TimeRange &utc);

private:
    static constexpr std::int64_t kSampling = 3600;
    struct Samples
    {
        std::map<std::int64_t, double> byHour;
        // The four around the last moment asked for: readings come in order.
        std::int64_t lastHour = 0;
        bool held = false;
        double around[4] = {0, 0, 0, 0};
    };
    double interpolated(Samples &samples, double (*exact)(const Site &, std::int64_t), std::int64_t utc);

    Site site_;
    Samples sun_, moon_, lit_, rising_;
};
