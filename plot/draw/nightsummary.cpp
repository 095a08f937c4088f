/*
 * Turns the judged readings of a log into one summary a night and writes the summaries as text, as
 * a short strip for the picture, or as JSON. Readings go through NightlySummaries, which picks the
 * night by wall-clock time, into that night's SummaryCollector, which keeps running medians,
 * counts and the darkest stretch. Finishing comes after the last reading and turns these into a
 * NightSummary. The writers at the end only format that result. A figure that could not be found
 * stays an empty optional all the way and becomes "unknown" or "moon up" in text and null in JSON.
 */
#include "nightsummary.h"

#include "nightgrid.h"
#include "regional.h"
#include "timestamp.h"
#include "wallclock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

// The nights looked for on either side of the run, so that an astronomical
// night begun before the first reading is found whole.
constexpr std::int64_t kNightReach = 18 * 3600;

QString isoOf(std::int64_t utc, const LogZone &zone)
{
    const ZoneYear offsets = zone.years(wallClockAt(utc).year);
    return QString::fromStdString(isoMoment(utc, offsetAt(offsets, utc).utcOffset));
}

double rounded(double value, int decimals)
{
    // With 2 decimals, 21.4567 becomes 2145.67, rounds to 2146 and comes back as 21.46; halves
    // round away from zero.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonValue jsonOf(const std::optional<double> &value, int decimals)
{
    // An unknown value is written as null, so its key is still there for a script to find.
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
    // The value is a fraction from 0 to 1 and is shown as a whole percentage: 0.876 gives "88 %".
    return value ? QStringLiteral("%1 %").arg(std::lround(*value * 100)) : QStringLiteral("unknown");
}

QString momentText(const std::optional<std::int64_t> &utc, const LogZone &zone)
{
    return utc ? isoOf(*utc, zone) : QStringLiteral("unknown");
}

QString limitText(const NightSummary &summary)
{
    // Testing nelm covers bortle too, since SummaryCollector::finish sets both together or
    // neither.
    if (!summary.nelm)
        return summary.moonUp ? QStringLiteral("moon up") : QStringLiteral("unknown");
    return QStringLiteral("%1 (Bortle class about %2, approximate)")
        .arg(*summary.nelm, 0, 'f', 1)
        .arg(*summary.bortle);
}

QString darkMedianText(const NightSummary &summary)
{
    // The moon is named only as the reason for a missing median; a median that exists is shown.
    if (!summary.medianDarkMpsas && summary.moonUp)
        return QStringLiteral("moon up");
    return mpsasText(summary.medianDarkMpsas);
}

} // namespace

void SummaryCollector::ClearCount::add(SkyJudgement judgement, bool byCsf)
{
    // The two shares have different denominators, so these counts come before the early return. Of
    // 10 readings with 2 unjudged, 6 clear and 7 clear by CSF, clearShare gives 6/8 and
    // csfClearShare 7/10.
    ++readings;
    csfClear += byCsf ? 1 : 0;
    if (judgement == SkyJudgement::Unjudged)
        return;
    ++judged;
    clear += judgement == SkyJudgement::Clear ? 1 : 0;
}

std::optional<double> SummaryCollector::ClearCount::clearShare() const
{
    // No judged reading means an unknown share, not a share of zero, and avoids dividing by zero.
    if (judged == 0)
        return std::nullopt;
    return static_cast<double>(clear) / static_cast<double>(judged);
}

std::optional<double> SummaryCollector::ClearCount::csfClearShare() const
{
    if (readings == 0)
        return std::nullopt;
    return static_cast<double>(csfClear) / static_cast<double>(readings);
}

// The ephemeris is kept as a plain pointer and used again in addSky, so it must outlive the
// collector. A null pointer means no site and leaves darkSky_ empty.
SummaryCollector::SummaryCollector(Ephemeris *sky, const SkyRule &rule) : sky_(sky), rule_(rule)
{
    if (sky_)
        darkSky_.emplace(*sky_);
}

void SummaryCollector::add(const PlacedReading &reading, SkyJudgement judgement)
{
    // The ends of the run are taken before faults are dropped, so a faulty reading still counts
    // towards the night's date and length. The last one is simply overwritten, which relies on
    // readings arriving in time order.
    if (!firstUtc_) {
        firstUtc_ = reading.utc;
        firstWall_ = reading.wall;
    }
    lastUtc_ = reading.utc;
    if (reading.mpsas < 0)
        return;
    const bool csfClear = reading.csf <= rule_.cloudThreshold;
    const bool clear = judgement == SkyJudgement::Clear;
    all_.add(reading.mpsas);
    clearAll_.add(judgement, csfClear);
    if (clear)
        clear_.add(reading.mpsas);
    // With the site known, the darkest sky is the astronomical night's: a
    // deck lit by the dawn passes through a clear sky's level on its way.
    const bool dark = darkSky_ && darkSky_->isDark(reading.utc);
    // The place on the drawn line is stored here, not UTC; finish converts it back through the
    // clock stretches.
    if (clear && (!darkSky_ || dark))
        darkest_.add(reading.at, reading.mpsas);
    if (dark) {
        clearNight_.add(judgement, csfClear);
        // A moonless reading sets its flag whatever the judgement, a moonlit one only when clear.
        // One moonless reading under cloud is thus enough to keep moonUp false, and the missing
        // dark median then reads "unknown", not "moon up".
        const bool moonless = darkSky_->isDarkAndMoonless(reading.utc);
        moonlessNight_ = moonlessNight_ || moonless;
        moonlitNight_ = moonlitNight_ || (!moonless && clear);
        if (moonless && clear)
            dark_.add(reading.mpsas);
    }
}

NightSummary SummaryCollector::finish(const std::vector<ClockStretch> &stretches)
{
    // The darkest stretch has to be finished before its value and place are read below.
    darkest_.finish();
    NightSummary summary;
    summary.darkestMpsas = darkest_.darkest();
    if (summary.darkestMpsas)
        summary.darkestAtUtc = utcAt(stretches, darkest_.darkestAt());
    if (firstUtc_)
        summary.night = NightGrid::nightOf(firstWall_);
    summary.medianMpsas = all_.median();
    // These shares cover the whole run. With a site and at least one reading, addSky replaces them
    // with those of the astronomical night, so it must be called after them.
    summary.clearFraction = clearAll_.clearShare();
    summary.csfClearFraction = clearAll_.csfClearShare();
    addSky(summary);
    // With a site there is no falling back on the median of all clear readings: without a clear,
    // dark and moonless reading, both NELM and Bortle stay unknown.
    const std::optional<double> sky = sky_ ? summary.medianDarkMpsas : clear_.median();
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
    summary.withSite = sky_ != nullptr;
    if (!sky_ || !firstUtc_)
        return;
    const TimeRange reach{*firstUtc_ - kNightReach, lastUtc_ + kNightReach};
    std::vector<TimeRange> nights;
    for (const TimeRange &night : sky_->sunBelow(reach, kAstronomicalDark)) {
        // Keeps the nights that overlap the run, even by a single moment; the wide reach also
        // turns up neighbouring nights without readings.
        if (night.last >= *firstUtc_ && night.first <= lastUtc_)
            nights.push_back(night);
    }
    double seconds = 0;
    for (const TimeRange &night : nights)
        seconds += static_cast<double>(night.last - night.first);
    summary.astronomicalNightHours = seconds / 3600;
    // The moon's lit fraction is taken at one moment: the middle of the first night touched, or
    // the middle of the run if there is none.
    const std::int64_t middle = nights.empty()
                                    ? *firstUtc_ + (lastUtc_ - *firstUtc_) / 2
                                    : nights.front().first + (nights.front().last - nights.front().first) / 2;
    summary.moonIlluminatedFraction = sky_->moonIlluminatedFraction(middle);
    // A night starting right at the edge of the reach was cut off there, so its true dusk is not
    // known and stays empty. The dawn is treated likewise.
    if (!nights.empty() && nights.front().first > reach.first)
        summary.astronomicalDuskUtc = nights.front().first;
    if (!nights.empty() && nights.back().last < reach.last)
        summary.astronomicalDawnUtc = nights.back().last;
    summary.medianDarkMpsas = dark_.median();
    summary.moonUp = moonlitNight_ && !moonlessNight_;
    summary.clearFraction = clearNight_.clearShare();
    summary.csfClearFraction = clearNight_.csfClearShare();
}

void NightlySummaries::add(const PlacedReading &reading, SkyJudgement judgement)
{
    const std::int64_t night = NightGrid::nightOf(reading.wall);
    // Consecutive readings mostly share a night, so the last entry is remembered and the lookup
    // skipped. The pointer stays valid as nights are added, because a std::map does not move its
    // elements.
    if (!last_ || last_->first != night) {
        auto found = nights_.find(night);
        if (found == nights_.end())
            found = nights_.emplace(night, SummaryCollector(sky_, rule_)).first;
        last_ = &*found;
    }
    last_->second.add(reading, judgement);
}

bool SummaryCollector::spansANight() const
{
    // The first test also guards the subtraction, as firstUtc_ is empty until a reading arrives.
    return firstUtc_ && lastUtc_ - *firstUtc_ >= kScreenBlockSeconds;
}

std::vector<NightSummary> NightlySummaries::finish(const std::vector<ClockStretch> &stretches)
{
    std::vector<NightSummary> summaries;
    const bool several = nights_.size() > 1;
    for (auto &[night, collector] : nights_) {
        // Short nights are dropped only beside others; a log's single night is kept however brief.
        // If several nights are all too short, the list ends up empty and the fallback below
        // applies. The map's order makes the summaries run by date.
        if (!several || collector.spansANight())
            summaries.push_back(collector.finish(stretches));
    }
    // A log without readings still has its one summary, of unknowns.
    if (summaries.empty())
        summaries.push_back(SummaryCollector(sky_, rule_).finish(stretches));
    return summaries;
}

namespace {

QString nightText(const NightSummary &summary, const LogZone &zone, const SkyRule &rule)
{
    const QString dark = summary.withSite ? QStringLiteral(", astronomical night") : QString();
    QStringList lines{
        QStringLiteral("darkest 5 minutes: %1 from %2")
            .arg(mpsasText(summary.darkestMpsas), momentText(summary.darkestAtUtc, zone)),
        QStringLiteral("median: %1").arg(mpsasText(summary.medianMpsas)),
    };
    if (summary.withSite) {
        // The two moments are filled in by one call, after which the hours take the remaining %3.
        lines << QStringLiteral("astronomical night: %1 to %2, %3 h")
                     .arg(momentText(summary.astronomicalDuskUtc, zone),
                          momentText(summary.astronomicalDawnUtc, zone))
                     .arg(summary.astronomicalNightHours.value_or(0), 0, 'f', 1)
              << QStringLiteral("median, dark and moonless: %1").arg(darkMedianText(summary))
              << QStringLiteral("moon: %1 lit").arg(percentText(summary.moonIlluminatedFraction));
    }
    lines << QStringLiteral("clear (%1)%2: %3")
                 .arg(clearMethodWords(rule), dark, percentText(summary.clearFraction));
    // The monitor's own rule beside it, as its alarm would have judged.
    if (!rule.csfOnly) {
        // The threshold is a number and needs its own call, which fills %1 and leaves %2 and %3
        // for the pair of strings. With a CSF-only rule this line would repeat the one above, so
        // it is left out.
        lines << QStringLiteral("clear (CSF at or below %1)%2: %3")
                     .arg(rule.cloudThreshold)
                     .arg(dark, percentText(summary.csfClearFraction));
    }
    lines << QStringLiteral("naked-eye limiting magnitude: %1").arg(limitText(summary));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString nightDate(const std::optional<std::int64_t> &night)
{
    if (!night)
        return QStringLiteral("unknown");
    // The night's day number is turned into its noon first, as the formatter needs a moment and
    // not a day.
    return QString::fromStdString(
        formatTimestamp("YYYY-MM-DD", wallClockAt(NightGrid::noonOf(*night)), RegionalSettings{}));
}

} // namespace

QString summaryText(const std::vector<NightSummary> &nights, const LogZone &zone, const SkyRule &rule)
{
    if (nights.size() == 1)
        return nightText(nights.front(), zone, rule);
    QStringList parts;
    // Each night's text already ends in a newline, so joining with another leaves a blank line
    // between nights.
    for (const NightSummary &night : nights)
        parts << QStringLiteral("night of %1\n").arg(nightDate(night.night)) + nightText(night, zone, rule);
    return parts.join(QLatin1Char('\n'));
}

QString summaryCorner(const NightSummary &summary, const SkyRule &rule)
{
    QStringList lines{QStringLiteral("darkest 5 min: %1").arg(mpsasText(summary.darkestMpsas))};
    if (summary.withSite)
        lines << QStringLiteral("median, dark sky: %1").arg(darkMedianText(summary))
              << QStringLiteral("astronomical night: %1 h")
                     .arg(summary.astronomicalNightHours.value_or(0), 0, 'f', 1);
    else
        lines << QStringLiteral("median: %1").arg(mpsasText(summary.medianMpsas));
    // The method is named only for a CSF-only rule. Its words fill %1, so the percentage lands in
    // %2 there and in %1 of the plain pattern.
    lines << (rule.csfOnly ? QStringLiteral("clear (%1): %2").arg(clearMethodWords(rule))
                           : QStringLiteral("clear: %1"))
                 .arg(percentText(summary.clearFraction))
          << QStringLiteral("NELM %1").arg(limitText(summary));
    return lines.join(QLatin1Char('\n'));
}

namespace {

QJsonObject nightJson(const NightSummary &summary, const LogZone &zone, const SkyRule &rule)
{
    QJsonObject json{
        {QStringLiteral("darkest_mpsas"), jsonOf(summary.darkestMpsas, 2)},
        {QStringLiteral("darkest_at"), jsonMoment(summary.darkestAtUtc, zone)},
        {QStringLiteral("median_mpsas"), jsonOf(summary.medianMpsas, 2)},
        {QStringLiteral("night"),
         summary.night ? QJsonValue(nightDate(summary.night)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("clear_fraction"), jsonOf(summary.clearFraction, 3)},
        {QStringLiteral("clear_method"), clearMethodName(rule)},
        {QStringLiteral("nelm"), jsonOf(summary.nelm, 2)},
        {QStringLiteral("bortle_approx"),
         summary.bortle ? QJsonValue(*summary.bortle) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("time_zone"), zone.name},
    };
    // These keys are absent without a site, whereas the ones above are present in every object and
    // may be null.
    if (summary.withSite) {
        json.insert(QStringLiteral("astronomical_dusk"), jsonMoment(summary.astronomicalDuskUtc, zone));
        json.insert(QStringLiteral("astronomical_dawn"), jsonMoment(summary.astronomicalDawnUtc, zone));
        json.insert(QStringLiteral("astronomical_night_hours"), jsonOf(summary.astronomicalNightHours, 2));
        json.insert(QStringLiteral("median_dark_mpsas"), jsonOf(summary.medianDarkMpsas, 2));
        json.insert(QStringLiteral("moon_illuminated_fraction"), jsonOf(summary.moonIlluminatedFraction, 3));
        json.insert(QStringLiteral("moon_up"), summary.moonUp);
    }
    return json;
}

} // namespace

QByteArray summaryJson(const std::vector<NightSummary> &nights, const LogZone &zone, const SkyRule &rule)
{
    // The top-level shape depends on the count: one night gives a bare object, any other number an
    // array, which is empty for no nights.
    if (nights.size() == 1)
        return QJsonDocument(nightJson(nights.front(), zone, rule)).toJson(QJsonDocument::Indented);
    QJsonArray array;
    for (const NightSummary &night : nights)
        array.append(nightJson(night, zone, rule));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
