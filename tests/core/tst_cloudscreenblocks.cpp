// The block screen's arithmetic: the scatter about a fitted line, which
// blocks it judges and how, and which block a moment lies in.

#include "cloudscreen.h"

#include <QTest>

#include <cmath>

namespace {

// Readings every 2 s for `count` readings from `from`, by a rule of the
// reading's index.
std::vector<SeriesPoint> block(std::int64_t from, int count, double (*value)(int))
{
    std::vector<SeriesPoint> readings;
    for (int i = 0; i < count; ++i)
        readings.push_back({from + 2 * i, value(i)});
    return readings;
}

} // namespace

class CloudScreenArithmeticTest : public QObject
{
    Q_OBJECT

private slots:
    void judges_data();
    void judges();
    void blocksOfTheLine();
};

void CloudScreenArithmeticTest::judges_data()
{
    QTest::addColumn<std::vector<SeriesPoint>>("readings");
    QTest::addColumn<double>("scatter");
    QTest::addColumn<int>("judgement");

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
    QTest::newRow("three readings") << block(0, 3, [](int i) { return i % 2 ? 19.0 : 21.0; }) << 0.9428
                                    << unjudged;
}

void CloudScreenArithmeticTest::judges()
{
    QFETCH(std::vector<SeriesPoint>, readings);
    QFETCH(double, scatter);
    QFETCH(int, judgement);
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
    QCOMPARE(screenBlockOf(-300), std::int64_t(-1));
    QCOMPARE(screenBlockOf(-301), std::int64_t(-2));
}

QTEST_GUILESS_MAIN(CloudScreenArithmeticTest)
#include "tst_cloudscreenblocks.moc"
