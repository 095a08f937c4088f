/*
 * Checks the arithmetic behind an axis: a round step for a span, the decimals its labels need and
 * the tick values within a range. The first two tests take their cases from tables, the last one
 * calls the functions directly. A step of 0 means that no round step exists, and the tick function
 * then spreads its values evenly, so the result of one can go straight into the other. Each call
 * allows five labels.
 */
#include "axissteps.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Values = QList<double>;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Copies the vector into the list type of the table's column, so that result and expected row
// compare by the same type.
Values ticksOf(double low, double high, double step)
{
    const std::vector<double> values = axisTickValues(low, high, step, 5);
    return Values(values.cbegin(), values.cend());
}

} // namespace

class AxisStepsTest : public QObject
{
    Q_OBJECT

private slots:
    void roundSteps_data();
    void roundSteps();
    void tickValues_data();
    void tickValues();
    void noNegativeZero();
};

void AxisStepsTest::roundSteps_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("decimals");

    // The steps are 1, 2 or 5 times a power of ten, the smallest that goes at most five times into
    // the span: 9 / 1 is 9, too many, while 9 / 2 is 4.5.
    QTest::newRow("ten samples") << 9.0 << 2.0 << 0;
    QTest::newRow("the usual scale") << 22.0 << 5.0 << 0;
    QTest::newRow("an empty chart's samples") << 2.0 << 0.5 << 1;
    QTest::newRow("zoomed far in") << 0.07 << 0.02 << 2;
    QTest::newRow("exactly five labels") << 50.0 << 10.0 << 0;
    QTest::newRow("a huge span") << 3e300 << 1e300 << 0;
    QTest::newRow("nothing to span") << 0.0 << 0.0 << 0;
    QTest::newRow("backwards") << -4.0 << 0.0 << 0;
    QTest::newRow("beyond a double") << kInfinity << 0.0 << 0;
}

void AxisStepsTest::roundSteps()
{
    QFETCH(double, span);
    QFETCH(double, step);
    QFETCH(int, decimals);

    // QCOMPARE allows doubles a small relative error, so 0.02 need not match to the last bit.
    QCOMPARE(roundAxisStep(span, 5), step);
    if (step > 0)
        QCOMPARE(decimalsForStep(step), decimals);
}

void AxisStepsTest::tickValues_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("step");
    QTest::addColumn<Values>("ticks");

    QTest::newRow("ends on multiples") << 0.0 << 20.0 << 5.0 << Values{0, 5, 10, 15, 20};
    QTest::newRow("ends between multiples") << 0.5 << 22.0 << 5.0 << Values{5, 10, 15, 20};
    QTest::newRow("sample numbers") << 2.0 << 11.0 << 2.0 << Values{2, 4, 6, 8, 10};
    // 0.1 * 3 is 0.30000000000000004, just above 0.3, yet the tick at 0.3 must not be lost.
    QTest::newRow("an end off by its last bit") << 0.1 * 3 << 0.6 << 0.1 << Values{0.3, 0.4, 0.5, 0.6};
    QTest::newRow("across zero") << -3.0 << 3.0 << 2.0 << Values{-2, 0, 2};
    QTest::newRow("no step: spread evenly") << 6.0 << 22.0 << 0.0 << Values{6, 10, 14, 18, 22};
    // 1001 multiples would fit, so five values 1000 / 4 = 250 apart take their place.
    QTest::newRow("too many multiples: spread") << 0.0 << 1000.0 << 1.0 << Values{0, 250, 500, 750, 1000};
    // Doubles near 1e20 are 16384 apart, so a step of 1e4 cannot move from one multiple to the
    // next.
    QTest::newRow("a step lost in large values: spread")
        << 1e20 << 1e20 + 4e4 << 1e4 << Values{1e20, 1e20 + 1e4, 1e20 + 2e4, 1e20 + 3e4, 1e20 + 4e4};
}

void AxisStepsTest::tickValues()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, step);
    QFETCH(Values, ticks);

    const Values values = ticksOf(low, high, step);
    QCOMPARE(values.size(), ticks.size());
    // qFuzzyCompare is relative and fails for nearly equal values around zero; adding 1 to both
    // sides lets a tick at 0 be compared.
    for (qsizetype i = 0; i < ticks.size(); ++i)
        QVERIFY2(qFuzzyCompare(values.at(i) + 1, ticks.at(i) + 1), qPrintable(QString::number(values.at(i))));
}

// A range beyond a double, or a zero among the multiples, must neither hang
// nor give the label "-0".
void AxisStepsTest::noNegativeZero()
{
    // -0.3 / 0.5 is -0.6, which rounds up to -0. Since -0 == 0 holds, only signbit can tell them
    // apart.
    const Values fromJustBelowZero = ticksOf(-0.3, 1, 0.5);
    QCOMPARE(fromJustBelowZero.size(), 3);
    QVERIFY(!std::signbit(fromJustBelowZero.at(0)));
    QCOMPARE(ticksOf(0, kInfinity, roundAxisStep(kInfinity, 5)).size(), 5);
}

QTEST_APPLESS_MAIN(AxisStepsTest)
#include "tst_axissteps.moc"
