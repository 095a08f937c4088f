// The sun and the moon over three sites, checked against an independent
// ephemeris (PyEphem, tests/plot/ephem_reference.py) at 100 moments over a
// year each: altitudes within 0.1 degree, the sun's -18 degree crossings
// and the moon's risings and settings (the almanac's: upper limb, with
// refraction) within a minute. One site lies above 60 degrees north, where the summer
// has no astronomical night.

#include "sky.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cmath>

namespace {

// Checks the sky functions site by site against figures from a separate Python process. Each test
// row gives a site; momentsOverAYear supplies the moments, which go to the script as arguments and
// come back as lines of JSON. Those lines serve twice, first for the altitudes and the sun's
// crossings, then in compareMoonEvents, and the worst differences are held against the limits at
// the end. The phase test needs neither site nor script.
constexpr int kMoments = 100;
constexpr std::int64_t kFirstMoment = 1767225600; // 2026-01-01 00:00:00 UTC
// Being 64 bits wide, it keeps i * kYear from overflowing: 99 * 31536000 is over 3.1 billion,
// beyond a 32-bit int.
constexpr std::int64_t kYear = 365 * 86400;

// Each step moves on by 315360 s, 3.65 days, and shifts the hour by 7919 s, wrapped within a day.
// Moment 1 is thus 323279 s after the first, 4 January 17:47:59 UTC. The wrapped part stays
// shorter than a step, so the moments rise strictly and none repeats.
std::vector<std::int64_t> momentsOverAYear()
{
    std::vector<std::int64_t> moments;
    for (int i = 0; i < kMoments; ++i) {
        // Spread over the year and over the hours of the day.
        moments.push_back(kFirstMoment + i * kYear / kMoments + (i * 7919) % 86400);
    }
    return moments;
}

// The moon's risings and settings in the day after each moment, as the
// plot shades them (the ends of the spans it is up), against the
// almanac's; the largest difference in seconds.
double compareMoonEvents(const Site &site, const QList<QByteArray> &lines)
{
    Ephemeris sky(site);
    double worst = 0;
    for (const QByteArray &line : lines) {
        const QJsonObject expected = QJsonDocument::fromJson(line).object();
        const auto utc = static_cast<std::int64_t>(expected.value(QStringLiteral("utc")).toDouble());
        std::vector<std::pair<std::int64_t, bool>> ours;
        // A span that touches an end of the day asked for is taken as cut there, not as a rising
        // or setting. With the moon down only from 20000 to 60000 s, the two spans give a setting
        // at 20000 and a rising at 60000.
        for (const TimeRange &up : sky.moonUp({utc, utc + 86400})) {
            if (up.first != utc)
                ours.emplace_back(up.first, true);
            if (up.last != utc + 86400)
                ours.emplace_back(up.last, false);
        }
        const QJsonArray theirs = expected.value(QStringLiteral("moon_events")).toArray();
        // The lists are matched by position, so the counts must agree before ours is indexed. The
        // 1e9 returned here, or for a rising paired with a setting, fails the caller's 60 s limit.
        if (ours.size() != std::size_t(theirs.size())) {
            qWarning("at %lld: %zu risings and settings, the almanac %lld", static_cast<long long>(utc),
                     ours.size(), static_cast<long long>(theirs.size()));
            return 1e9;
        }
        for (qsizetype i = 0; i < theirs.size(); ++i) {
            const QJsonArray event = theirs.at(i).toArray();
            if (ours[std::size_t(i)].second != event.at(1).toBool())
                return 1e9;
            worst = std::max(
                worst, std::abs(static_cast<double>(ours[std::size_t(i)].first) - event.at(0).toDouble()));
        }
    }
    return worst;
}

} // namespace

class SkyTest : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithAnIndependentEphemeris_data();
    void agreesWithAnIndependentEphemeris();
    void tellsTheMoonsPhase();
};

void SkyTest::agreesWithAnIndependentEphemeris_data()
{
    // Names and types must match the QFETCH calls, and the values must be written as doubles: 10
    // instead of 10.0 would be an int and be refused at run time.
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("elevation");

    QTest::newRow("Berlin, 52.5 N") << 52.52 << 13.40 << 34.0;
    QTest::newRow("Cape Town, 33.9 S") << -33.92 << 18.42 << 10.0;
    QTest::newRow("Fairbanks, 64.8 N: summers without astronomical night") << 64.84 << -147.72 << 136.0;
}

void SkyTest::agreesWithAnIndependentEphemeris()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, elevation);
    const Site site{latitude, longitude, elevation};

    QStringList arguments{QStringLiteral(NOXEL_EPHEM_REFERENCE), QString::number(latitude, 'f', 4),
                          QString::number(longitude, 'f', 4), QString::number(elevation, 'f', 1)};
    const std::vector<std::int64_t> moments = momentsOverAYear();
    for (const std::int64_t moment : moments)
        arguments << QString::number(moment);
    QProcess reference;
    reference.start(QStringLiteral(NOXEL_SYSTEM_PYTHON3), arguments);
    QVERIFY2(reference.waitForFinished(120000), "the ephemeris did not answer in two minutes");
    QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());
    // Trimming takes off the last line end, which would otherwise split into an extra empty line
    // and upset the count.
    const QList<QByteArray> lines = reference.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), kMoments);

    double worstSun = 0, worstMoon = 0, worstCrossing = 0;
    int crossingsCompared = 0;
    for (const QByteArray &line : lines) {
        const QJsonObject expected = QJsonDocument::fromJson(line).object();
        const auto utc = static_cast<std::int64_t>(expected.value(QStringLiteral("utc")).toDouble());
        worstSun = std::max(
            worstSun, std::abs(sunAltitude(site, utc) - expected.value(QStringLiteral("sun")).toDouble()));
        worstMoon = std::max(
            worstMoon, std::abs(moonAltitude(site, utc) - expected.value(QStringLiteral("moon")).toDouble()));

        const QJsonArray theirs = expected.value(QStringLiteral("crossings")).toArray();
        const std::vector<Crossing> ours = sunCrossings(site, {utc, utc + 86400}, kAstronomicalDark);
        // A failed check leaves the test at once, so the loop below cannot index past ours. Two
        // empty lists, for a day without a crossing, count as agreement.
        QVERIFY2(ours.size() == std::size_t(theirs.size()),
                 qPrintable(QStringLiteral("at %1: %2 crossings of -18, the ephemeris %3")
                                .arg(utc)
                                .arg(ours.size())
                                .arg(theirs.size())));
        for (qsizetype i = 0; i < theirs.size(); ++i) {
            const QJsonArray crossing = theirs.at(i).toArray();
            QCOMPARE(ours[std::size_t(i)].descending, crossing.at(1).toBool());
            worstCrossing = std::max(worstCrossing, std::abs(static_cast<double>(ours[std::size_t(i)].at)
                                                             - crossing.at(0).toDouble()));
            ++crossingsCompared;
        }
    }
    const double worstMoonEvent = compareMoonEvents(site, lines);
    // Printed ahead of the limit checks, so that the figures are there when one of them fails.
    qInfo("largest differences: sun %.4f deg, moon %.4f deg, -18 crossing %.0f s (%d crossings), moon's "
          "rising and setting %.0f s",
          worstSun, worstMoon, worstCrossing, crossingsCompared, worstMoonEvent);
    QVERIFY(worstMoonEvent <= 60);
    QVERIFY(worstSun < 0.1);
    QVERIFY(worstMoon < 0.1);
    QVERIFY(worstCrossing <= 60);
    // worstCrossing would also stay at 0 if no day had a crossing; this makes sure that some were
    // compared.
    QVERIFY(crossingsCompared > 0);
}

void SkyTest::tellsTheMoonsPhase()
{
    // Full moon 2026-03-03 11:38 UTC, new moon 2026-03-19 01:23 UTC.
    QVERIFY(moonIlluminatedFraction(1772537880) > 0.99);
    QVERIFY(moonIlluminatedFraction(1773883380) < 0.01);
}

QTEST_GUILESS_MAIN(SkyTest)
#include "tst_sky.moc"
