// The block screen's arithmetic: the scatter about a fitted line, which
// blocks it judges and how, which block a moment lies in, the level rule and
// the site's clear sky learned from clear blocks.

#include "cloudscreen.h"

#include <QTest>

#include <cmath>

namespace {

// Readings every 2 s for `count` readings from `from`, by a rule of the
// reading's index.
std::vector<SeriesPoint> block(std::int64_t from, int count, double (*value)(int))
{
    // 150 readings cover seconds 0 to 298 and so stay within one 300 s block.
    std::vector<SeriesPoint> readings;
    for (int i = 0; i < count; ++i)
        readings.push_back({from + 2 * i, value(i)});
    return readings;
}

} // namespace

// The tests share no state: each row builds its own readings or medians, so a row can be run alone
// or moved. A larger magnitude means a darker sky throughout.
class CloudScreenArithmeticTest : public QObject
{
    Q_OBJECT

private slots:
    void judges_data();
    void judges();
    void blocksOfTheLine();
    void levels_data();
    void levels();
    void clearSkyOfTheSite_data();
    void clearSkyOfTheSite();
};

void CloudScreenArithmeticTest::judges_data()
{
    QTest::addColumn<std::vector<SeriesPoint>>("readings");
    QTest::addColumn<double>("scatter");
    QTest::addColumn<int>("judgement");

    // The judgement travels through the table as an int, so that a mismatch is printed as two
    // plain numbers.
    const int clear = static_cast<int>(SkyJudgement::Clear);
    const int cloudy = static_cast<int>(SkyJudgement::Cloudy);
    const int unjudged = static_cast<int>(SkyJudgement::Unjudged);
    QTest::newRow("steady") << block(0, 150, [](int) { return 21.0; }) << 0.0 << clear;
    // Dusk at 8.5 mag an hour lies on the line.
    QTest::newRow("twilight fading") << block(0, 150, [](int i) { return 12.0 + 8.5 * 2 * i / 3600.0; })
                                     << 0.0 << clear;
    // A hundredth up and down: a meter's last digit.
    QTest::newRow("the last digit") << block(0, 150, [](int i) { return 21.0 + (i % 2 ? 0.01 : -0.01); })
                                    << 0.01 << clear;
    // Half the readings half a magnitude brighter: broken cloud.
    QTest::newRow("broken cloud") << block(0, 150, [](int i) { return i % 2 ? 20.5 : 21.0; }) << 0.25
                                  << cloudy;
    // The readings 21, 19, 21 have a level line at 20.333 and deviations of 0.667, 1.333 and
    // 0.667. The squares add up to 2.667; divided by the count 3 and rooted that is 0.9428. So
    // wide a scatter would be cloud in a fuller block, but three readings are too few to judge.
    QTest::newRow("three readings") << block(0, 3, [](int i) { return i % 2 ? 19.0 : 21.0; }) << 0.9428
                                    << unjudged;
}

void CloudScreenArithmeticTest::judges()
{
    QFETCH(std::vector<SeriesPoint>, readings);
    QFETCH(double, scatter);
    QFETCH(int, judgement);
    // The tolerance is needed because an alternating series gives the fitted line a slight slope,
    // which leaves the scatter a little under the round 0.01 or 0.25 in the table.
    QVERIFY2(std::abs(scatterAboutLine(readings) - scatter) < 1e-3,
             qPrintable(QString::number(scatterAboutLine(readings))));
    QCOMPARE(static_cast<int>(judgeBlock(readings)), judgement);
}

void CloudScreenArithmeticTest::blocksOfTheLine()
{
    QCOMPARE(screenBlockOf(0), std::int64_t(0));
    QCOMPARE(screenBlockOf(299), std::int64_t(0));
    QCOMPARE(screenBlockOf(300), std::int64_t(1));
    // Before 1970 too, a second before a block is in the block before.
    QCOMPARE(screenBlockOf(-1), std::int64_t(-1));
    // The division by 300 rounds down, not toward zero: -300 / 300 is -1 and -301 gives -2.
    // Rounding toward zero would put -299 to 299 all in block 0, a block almost twice as long as
    // the others.
    QCOMPARE(screenBlockOf(-300), std::int64_t(-1));
    QCOMPARE(screenBlockOf(-301), std::int64_t(-2));
}

void CloudScreenArithmeticTest::levels_data()
{
    QTest::addColumn<double>("median");
    // This flag switches off only the comparison with the site's clear sky, since moonlight also
    // brightens the sky. A median that is too dark to be natural counts as cloud even when it is
    // false.
    QTest::addColumn<bool>("darkAndMoonless");
    QTest::addColumn<double>("clearSky"); // 0: unknown
    QTest::addColumn<bool>("cloudy");

    QTest::newRow("a dark site's clear sky") << 21.65 << true << 21.65 << false;
    QTest::newRow("darker than the natural sky, under a deck") << 22.4 << true << 21.65 << true;
    QTest::newRow("darker than the natural sky, no clear sky known") << 22.4 << false << 0.0 << true;
    // 22.08 passes and 22.4 does not, so the limit for a sky too dark to be clear lies between
    // them.
    QTest::newRow("at the natural sky, within the meter's calibration") << 22.08 << true << 0.0 << false;
    QTest::newRow("a town's overcast, 1.3 mag brighter") << 17.3 << true << 18.6 << true;
    // Only a sky brighter than the clear one counts against the block: 18.95 is 0.35 darker than
    // 18.6 and stays free of cloud.
    QTest::newRow("a town's clear sky, the lights going out") << 18.95 << true << 18.6 << false;
    QTest::newRow("the moon up: its light is no cloud") << 17.3 << false << 18.6 << false;
    QTest::newRow("no clear sky of the site known") << 17.3 << true << 0.0 << false;
}

void CloudScreenArithmeticTest::levels()
{
    QFETCH(double, median);
    QFETCH(bool, darkAndMoonless);
    QFETCH(double, clearSky);
    QFETCH(bool, cloudy);
    const std::optional<double> site = clearSky > 0 ? std::optional<double>(clearSky) : std::nullopt;
    // Only Cloudy is told apart here; a row with false accepts Clear and Unjudged alike.
    QCOMPARE(judgeBlockLevel({median, darkAndMoonless}, site) == SkyJudgement::Cloudy, cloudy);
}

void CloudScreenArithmeticTest::clearSkyOfTheSite_data()
{
    QTest::addColumn<std::vector<double>>("medians");
    QTest::addColumn<double>("clearSky"); // 0: none

    // Takes the list by value and returns it longer, so calls can be nested to join several
    // nights.
    const auto repeated = [](std::vector<double> medians, double value, int count) {
        medians.insert(medians.end(), static_cast<std::size_t>(count), value);
        return medians;
    };
    // The overcast 17.30 is the most frequent single value with 110 blocks, but the two clear
    // nights lie 0.03 apart and have 190 together. The answer must come from them.
    QTest::newRow("two clear nights and an overcast one")
        << repeated(repeated(repeated({}, 18.61, 100), 18.58, 90), 17.30, 110) << 18.61;
    // Twelve blocks of 300 s make the hour, the least that gives an answer; the next row has
    // eleven and gives none.
    QTest::newRow("one clear hour") << repeated({}, 21.2, 12) << 21.2;
    QTest::newRow("too few clear blocks") << repeated({}, 21.2, 11) << 0.0;
    QTest::newRow("none") << std::vector<double>{} << 0.0;
}

void CloudScreenArithmeticTest::clearSkyOfTheSite()
{
    QFETCH(std::vector<double>, medians);
    QFETCH(double, clearSky);
    const std::optional<double> found = clearSkyLevel(medians);
    QCOMPARE(found.has_value(), clearSky > 0);
    // The answer may lie 0.05 from the table's value, so in the first row either 18.61 or 18.58
    // would pass. The test for a value keeps the rows that expect none from reading an empty
    // optional.
    if (found)
        QVERIFY2(std::abs(*found - clearSky) < 0.051, qPrintable(QString::number(*found)));
}

QTEST_GUILESS_MAIN(CloudScreenArithmeticTest)
#include "tst_cloudscreenblocks.moc"
