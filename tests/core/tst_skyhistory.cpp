/*
 * Tests ReadingHistory, which keeps the last ten readings and derives a clear sky factor from
 * them. The expected values follow one rule: add up the absolute steps between neighbouring
 * readings and divide by the number of readings, not of steps. Most tests enter their readings
 * through feed, which notes the factor and the fill count after each one.
 */
#include "skyhistory.h"

#include <QtTest>

using Readings = QList<double>;

namespace {

struct Step
{
    double csf;
    std::int32_t fillCount;
};

// Feeds readings in arrival order, as the reading cycle does.
QList<Step> feed(ReadingHistory &history, const Readings &readings)
{
    // The history belongs to the caller, so a second call carries on where the first stopped.
    QList<Step> steps;
    for (double reading : readings) {
        history.enter(reading);
        steps.append({history.clearSkyFactor(), history.fillCount()});
    }
    return steps;
}

Readings repeated(double value, int count)
{
    // Parentheses ask for count copies; braces would make a list of the two numbers.
    return Readings(count, value);
}

Readings alternating(double first, double second, int count)
{
    Readings readings;
    for (int i = 0; i < count; ++i)
        readings.append(i % 2 == 0 ? first : second);
    return readings;
}

} // namespace

class SkyHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void lastCsf_data()
    {
        QTest::addColumn<Readings>("readings");
        QTest::addColumn<double>("csf");

        QTest::newRow("single reading") << Readings{20.0} << 0.0;
        QTest::newRow("first two: half the single step, no step down to 0") << Readings{20.0, 19.5} << 0.25;
        // The steps are 0.5 and 0.3, divided by three readings. The fourth reading adds a step of
        // 0, giving 0.8 / 4 = 0.2.
        QTest::newRow("worked example, third") << Readings{20.0, 19.5, 19.8} << 0.8 / 3;
        QTest::newRow("worked example, fourth") << Readings{20.0, 19.5, 19.8, 19.8} << 0.2;
        QTest::newRow("ten equal") << repeated(19.0, 10) << 0.0;
        QTest::newRow("alternating 20/18 divides by n") << alternating(20.0, 18.0, 10) << 1.8;
        // Only the last ten of the 30 readings count: 9 steps of 2.5 divided by 10.
        QTest::newRow("alternating 20/17.5") << alternating(20.0, 17.5, 30) << 2.25;
    }

    void lastCsf()
    {
        QFETCH(Readings, readings);
        QFETCH(double, csf);
        ReadingHistory history;
        QCOMPARE(feed(history, readings).last().csf, csf);
    }

    void fillCountStopsAtTen()
    {
        ReadingHistory history;
        const QList<Step> steps = feed(history, repeated(20.0, 12));
        QList<int> fills;
        for (const Step &step : steps)
            fills.append(step.fillCount);
        // The inner parentheses keep the macro from splitting the list at its commas.
        QCOMPARE(fills, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}));
    }

    void zeroReadingPassesThroughFullHistory()
    {
        ReadingHistory history;
        feed(history, repeated(20.0, 10));
        Readings after{0.0};
        after += repeated(20.0, 10);
        QList<double> csfs;
        for (const Step &step : feed(history, after))
            csfs.append(step.csf);
        // The zero counts as a reading. At either end of the history it makes one step, 20 / 10 =
        // 2; in between it makes two, 40 / 10 = 4; after ten more readings it is gone.
        QCOMPARE(csfs, (QList<double>{2, 4, 4, 4, 4, 4, 4, 4, 4, 2, 0}));
    }

    void historyIsNewestFirstAndEntriesAboveCountStayZero()
    {
        ReadingHistory history;
        feed(history, Readings{1, 2, 3});
        QCOMPARE(history.at(1), 3.0);
        QCOMPARE(history.at(2), 2.0);
        QCOMPARE(history.at(3), 1.0);
        for (std::int32_t i = 4; i <= 10; ++i)
            QCOMPARE(history.at(i), 0.0);
        // Eleven readings in all, so the oldest, 1, has dropped out and 2 is last.
        feed(history, Readings{4, 5, 6, 7, 8, 9, 10, 11});
        QCOMPARE(history.at(1), 11.0);
        QCOMPARE(history.at(10), 2.0);
    }
};

QTEST_APPLESS_MAIN(SkyHistoryTest)
#include "tst_skyhistory.moc"
