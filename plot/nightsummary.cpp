/*
 * Sums up a run of readings into the night's figures and words them as text, as a short corner
 * note and as JSON. SummaryCollector takes placed readings one at a time through add; finish,
 * called once after the last, fills a NightSummary and has addSky put in the sun and moon values
 * when a site is known. The sky quality then rests on the dark, moonless readings, without a site
 * on the whole run. The formatting functions read the finished summary and compute nothing new but
 * rounding.
 */
#include "nightsummary.h"

#include "wallclock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

// The nights looked for on either side of the run, so that an astronomical
// night begun before the first reading is found whole.
constexpr std::int64_t kNightReach = 18 * 3600;

// The offsets are looked up by the moment's UTC year, which can differ from the local one: 23:30
// UTC on 31 December is 00:30 on 1 January at one hour ahead. The old year's list still serves, as
// it runs from three days before that year to three days after it.
QString isoOf(std::int64_t utc, const LogZone &zone)
{
    const ZoneYear offsets = zone.years(wallClockAt(utc).year);
    return QString::fromStdString(isoMoment(utc, offsetAt(offsets, utc).utcOffset));
}

double rounded(double value, int decimals)
{
    // 21.456 at 2 decimals becomes 2145.6, then 2146, then 21.46.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonValue jsonOf(const std::optional<double> &value, int decimals)
{
    return value ? QJsonValue(rounded(*value, decimals)) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonMoment(const std::optional<std::int64_t> &utc, const LogZone &zone)
{
    return utc ? QJsonValue(isoOf(*utc, zone)) : QJsonValue(QJsonValue::Null);
}

QString mpsasText(const std::optional<double> &value)
{
    return value ? QStringLiteral("%1 mpsas").arg(*value, 0, 'f', 2) : QStringLiteral("unknown");
}

QString percentText(const std::optional<double> &value)
{
    // Takes a fraction of 1 and shows whole percent: 0.876 gives 88 %.
    return value ? QStringLiteral("%1 %").arg(std::lround(*value * 100)) : QStringLiteral("unknown");
}

QString momentText(const std::optional<std::int64_t> &utc, const LogZone &zone)
{
    return utc ? isoOf(*utc, zone) : QStringLiteral("unknown");
}

QString limitText(const NightSummary &summary)
{
    // finish sets nelm and bortle together, so testing the one is enough to read both.
    if (!summary.nelm)
        return QStringLiteral("unknown");
    return QStringLiteral("%1 (Bortle class about %2, approximate)")
        .arg(*summary.nelm, 0, 'f', 1)
        .arg(*summary.bortle);
}

} // namespace

SummaryCollector::SummaryCollector(const std::optional<Site> &site, double cloudThreshold)
    : site_(site), cloudThreshold_(cloudThreshold)
{
    // darkSky_ is filled exactly when there is a site, so add can test it alone.
    if (site_)
        darkSky_.emplace(*site_);
}

void SummaryCollector::add(const PlacedReading &reading)
{
    // The span is noted before faults are turned away, so a run that begins or ends with a fault
    // still counts in full when addSky looks for its nights.
    if (!firstUtc_)
        firstUtc_ = reading.utc;
    lastUtc_ = reading.utc;
    if (reading.mpsas < 0)
        return;
    const bool clear = reading.csf <= cloudThreshold_;
    darkest_.add(reading.at, reading.mpsas);
    all_.add(reading.mpsas);
    clear_ += clear ? 1 : 0;
    if (darkSky_ && darkSky_->isDarkAndMoonless(reading.utc)) {
        dark_.add(reading.mpsas);
        clearDark_ += clear ? 1 : 0;
    }
}

NightSummary SummaryCollector::finish(const std::vector<ClockStretch> &stretches)
{
    darkest_.finish();
    NightSummary summary;
    summary.darkestMpsas = darkest_.darkest();
    // The darkest stretch is found on the drawn line, so its moment has to be turned back into UTC
    // with the stretches of the same timeline that placed the readings.
    if (summary.darkestMpsas)
        summary.darkestAtUtc = utcAt(stretches, darkest_.darkestAt());
    summary.medianMpsas = all_.median();
    if (all_.count() > 0)
        summary.clearFraction = static_cast<double>(clear_) / static_cast<double>(all_.count());
    // Must come after the clear fraction, which it replaces when a site is known, and before the
    // choice below, which needs its dark median.
    addSky(summary);
    // With a site but no dark, moonless reading there is no falling back to the whole run's
    // median: the limit and the Bortle class stay none, as twilight or moonlight would pass for a
    // poorer sky.
    const std::optional<double> sky = site_ ? summary.medianDarkMpsas : summary.medianMpsas;
    if (sky) {
        summary.nelm = nakedEyeLimitingMagnitude(*sky);
        summary.bortle = approximateBortleClass(*summary.nelm);
    }
    return summary;
}

// The astronomical nights the run touches: from the first's dusk to the
// last's dawn, and what the readings under a dark, moonless sky say.
void SummaryCollector::addSky(NightSummary &summary) const
{
    summary.withSite = site_.has_value();
    if (!site_ || !firstUtc_)
        return;
    // A run from 22:00 to 04:00 is searched from 04:00 before it to 22:00 after it. That can also
    // catch the end of the night before or the start of the next, so the loop keeps just the
    // nights that touch the run.
    const TimeRange reach{*firstUtc_ - kNightReach, lastUtc_ + kNightReach};
    std::vector<TimeRange> nights;
    for (const TimeRange &night : sunBelow(*site_, reach, kAstronomicalDark)) {
        if (night.last >= *firstUtc_ && night.first <= lastUtc_)
            nights.push_back(night);
    }
    double seconds = 0;
    for (const TimeRange &night : nights)
        seconds += static_cast<double>(night.last - night.first);
    summary.astronomicalNightHours = seconds / 3600;
    // The moon is judged at one moment: the middle of the first night, or the middle of the run
    // when no night touches it.
    const std::int64_t middle = nights.empty()
                                    ? *firstUtc_ + (lastUtc_ - *firstUtc_) / 2
                                    : nights.front().first + (nights.front().last - nights.front().first) / 2;
    summary.moonIlluminatedFraction = moonIlluminatedFraction(middle);
    // A night that starts at the very edge of the search was already dark there, so its dusk was
    // not seen and stays none; the same holds for a dawn at the far edge.
    if (!nights.empty() && nights.front().first > reach.first)
        summary.astronomicalDuskUtc = nights.front().first;
    if (!nights.empty() && nights.back().last < reach.last)
        summary.astronomicalDawnUtc = nights.back().last;
    summary.medianDarkMpsas = dark_.median();
    // Narrows the fraction to the dark, moonless readings, as the label in summaryText says: 30
    // clear of 40 give 0.75, and no such reading gives none.
    summary.clearFraction =
        dark_.count() > 0
            ? std::optional<double>(static_cast<double>(clearDark_) / static_cast<double>(dark_.count()))
            : std::nullopt;
}

QString summaryText(const NightSummary &summary, const LogZone &zone, double cloudThreshold)
{
    const QString clearLabel = QStringLiteral("clear (CSF at or below %1)%2")
                                   .arg(cloudThreshold)
                                   .arg(summary.withSite ? QStringLiteral(", dark and moonless") : QString());
    QStringList lines{
        QStringLiteral("darkest 5 minutes: %1 from %2")
            .arg(mpsasText(summary.darkestMpsas), momentText(summary.darkestAtUtc, zone)),
        QStringLiteral("median: %1").arg(mpsasText(summary.medianMpsas)),
    };
    if (summary.withSite) {
        lines << QStringLiteral("astronomical night: %1 to %2, %3 h")
                     .arg(momentText(summary.astronomicalDuskUtc, zone),
                          momentText(summary.astronomicalDawnUtc, zone))
                     .arg(summary.astronomicalNightHours.value_or(0), 0, 'f', 1)
              << QStringLiteral("median, dark and moonless: %1").arg(mpsasText(summary.medianDarkMpsas))
              << QStringLiteral("moon: %1 lit").arg(percentText(summary.moonIlluminatedFraction));
    }
    // Both texts go in by one arg call, so the percent sign in a value is not taken for a place
    // marker.
    lines << QStringLiteral("%1: %2").arg(clearLabel, percentText(summary.clearFraction))
          << QStringLiteral("naked-eye limiting magnitude: %1").arg(limitText(summary));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString summaryCorner(const NightSummary &summary, const LogZone &zone)
{
    Q_UNUSED(zone);
    QStringList lines{QStringLiteral("darkest 5 min: %1").arg(mpsasText(summary.darkestMpsas))};
    if (summary.withSite)
        lines << QStringLiteral("median, dark sky: %1").arg(mpsasText(summary.medianDarkMpsas))
              << QStringLiteral("astronomical night: %1 h")
                     .arg(summary.astronomicalNightHours.value_or(0), 0, 'f', 1);
    else
        lines << QStringLiteral("median: %1").arg(mpsasText(summary.medianMpsas));
    lines << QStringLiteral("clear: %1").arg(percentText(summary.clearFraction))
          << QStringLiteral("NELM %1").arg(limitText(summary));
    return lines.join(QLatin1Char('\n'));
}

QByteArray summaryJson(const NightSummary &summary, const LogZone &zone)
{
    QJsonObject json{
        {QStringLiteral("darkest_mpsas"), jsonOf(summary.darkestMpsas, 2)},
        {QStringLiteral("darkest_at"), jsonMoment(summary.darkestAtUtc, zone)},
        {QStringLiteral("median_mpsas"), jsonOf(summary.medianMpsas, 2)},
        {QStringLiteral("clear_fraction"), jsonOf(summary.clearFraction, 3)},
        {QStringLiteral("nelm"), jsonOf(summary.nelm, 2)},
        {QStringLiteral("bortle_approx"),
         summary.bortle ? QJsonValue(*summary.bortle) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("time_zone"), zone.name},
    };
    // Without a site these keys are absent; with one they are present, and null where the value is
    // none.
    if (summary.withSite) {
        json.insert(QStringLiteral("astronomical_dusk"), jsonMoment(summary.astronomicalDuskUtc, zone));
        json.insert(QStringLiteral("astronomical_dawn"), jsonMoment(summary.astronomicalDawnUtc, zone));
        json.insert(QStringLiteral("astronomical_night_hours"), jsonOf(summary.astronomicalNightHours, 2));
        json.insert(QStringLiteral("median_dark_mpsas"), jsonOf(summary.medianDarkMpsas, 2));
        json.insert(QStringLiteral("moon_illuminated_fraction"), jsonOf(summary.moonIlluminatedFraction, 3));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}
