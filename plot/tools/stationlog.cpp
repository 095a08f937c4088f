// noxel-station-log: writes the reading log of a simulated station that
// reads the sky every few seconds for days or weeks, exactly as the monitor
// writes it, in a time zone's local time (both changes of clocks as the
// monitor lives them). The sky follows the sun and the moon over the site
// (libnova): day, twilight, a suburban night of 21.3 mpsas, the moonlight by
// its phase and height, and cloud that comes and goes, brightening the sky
// with the town light it reflects. Seeded: every run writes the same log.
//
//   noxel-station-log OUT.csv [--from=2026-10-10T12:00] [--days=28] [--every=2]
//                     [--site=52.52,13.40] [--tz=Europe/Berlin]
//   noxel-station-log FOLDER --nightly [same options]
//     one log a night, 19:00 to 07:00, named as the monitor names them

#include "logzone.h"
#include "readinglogformat.h"
#include "sky.h"
#include "skyhistory.h"
#include "skyquality.h"
#include "wallclock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>

namespace {

constexpr std::int64_t kSampling = 60; // the sun and moon, between them interpolated

struct Settings
{
    QString out;
    QDateTime from = QDateTime(QDate(2026, 10, 10), QTime(12, 0), QTimeZone("Europe/Berlin"));
    int days = 28;
    int every = 2;
    Site site{52.52, 13.40, 34};
    QTimeZone zone = QTimeZone("Europe/Berlin");
    bool nightly = false;
};

// The sky's brightness the sun leaves at its altitude: daylight saturates
// the meter, twilight fades to nothing below -18 degrees.
double sunlitMpsas(double altitude)
{
    constexpr double kAltitudes[] = {10, 0, -6, -12, -18, -24};
    constexpr double kMpsas[] = {4.0, 7.5, 11.5, 17.0, 23.0, 30.0};
    if (altitude >= kAltitudes[0])
        return kMpsas[0];
    for (int i = 1; i < 6; ++i) {
        if (altitude >= kAltitudes[i]) {
            const double share = (kAltitudes[i - 1] - altitude) / (kAltitudes[i - 1] - kAltitudes[i]);
            return kMpsas[i - 1] + share * (kMpsas[i] - kMpsas[i - 1]);
        }
    }
    return kMpsas[5];
}

double moonlitMpsas(double altitude, double fraction)
{
    const double light = fraction * std::sin(altitude * M_PI / 180);
    return light <= 1e-4 ? 40.0 : 18.0 - 2.5 * std::log10(light);
}

// Cloud: spells of cover that drift in and out, from a seeded walk.
class Weather
{
public:
    double coverAt(std::int64_t seconds)
    {
        while (seconds >= nextChange_) {
            cloudy_ = std::uniform_real_distribution<double>(0, 1)(random_) < 0.35;
            nextChange_ +=
                static_cast<std::int64_t>(std::exponential_distribution<double>(1.0 / 5400)(random_)) + 60;
            target_ = cloudy_ ? std::uniform_real_distribution<double>(0.6, 1.0)(random_) : 0.0;
        }
        cover_ += (target_ - cover_) * 0.01;
        // Broken cloud under a cloudy spell: the gaps open and close from
        // one reading to the next, the cover wavers. An open sky stays
        // open, as the cover drifts away.
        if (!cloudy_)
            return cover_;
        if (std::bernoulli_distribution(0.5)(random_))
            return 0.1 * cover_;
        const double tuft = std::normal_distribution<double>(0, 0.04)(random_);
        return std::clamp(cover_ + tuft, 0.0, 1.0);
    }

private:
    std::mt19937 random_{20261010};
    std::int64_t nextChange_ = 0;
    bool cloudy_ = false;
    double target_ = 0;
    double cover_ = 0;
};

struct Sample
{
    double mpsas;
    int utcOffset;
};

// The clear sky and the zone's offset each minute.
Sample sampleAt(const Settings &settings, std::int64_t utc)
{
    const double sun = sunlitMpsas(sunAltitude(settings.site, utc));
    const double moon = moonlitMpsas(moonAltitude(settings.site, utc), moonIlluminatedFraction(utc));
    const double sky = sumOfMagnitudes(sumOfMagnitudes(21.3, sun), moon);
    return {sky, settings.zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC))};
}

class StationWriter
{
public:
    explicit StationWriter(const Settings &settings) : settings_(settings) {}

    bool write(std::ofstream &log, std::int64_t fromUtc, std::int64_t toUtc)
    {
        log << kReadingLogHeader << kLogLineEnd;
        for (std::int64_t utc = fromUtc; utc < toUtc; utc += settings_.every) {
            const std::int64_t minute = utc - utc % kSampling;
            if (minute != sampled_) {
                before_ = minute == sampled_ + kSampling ? after_ : sampleAt(settings_, minute);
                after_ = sampleAt(settings_, minute + kSampling);
                sampled_ = minute;
            }
            const double share = static_cast<double>(utc - minute) / kSampling;
            const double clear = before_.mpsas + share * (after_.mpsas - before_.mpsas);
            const double reading =
                std::round((clear - 5.0 * weather_.coverAt(utc) + noise_(random_)) * 100) / 100;
            history_.enter(reading);
            const LocalDateTime local = wallClockAt(utc + before_.utcOffset);
            log << composeLogLine(local, reading, history_.clearSkyFactor(), RegionalSettings{})
                << kLogLineEnd;
        }
        return static_cast<bool>(log);
    }

private:
    const Settings &settings_;
    Weather weather_;
    std::mt19937 random_{5};
    std::normal_distribution<double> noise_{0, 0.015};
    ReadingHistory history_;
    std::int64_t sampled_ = -2 * kSampling;
    Sample before_{}, after_{};
};

std::optional<Settings> settingsFrom(const QStringList &arguments)
{
    Settings settings;
    for (const QString &argument : arguments.mid(1)) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(QLatin1String("--from=")))
            settings.from = QDateTime::fromString(value, Qt::ISODate);
        else if (argument.startsWith(QLatin1String("--days=")))
            settings.days = value.toInt();
        else if (argument.startsWith(QLatin1String("--every=")))
            settings.every = value.toInt();
        else if (argument.startsWith(QLatin1String("--tz=")))
            settings.zone = QTimeZone(value.toUtf8());
        else if (argument.startsWith(QLatin1String("--site="))) {
            const QStringList parts = value.split(QLatin1Char(','));
            settings.site = {parts.value(0).toDouble(), parts.value(1).toDouble(), parts.value(2).toDouble()};
        } else if (argument == QLatin1String("--nightly"))
            settings.nightly = true;
        else if (settings.out.isEmpty() && !argument.startsWith(QLatin1String("--")))
            settings.out = argument;
        else
            return std::nullopt;
    }
    if (settings.out.isEmpty() || !settings.from.isValid() || settings.days < 1 || settings.every < 1
        || !settings.zone.isValid())
        return std::nullopt;
    settings.from.setTimeZone(settings.zone);
    return settings;
}

bool writeOne(StationWriter &writer, const QString &path, std::int64_t from, std::int64_t to)
{
    std::ofstream log(path.toStdString(), std::ios::binary);
    return writer.write(log, from, to);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Settings> settings = settingsFrom(QCoreApplication::arguments());
    if (!settings) {
        std::fprintf(stderr, "usage: noxel-station-log OUT.csv|FOLDER [--nightly] [--from=ISO] [--days=N] "
                             "[--every=SECONDS] [--site=LAT,LON[,ELEV]] [--tz=ZONE]\n");
        return 1;
    }
    StationWriter writer(*settings);
    if (!settings->nightly) {
        const std::int64_t from = settings->from.toSecsSinceEpoch();
        return writeOne(writer, settings->out, from, from + settings->days * std::int64_t(86400)) ? 0 : 2;
    }
    QDir().mkpath(settings->out);
    for (int night = 0; night < settings->days; ++night) {
        const QDateTime start(settings->from.date().addDays(night), QTime(19, 0), settings->zone);
        const QDateTime end(settings->from.date().addDays(night + 1), QTime(7, 0), settings->zone);
        const QString name = start.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".csv");
        if (!writeOne(writer, QDir(settings->out).filePath(name), start.toSecsSinceEpoch(),
                      end.toSecsSinceEpoch()))
            return 2;
    }
    return 0;
}
