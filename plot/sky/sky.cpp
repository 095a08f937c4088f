#include "sky.h"

#include "wallclock.h"

#include <libnova/julian_day.h>
#include <libnova/lunar.h>
#include <libnova/parallax.h>
#include <libnova/precession.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kJulianDayOfTheEpoch = 2440587.5;
constexpr double kKilometresPerAu = 149597870.7;
// The moon's series cut at terms below this: 0.004 degree from the whole
// series, at a fortieth of its cost.
constexpr double kMoonPrecision = 1e-5;
// The sun's and moon's altitudes change slowly enough that samples this far
// apart miss no crossing short of a graze; each is then found by halving.
constexpr std::int64_t kSunSampling = 300;
constexpr std::int64_t kMoonSampling = 600;

double julianDayOf(std::int64_t utc)
{
    return kJulianDayOfTheEpoch + static_cast<double>(utc) / kSecondsPerDay;
}

ln_lnlat_posn observerAt(const Site &site)
{
    return {site.longitude, site.latitude};
}

// libnova gives the sun's and the moon's places for the equinox of J2000;
// the sky turns over the site by those of the day, a third of a degree on
// by now.
ln_equ_posn ofTheDay(ln_equ_posn position, double julianDay)
{
    ln_equ_posn precessed{};
    ln_get_equ_prec(&position, julianDay, &precessed);
    return precessed;
}

double altitudeOf(ln_equ_posn position, const Site &site, double julianDay)
{
    ln_lnlat_posn observer = observerAt(site);
    ln_hrz_posn horizontal{};
    ln_get_hrz_from_equ(&position, &observer, julianDay, &horizontal);
    return horizontal.alt;
}

using Altitude = std::function<double(std::int64_t)>;

// Where the altitude passes `level` between two samples on either side of it.
std::int64_t crossingBetween(const Altitude &altitude, double level, std::int64_t before, std::int64_t after)
{
    const bool belowBefore = altitude(before) < level;
    while (after - before > 1) {
        const std::int64_t middle = before + (after - before) / 2;
        if ((altitude(middle) < level) == belowBefore)
            before = middle;
        else
            after = middle;
    }
    return after;
}

std::vector<Crossing> crossings(const Altitude &altitude, double level, const TimeRange &range,
                                std::int64_t sampling)
{
    std::vector<Crossing> found;
    std::int64_t before = range.first;
    bool belowBefore = altitude(before) < level;
    while (before < range.last) {
        const std::int64_t after = std::min(before + sampling, range.last);
        const bool belowAfter = altitude(after) < level;
        if (belowAfter != belowBefore)
            found.push_back({crossingBetween(altitude, level, before, after), belowAfter});
        before = after;
        belowBefore = belowAfter;
    }
    return found;
}

// The stretches between the crossings in which `inside` holds.
std::vector<TimeRange> spans(const std::vector<Crossing> &passes, bool insideAtStart, const TimeRange &range,
                             bool insideWhenDescending)
{
    std::vector<TimeRange> result;
    std::int64_t from = range.first;
    bool inside = insideAtStart;
    for (const Crossing &pass : passes) {
        const bool nowInside = pass.descending == insideWhenDescending;
        if (inside && !nowInside)
            result.push_back({from, pass.at});
        if (!inside && nowInside)
            from = pass.at;
        inside = nowInside;
    }
    if (inside)
        result.push_back({from, range.last});
    return result;
}

} // namespace

double sunAltitude(const Site &site, std::int64_t utc)
{
    const double day = julianDayOf(utc);
    ln_equ_posn sun{};
    ln_get_solar_equ_coords(day, &sun);
    return altitudeOf(ofTheDay(sun, day), site, day);
}

double moonAltitude(const Site &site, std::int64_t utc)
{
    const double day = julianDayOf(utc);
    ln_equ_posn moon{};
    ln_get_lunar_equ_coords_prec(day, &moon, kMoonPrecision);
    moon = ofTheDay(moon, day);
    ln_rect_posn place{};
    ln_get_lunar_geo_posn(day, &place, kMoonPrecision);
    const double kilometres = std::sqrt(place.X * place.X + place.Y * place.Y + place.Z * place.Z);
    // The moon is near enough for the site's place on the globe to move it
    // by up to a degree.
    ln_lnlat_posn observer = observerAt(site);
    ln_equ_posn shift{};
    ln_get_parallax(&moon, kilometres / kKilometresPerAu, &observer, site.elevation, day, &shift);
    moon.ra += shift.ra;
    moon.dec += shift.dec;
    return altitudeOf(moon, site, day);
}

double moonIlluminatedFraction(std::int64_t utc)
{
    return ln_get_lunar_disk(julianDayOf(utc));
}

double refractionAt(double apparentAltitude)
{
    // Bennett's formula, in arcminutes, scaled from 10 to 15 degrees Celsius
    // at 1010 hPa: the standard atmosphere the almanacs and PyEphem take.
    const double degrees = apparentAltitude + 7.31 / (apparentAltitude + 4.4);
    return 1 / std::tan(degrees * M_PI / 180) / 60 * (283.0 / 288.0);
}

double moonRisingAltitude(std::int64_t utc)
{
    constexpr double kMoonRadiusKilometres = 1737.4;
    const double kilometres = ln_get_lunar_earth_dist(julianDayOf(utc));
    const double semidiameter = std::asin(kMoonRadiusKilometres / kilometres) * 180 / M_PI;
    // The upper limb on the horizon: the centre seen a semidiameter below it,
    // lifted there by the refraction.
    return -(semidiameter + refractionAt(-semidiameter));
}

std::vector<Crossing> sunCrossings(const Site &site, const TimeRange &utc, double altitude)
{
    return crossings([&site](std::int64_t at) { return sunAltitude(site, at); }, altitude, utc, kSunSampling);
}

std::vector<TimeRange> sunBelow(const Site &site, const TimeRange &utc, double altitude)
{
    const bool belowAtStart = sunAltitude(site, utc.first) < altitude;
    return spans(sunCrossings(site, utc, altitude), belowAtStart, utc, true);
}

std::vector<TimeRange> moonUp(const Site &site, const TimeRange &utc)
{
    const Altitude aboveRising = [&site](std::int64_t at) {
        return moonAltitude(site, at) - moonRisingAltitude(at);
    };
    const bool upAtStart = aboveRising(utc.first) >= 0;
    return spans(crossings(aboveRising, 0, utc, kMoonSampling), upAtStart, utc, false);
}

namespace {

double litShareAt(const Site &, std::int64_t utc)
{
    return moonIlluminatedFraction(utc);
}

double risingAltitudeAt(const Site &, std::int64_t utc)
{
    return moonRisingAltitude(utc);
}

} // namespace

double Ephemeris::interpolated(Samples &samples, double (*exact)(const Site &, std::int64_t),
                               std::int64_t utc)
{
    const std::int64_t hour = floorDiv(utc, kSampling);
    double *around = samples.around;
    if (!samples.held || samples.lastHour != hour) {
        for (int i = 0; i < 4; ++i) {
            const std::int64_t at = hour - 1 + i;
            auto found = samples.byHour.find(at);
            if (found == samples.byHour.end())
                found = samples.byHour.emplace(at, exact(site_, at * kSampling)).first;
            around[i] = found->second;
        }
        samples.lastHour = hour;
        samples.held = true;
    }
    // Catmull-Rom through the four samples around the moment.
    const double t = static_cast<double>(utc - hour * kSampling) / kSampling;
    const double p0 = around[0], p1 = around[1], p2 = around[2], p3 = around[3];
    return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

double Ephemeris::sunAltitude(std::int64_t utc)
{
    return interpolated(sun_, ::sunAltitude, utc);
}

double Ephemeris::moonAltitude(std::int64_t utc)
{
    return interpolated(moon_, ::moonAltitude, utc);
}

double Ephemeris::moonIlluminatedFraction(std::int64_t utc)
{
    return std::clamp(interpolated(lit_, litShareAt, utc), 0.0, 1.0);
}

std::vector<TimeRange> Ephemeris::sunBelow(const TimeRange &utc, double altitude)
{
    const Altitude sun = [this](std::int64_t at) { return sunAltitude(at); };
    const bool belowAtStart = sun(utc.first) < altitude;
    return spans(crossings(sun, altitude, utc, kSunSampling), belowAtStart, utc, true);
}

std::vector<TimeRange> Ephemeris::moonUp(const TimeRange &utc)
{
    const Altitude aboveRising = [this](std::int64_t at) {
        return moonAltitude(at) - interpolated(rising_, risingAltitudeAt, at);
    };
    const bool upAtStart = aboveRising(utc.first) >= 0;
    return spans(crossings(aboveRising, 0, utc, kMoonSampling), upAtStart, utc, false);
}
