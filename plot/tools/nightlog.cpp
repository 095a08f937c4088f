// noxel-night-log: writes the reading log of a simulated night, exactly as
// the monitor writes it (header, timestamps, two decimals, CR LF, the CSF of
// the last ten readings), for the picture in the documentation and for
// trying out noxel-zenitor-plot.
//
// The night: 5 to 6 March 2024 at a suburban site at about 50 degrees north,
// one reading every 2 s from 19:00 to 05:30. Twilight fades after sunset
// (18:15) and returns before sunrise (06:25); the street lights go out at
// half past midnight and the sky darkens by 0.3 mpsas; a bank of cloud
// passes from 23:00 to 01:10 and thin cloud at 03:20, brightening the sky
// by up to 2.5 mpsas with the town light they reflect; the meter's own noise is 0.015 mpsas. The
// random draws are seeded, so every run writes the same night.

#include "readinglogformat.h"
#include "regional.h"
#include "skyhistory.h"
#include "skyquality.h"
#include "wallclock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kSunset = 18.25;  // hours after midnight of the first day
constexpr double kSunrise = 30.42; // 06:25 the next morning
constexpr double kFirstReading = 19.0;
constexpr double kLastReading = 29.5;
constexpr int kSecondsBetweenReadings = 2;

// The mpsas of the twilight alone: about 8.5 magnitudes darker for every
// hour the sun is further below the horizon.
double twilightMpsas(double hour)
{
    const double hoursFromSun = std::min(hour - kSunset, kSunrise - hour);
    return 7.0 + 8.5 * hoursFromSun;
}

// The moonless sky without twilight; the street lights go out at 00:30.
double darkSkyMpsas(double hour)
{
    const double lightsOff = 1.0 / (1.0 + std::exp(-(hour - 24.5) * 12.0));
    return 20.85 + 0.3 * lightsOff;
}

// A cloudlet drifting over the meter: how long it takes to pass and how
// much of the sky it hides at its thickest.
struct Cloud
{
    double hour;
    double widthHours;
    double thickness;
};

void addCloudlets(std::vector<Cloud> &clouds, std::mt19937 &random, int count, double fromHour, double toHour,
                  double shortestSeconds, double longestSeconds, double thickest)
{
    std::uniform_real_distribution<double> when(fromHour, toHour);
    std::uniform_real_distribution<double> width(shortestSeconds / 3600, longestSeconds / 3600);
    std::uniform_real_distribution<double> thickness(0.2, 1.0);
    for (int i = 0; i < count; ++i)
        clouds.push_back({when(random), width(random), thickest * thickness(random)});
}

std::vector<Cloud> cloudsOfTheNight(std::mt19937 &random)
{
    std::vector<Cloud> clouds;
    // Broken cloud: large banks and the small, quick tufts that make the
    // readings jump.
    addCloudlets(clouds, random, 12, 23.0, 25.17, 60, 300, 0.8);
    addCloudlets(clouds, random, 700, 23.0, 25.17, 2, 12, 1.0);
    addCloudlets(clouds, random, 40, 27.33, 27.67, 5, 30, 0.3);
    return clouds;
}

// How much of the sky above the meter is covered, 0 to 1: each cloudlet
// hides its share of what the others leave open.
double cloudCover(const std::vector<Cloud> &clouds, double hour)
{
    double open = 1;
    for (const Cloud &cloud : clouds) {
        const double distance = (hour - cloud.hour) / cloud.widthHours;
        open *= 1 - cloud.thickness * std::exp(-distance * distance);
    }
    return 1 - open;
}

// What the meter reports: its reply carries two decimals.
double meterReading(double mpsas)
{
    return std::round(mpsas * 100) / 100;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string usage = "usage: noxel-night-log OUT.csv [--decimal-comma]";
    if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--decimal-comma")) {
        std::fprintf(stderr, "%s\n", usage.c_str());
        return 1;
    }
    RegionalSettings regional;
    if (argc == 3)
        regional = RegionalSettings{",", ".", ":"};

    std::ofstream log(argv[1], std::ios::binary);
    log << kReadingLogHeader << kLogLineEnd;

    std::mt19937 random(20240305);
    const std::vector<Cloud> clouds = cloudsOfTheNight(random);
    std::normal_distribution<double> noise(0.0, 0.015);
    const std::int64_t midnight = wallClockSeconds(LocalDateTime{2024, 3, 5, 0, 0, 0});

    ReadingHistory history;
    for (auto second = static_cast<std::int64_t>(kFirstReading * 3600);
         second <= static_cast<std::int64_t>(kLastReading * 3600); second += kSecondsBetweenReadings) {
        const double hour = static_cast<double>(second) / 3600;
        const double clearSky = sumOfMagnitudes(darkSkyMpsas(hour), twilightMpsas(hour));
        const double reading = meterReading(clearSky - 2.5 * cloudCover(clouds, hour) + noise(random));

        history.enter(reading);
        const double csf = history.clearSkyFactor();
        log << composeLogLine(wallClockAt(midnight + second), reading, csf, regional) << kLogLineEnd;
    }
    log.close();
    if (!log) {
        std::fprintf(stderr, "noxel-night-log: cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
