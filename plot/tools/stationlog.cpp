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
//                     [--sky=21.3] [--clear] [--overcast=FROM,TO,MPSAS]...
//   noxel-station-log FOLDER --nightly [same options]
//     one log a night, 19:00 to 07:00, named as the monitor names them
//
// --sky sets the moonless night's clear sky (a town 18.6, a dark site 21.7),
// --clear takes the passing cloud away, and each --overcast lays a steady
// deck over the local times FROM to TO whose own sky is MPSAS, wavering by
// 0.2 mag over half an hour (a dark site's deck hides the natural sky and is
// darker than it; a town's throws its light back and is brighter).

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

struct Overcast
{
    std::int64_t fromUtc = 0;
    std::int64_t toUtc = 0;
    double mpsas = 0;
};

struct Settings
{
    QString out;
    double sky = 21.3;
    bool clear = false;
    std::vector<Overcast> overcasts;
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

// The town's light that a full cover of passing cloud throws back: it adds
// to the sky's own light, so it brightens a night and is lost in the day.
constexpr double kCloudLightMpsas = 16.3;

double underCloud(double clear, double cover)
{
    if (cover <= 1e-6)
        return clear;
    return sumOfMagnitudes(clear, kCloudLightMpsas - 2.5 * std::log10(cover));
}

// Under a steady deck the sky is the deck's own, slowly wavering, and what
// twilight and moonlight come through it, a magnitude dimmer.
double underDeck(const Overcast &deck, std::int64_t utc, double sunAndMoon)
{
    const double hours = static_cast<double>(utc - deck.fromUtc) / 3600;
    const double waves = 0.2 * std::sin(2 * M_PI * hours / 0.5) * std::cos(2 * M_PI * hours / 3.1);
    return sumOfMagnitudes(deck.mpsas + waves, sunAndMoon + 1.0);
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

const Overcast *deckAt(const Settings &settings, std::int64_t utc)
{
    for (const Overcast &deck : settings.overcasts) {
        if (utc >= deck.fromUtc && utc < deck.toUtc)
            return &deck;
    }
    return nullptr;
}

// The sky without passing cloud and the zone's offset each minute.
Sample sampleAt(const Settings &settings, std::int64_t utc)
{
    const double sun = sunlitMpsas(sunAltitude(settings.site, utc));
    const double moon = moonlitMpsas(moonAltitude(settings.site, utc), moonIlluminatedFraction(utc));
    const double sunAndMoon = sumOfMagnitudes(sun, moon);
    const Overcast *deck = deckAt(settings, utc);
    const double sky = deck ? underDeck(*deck, utc, sunAndMoon) : sumOfMagnitudes(settings.sky, sunAndMoon);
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
            const double cover = settings_.clear || deckAt(settings_, utc) ? 0.0 : weather_.coverAt(utc);
            const double reading = std::round((underCloud(clear, cover) + noise_(random_)) * 100) / 100;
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
    std::vector<std::pair<QDateTime, QDateTime>> overcastTimes; // local, placed once the zone is known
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
        } else if (argument.startsWith(QLatin1String("--sky=")))
            settings.sky = value.toDouble();
        else if (argument == QLatin1String("--clear"))
            settings.clear = true;
        else if (argument.startsWith(QLatin1String("--overcast="))) {
            const QStringList parts = value.split(QLatin1Char(','));
            const QDateTime from = QDateTime::fromString(parts.value(0), Qt::ISODate);
            const QDateTime to = QDateTime::fromString(parts.value(1), Qt::ISODate);
            if (parts.size() != 3 || !from.isValid() || !to.isValid())
                return std::nullopt;
            overcastTimes.push_back({from, to});
            settings.overcasts.push_back({0, 0, parts[2].toDouble()});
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
    for (std::size_t i = 0; i < overcastTimes.size(); ++i) {
        overcastTimes[i].first.setTimeZone(settings.zone);
        overcastTimes[i].second.setTimeZone(settings.zone);
        settings.overcasts[i].fromUtc = overcastTimes[i].first.toSecsSinceEpoch();
        settings.overcasts[i].toUtc = overcastTimes[i].second.toSecsSinceEpoch();
    }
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
                             "[--every=SECONDS] [--site=LAT,LON[,ELEV]] [--tz=ZONE] [--sky=MPSAS] [--clear] "
                             "[--overcast=FROM,TO,MPSAS]...\n");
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
