// Clear and cloudy judged from the readings' shape over minutes, through the
// command (--summary=json, --export=csv), on generated nights with known
// cloud: broken cloud, a passing front, a thin overcast with the texture a
// real one has, the moon rising into a clear sky, and a clear night that
// drifts slowly darker; every night with its dusk and dawn twilight, meter
// noise and readings to the hundredth, under a decimal-comma locale. The
// judged clear share is to lie within 5 percentage points of the truth, and
// the cloudy spells where the cloud was. A thin overcast without texture is
// read as a brighter clear sky, as the manual says.

#include "readinglogformat.h"
#include "skyhistory.h"
#include "skyquality.h"
#include "wallclock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kStep = 2;
constexpr double kFirstHour = 19.0;
constexpr double kLastHour = 29.5; // 05:30 the next morning

struct Spell
{
    double fromHour;
    double toHour;
};

// Cloud cover from 0 to 1 at an hour of the night, and the clear sky then.
using Cover = std::function<double(double hour)>;
using ClearSky = std::function<double(double hour)>;

struct Night
{
    ClearSky clear;
    Cover cover;
    double brightening = 2.5; // mag that a full cover adds from the town's light
    std::vector<Spell> truth; // where the cloud is
};

// Sunset 18:15, sunrise 06:25: twilight 8.5 mag darker each hour from the sun.
double twilight(double hour)
{
    return 7.0 + 8.5 * std::min(hour - 18.25, 30.42 - hour);
}

double withTwilight(double sky, double hour)
{
    return sumOfMagnitudes(sky, twilight(hour));
}

bool inSpells(const std::vector<Spell> &spells, double hour)
{
    return std::any_of(spells.begin(), spells.end(),
                       [hour](const Spell &spell) { return hour >= spell.fromHour && hour < spell.toHour; });
}

// Cloudlets drifting over the meter, each hiding its share of what the
// others leave open.
struct Cloudlet
{
    double hour, widthHours, thickness;
};

std::vector<Cloudlet> cloudlets(unsigned seed, int count, double from, double to, double shortest,
                                double longest, double thickest)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> when(from, to);
    std::uniform_real_distribution<double> width(shortest / 3600, longest / 3600);
    std::uniform_real_distribution<double> thickness(0.2, 1.0);
    std::vector<Cloudlet> made;
    for (int i = 0; i < count; ++i)
        made.push_back({when(random), width(random), thickest * thickness(random)});
    return made;
}

double coverOf(const std::vector<Cloudlet> &clouds, double hour)
{
    double open = 1;
    for (const Cloudlet &cloud : clouds) {
        const double distance = (hour - cloud.hour) / cloud.widthHours;
        if (std::abs(distance) < 6)
            open *= 1 - cloud.thickness * std::exp(-distance * distance);
    }
    return 1 - open;
}

// A cloud layer's thickness wandering over minutes: a few slow waves.
std::function<double(double)> texture(unsigned seed, double shortestSeconds, double longestSeconds)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> period(shortestSeconds / 3600, longestSeconds / 3600);
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    std::vector<std::pair<double, double>> waves;
    for (int i = 0; i < 5; ++i)
        waves.emplace_back(period(random), phase(random));
    return [waves](double hour) {
        double sum = 0;
        for (const auto &[wave, shift] : waves)
            sum += std::sin(2 * kPi * hour / wave + shift);
        return sum / std::sqrt(2.5); // about -1 to 1
    };
}

double dark(double)
{
    return 21.2;
}

Night brokenCloud()
{
    auto banks = cloudlets(1, 14, 23.0, 25.0, 60, 300, 0.8);
    const auto tufts = cloudlets(2, 700, 23.0, 25.0, 2, 12, 1.0);
    banks.insert(banks.end(), tufts.begin(), tufts.end());
    return {dark, [banks](double hour) { return coverOf(banks, hour); }, 2.5, {{23.0, 25.0}}};
}

Night passingFront()
{
    // Broken cloud thickens over half an hour into an overcast whose
    // thickness wanders, which then breaks up and goes.
    const auto edges = cloudlets(3, 80, 25.0, 25.5, 5, 60, 0.7);
    const auto trailing = cloudlets(4, 80, 26.5, 27.0, 5, 60, 0.7);
    const auto thickness = texture(5, 90, 400);
    return {dark,
            [=](double hour) {
                if (hour >= 25.5 && hour < 26.5)
                    return 0.8 + 0.15 * thickness(hour);
                if (hour >= 25.0 && hour < 25.5)
                    return std::max(coverOf(edges, hour), 0.8 * (hour - 25.0) / 0.5);
                if (hour >= 26.5 && hour < 27.0)
                    return std::max(coverOf(trailing, hour), 0.8 * (27.0 - hour) / 0.5);
                return 0.0;
            },
            2.0,
            {{25.0, 27.0}}};
}

Night thinOverCast(bool textured)
{
    const auto thickness = texture(6, 60, 180);
    return {dark,
            [=](double hour) {
                if (hour < 22.0 || hour >= 26.0)
                    return 0.0;
                return textured ? 0.16 * (1 + 0.35 * thickness(hour)) : 0.16;
            },
            2.5,
            {{22.0, 26.0}}};
}

Night moonRising()
{
    // Up at 23:00, ten degrees higher each hour, a half moon over a sky of 21.3.
    return {[](double hour) {
                const double altitude = (hour - 23.0) * 10;
                if (altitude <= 0)
                    return 21.3;
                return sumOfMagnitudes(21.3, 19.2 - 2.5 * std::log10(std::sin(altitude * kPi / 180)));
            },
            [](double) { return 0.0; },
            2.5,
            {}};
}

Night slowDrift()
{
    // The town's lights going out one by one: half a magnitude darker over
    // the night.
    return {[](double hour) { return 20.8 + 0.5 * (hour - kFirstHour) / (kLastHour - kFirstHour); },
            [](double) { return 0.0; },
            2.5,
            {}};
}

QByteArray logOf(const Night &night, std::vector<double> &hours)
{
    std::mt19937 random(20261217);
    std::normal_distribution<double> noise(0.0, 0.015);
    const std::int64_t midnight = wallClockSeconds(LocalDateTime{2026, 1, 10, 0, 0, 0});
    ReadingHistory history;
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    for (auto second = static_cast<std::int64_t>(kFirstHour * 3600);
         second <= static_cast<std::int64_t>(kLastHour * 3600); second += kStep) {
        const double hour = static_cast<double>(second) / 3600;
        const double sky = withTwilight(night.clear(hour), hour) - night.brightening * night.cover(hour);
        const double reading = std::round((sky + noise(random)) * 100) / 100;
        history.enter(reading);
        log += QByteArray::fromStdString(composeLogLine(wallClockAt(midnight + second), reading,
                                                        history.clearSkyFactor(), RegionalSettings{}))
               + "\r\n";
        hours.push_back(hour);
    }
    return log;
}

} // namespace

class CloudScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void judgesTheSky_data();
    void judgesTheSky();

private:
    QByteArray run(const QString &log, const QStringList &options);
    QTemporaryDir folder_;
};

QByteArray CloudScreenTest::run(const QString &log, const QStringList &options)
{
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND), QStringList{log} + options);
    if (!command.waitForFinished(120000) || command.exitCode() != 0)
        return {};
    return command.readAllStandardOutput();
}

void CloudScreenTest::judgesTheSky_data()
{
    QTest::addColumn<int>("night");
    QTest::addColumn<bool>("asTheTruth");
    QTest::newRow("broken cloud") << 0 << true;
    QTest::newRow("a passing front") << 1 << true;
    QTest::newRow("thin overcast") << 2 << true;
    QTest::newRow("the moon rising into a clear sky") << 3 << true;
    QTest::newRow("a clear night with a slow drift") << 4 << true;
    QTest::newRow("a uniform thin overcast, read as a brighter clear sky") << 5 << false;
}

void CloudScreenTest::judgesTheSky()
{
    QFETCH(int, night);
    QFETCH(bool, asTheTruth);
    const Night nights[] = {brokenCloud(), passingFront(), thinOverCast(true),
                            moonRising(),  slowDrift(),    thinOverCast(false)};
    const Night &sky = nights[night];
    std::vector<double> hours;
    const QByteArray log = logOf(sky, hours);
    const QString path = folder_.filePath(QStringLiteral("night%1.csv").arg(night));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();

    std::size_t clearTruth = 0;
    for (const double hour : hours)
        clearTruth += inSpells(sky.truth, hour) ? 0U : 1U;
    const double truth = static_cast<double>(clearTruth) / static_cast<double>(hours.size());

    const QJsonObject summary =
        QJsonDocument::fromJson(run(path, {QStringLiteral("--summary=json")})).object();
    QCOMPARE(summary.value(QStringLiteral("clear_method")).toString(), QStringLiteral("variability"));
    const double judged = summary.value(QStringLiteral("clear_fraction")).toDouble(-1);

    // Where the readings judged cloudy lie: in the cloud, or within a block
    // of its edges.
    const QList<QByteArray> rows = run(path, {QStringLiteral("--export=csv")}).split('\n');
    QCOMPARE(rows.size(), static_cast<qsizetype>(hours.size()) + 2);
    std::size_t cloudyOutside = 0;
    std::size_t cloudyInside = 0;
    std::size_t inside = 0;
    const std::vector<Spell> nearTheCloud = [&] {
        std::vector<Spell> widened;
        for (const Spell &spell : sky.truth)
            widened.push_back({spell.fromHour - 5.0 / 60, spell.toHour + 5.0 / 60});
        return widened;
    }();
    for (std::size_t i = 0; i < hours.size(); ++i) {
        const bool cloudy = rows[static_cast<qsizetype>(i) + 1].trimmed().endsWith(",cloudy");
        if (inSpells(sky.truth, hours[i])) {
            ++inside;
            cloudyInside += cloudy ? 1U : 0U;
        } else if (cloudy && !inSpells(nearTheCloud, hours[i])) {
            ++cloudyOutside;
        }
    }
    qInfo("truth %.1f %% clear, judged %.1f %%; cloudy readings found %zu of %zu in the cloud, %zu away from "
          "it",
          truth * 100, judged * 100, cloudyInside, inside, cloudyOutside);
    if (asTheTruth) {
        QVERIFY2(std::abs(judged - truth) <= 0.05, qPrintable(QString::number(judged)));
        QCOMPARE(cloudyOutside, std::size_t(0));
        if (inside > 0)
            QVERIFY(static_cast<double>(cloudyInside) >= 0.9 * static_cast<double>(inside));
    } else {
        // What the readings cannot show: judged clear, as a brighter sky.
        QVERIFY2(judged > truth + 0.2, qPrintable(QString::number(judged)));
    }
}

QTEST_GUILESS_MAIN(CloudScreenTest)
#include "tst_cloudscreen.moc"
