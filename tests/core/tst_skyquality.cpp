// What a night's readings say: the limiting magnitude and Bortle class a
// sky suggests, medians, the darkest five minutes, and the reduction of a
// long series to what a picture's columns show.

#include "columnreduction.h"
#include "skyquality.h"

#include <QtTest>

#include <algorithm>

class SkyQualityTest : public QObject
{
    Q_OBJECT

private slots:
    void limitingMagnitude_data();
    void limitingMagnitude();
    void medians_data();
    void medians();
    void darkestFiveMinutes();
    void reductionKeepsEveryExtreme();
    void reductionIsBounded();
};

void SkyQualityTest::limitingMagnitude_data()
{
    QTest::addColumn<double>("mpsas");
    QTest::addColumn<double>("nelm");
    QTest::addColumn<int>("bortle");

    QTest::newRow("city") << 18.0 << 3.9681 << 9;
    QTest::newRow("suburb") << 20.0 << 5.4942 << 6;
    QTest::newRow("rural edge") << 21.0 << 6.1155 << 4;
    QTest::newRow("rural") << 21.5 << 6.3845 << 4;
    QTest::newRow("dark site") << 22.0 << 6.6247 << 3;
}

void SkyQualityTest::limitingMagnitude()
{
    QFETCH(double, mpsas);
    QFETCH(double, nelm);
    QFETCH(int, bortle);
    QVERIFY(std::abs(nakedEyeLimitingMagnitude(mpsas) - nelm) < 1e-4);
    QCOMPARE(approximateBortleClass(nakedEyeLimitingMagnitude(mpsas)), bortle);
}

void SkyQualityTest::medians_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("median");

    QTest::newRow("one") << QList<double>{20.5} << 20.5;
    QTest::newRow("odd") << QList<double>{21.0, 19.0, 20.0} << 20.0;
    QTest::newRow("even") << QList<double>{21.0, 19.0, 20.0, 20.5} << 20.25;
    QTest::newRow("a meter's two decimals") << QList<double>{17.53, 17.61, 17.57, 17.57} << 17.57;
}

void SkyQualityTest::medians()
{
    QFETCH(QList<double>, values);
    QFETCH(double, median);
    HundredthsMedian counted;
    for (const double value : values)
        counted.add(value);
    QCOMPARE(*medianOf(std::vector<double>(values.begin(), values.end())), median);
    QVERIFY(std::abs(*counted.median() - median) < 1e-9);
    QVERIFY(!HundredthsMedian().median());
    QVERIFY(!medianOf({}));
}

void SkyQualityTest::darkestFiveMinutes()
{
    DarkestStretch darkest;
    // An hour every 2 s at 20.00, ten minutes of it (from 00:20) at 21.50,
    // with one bright reading that a median shrugs off; then a lone dark
    // reading with too little around it to count.
    for (std::int64_t at = 0; at < 3600; at += 2)
        darkest.add(at, at >= 1200 && at < 1800 ? (at == 1300 ? 15.0 : 21.5) : 20.0);
    darkest.add(4000, 23.0);
    darkest.finish();
    QCOMPARE(*darkest.darkest(), 21.5);
    QCOMPARE(darkest.darkestAt(), std::int64_t(1200));
    QVERIFY(!DarkestStretch().darkest());
}

void SkyQualityTest::reductionKeepsEveryExtreme()
{
    ColumnReduction reduction(100);
    for (std::int64_t at = 0; at < 500000; ++at) {
        double value = 21.0;
        if (at == 123457)
            value = 15.0; // a passing light
        if (at == 400001)
            value = 23.0; // a meter's glitch
        reduction.add(at, value);
    }
    const std::vector<SeriesPoint> points = reduction.points();
    const auto has = [&](std::int64_t at, double value) {
        return std::any_of(points.begin(), points.end(),
                           [&](const SeriesPoint &p) { return p.at == at && p.value == value; });
    };
    QVERIFY(has(0, 21.0));
    QVERIFY(has(123457, 15.0));
    QVERIFY(has(400001, 23.0));
    QVERIFY(has(499999, 21.0));
    QVERIFY(std::is_sorted(points.begin(), points.end(),
                           [](const SeriesPoint &a, const SeriesPoint &b) { return a.at < b.at; }));
    QCOMPARE(reduction.added(), std::size_t(500000));
}

void SkyQualityTest::reductionIsBounded()
{
    ColumnReduction reduction(50);
    for (std::int64_t at = 0; at < 200000; at += 3)
        reduction.add(at, static_cast<double>(at % 97));
    // At most four points for each of twice as many stretches as columns.
    QVERIFY(reduction.points().size() <= 4 * 2 * 50);
    QVERIFY(reduction.points().size() >= 50);
}

QTEST_APPLESS_MAIN(SkyQualityTest)
#include "tst_skyquality.moc"
