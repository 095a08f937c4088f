/*
 * Checks how the chart chooses its vertical range, which value it draws for a reading and how it
 * writes the labels of the scale. The label tests follow the path of a label: a step gives a
 * printf format, and the format with a value gives the text. That text is held against snprintf in
 * the C locale and then printed again under a German one, which must change nothing.
 */
#include "chartscale.h"

#include <QtTest>

#include <clocale>
#include <cstdio>

class ChartScaleTest : public QObject
{
    Q_OBJECT

private slots:
    void scaleEnds_data();
    void scaleEnds();
    void chartedReadings_data();
    void chartedReadings();
    void labelFormats_data();
    void labelFormats();
    void labelsPrintAsPrintfDoes();
    void labelsIgnoreTheLocale();
};

void ChartScaleTest::scaleEnds_data()
{
    QTest::addColumn<double>("dataLow");
    QTest::addColumn<double>("dataHigh");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");

    // The scale spans at least 6 to 22 and only widens: a low of 12 still gives a bottom of 6, a
    // high of 23.4 raises the top to 23.4. Each end is found by itself.
    QTest::newRow("inside the floor") << 12.0 << 21.5 << 6.0 << 22.0;
    QTest::newRow("on its ends") << 6.0 << 22.0 << 6.0 << 22.0;
    QTest::newRow("below and above") << 0.0 << 23.4 << 0.0 << 23.4;
    QTest::newRow("a large CSF") << 15.0 << 812.5 << 6.0 << 812.5;
}

void ChartScaleTest::scaleEnds()
{
    QFETCH(double, dataLow);
    QFETCH(double, dataHigh);
    QFETCH(double, bottom);
    QFETCH(double, top);
    QCOMPARE(scaleBottomFor(dataLow), bottom);
    QCOMPARE(scaleTopFor(dataHigh), top);
}

void ChartScaleTest::chartedReadings_data()
{
    QTest::addColumn<double>("mpsas");
    QTest::addColumn<double>("charted");

    QTest::newRow("a sky") << 21.37 << 21.37;
    QTest::newRow("zero") << 0.0 << 0.0;
    // Negative readings are drawn at 0, however far below they lie; others pass unchanged.
    QTest::newRow("a meter fault") << -0.5 << 0.0;
    QTest::newRow("far below") << -1e300 << 0.0;
}

void ChartScaleTest::chartedReadings()
{
    QFETCH(double, mpsas);
    QFETCH(double, charted);
    QCOMPARE(chartedReading(mpsas), charted);
}

void ChartScaleTest::labelFormats_data()
{
    QTest::addColumn<double>("step");
    QTest::addColumn<QByteArray>("format");

    QTest::newRow("whole") << 2.0 << QByteArray("%.0f");
    QTest::newRow("tenths") << 0.5 << QByteArray("%.1f");
    QTest::newRow("hundredths") << 0.02 << QByteArray("%.2f");
    // The change to %g comes above 500000 and no later than 1e6, which %g writes as 1e+06.
    QTest::newRow("large, still plain") << 500000.0 << QByteArray("%.0f");
    QTest::newRow("too long to write out") << 1e6 << QByteArray("%g");
}

void ChartScaleTest::labelFormats()
{
    QFETCH(double, step);
    QFETCH(QByteArray, format);
    QCOMPARE(QByteArray::fromStdString(scaleLabelFormat(step)), format);
}

// The labels' own printing against the C library's printf, in the C locale,
// for every format the scale gives and values where rounding is delicate.
void ChartScaleTest::labelsPrintAsPrintfDoes()
{
    const char *formats[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.7f", "%g"};
    // 2.5 and 19.125 are exact ties in binary, which printf rounds to the even digit (2 and
    // 19.12), while 0.15 is stored slightly low and gives 0.1. The -0.0 checks that the sign is
    // kept as printf keeps it.
    const double values[] = {0.0,  -0.0,      0.05, 0.15,  0.25, 2.5,  -2.5,     1e-7,     19.125, 20.005,
                             22.0, 123456.75, 1e6,  2.5e6, -3e7, 1e21, 1.25e-12, 99999.95, 1e300,  -1e-300};
    for (const char *format : formats) {
        for (const double value : values) {
            // The longest text is 1e300 in %.7f: 301 digits, a point and 7 decimals, 309
            // characters in all.
            char expected[512];
            std::snprintf(expected, sizeof expected, format, value);
            const std::optional<std::string> printed = printScaleLabel(format, value);
            QVERIFY2(printed, format);
            QCOMPARE(QByteArray::fromStdString(*printed), QByteArray(expected));
        }
    }
    // Formats outside the supported set give no text. C itself would take "%.f" as no decimals, so
    // this is narrower than printf on purpose of the test, not a copy of its grammar.
    QVERIFY(!printScaleLabel("%.2e", 1.0));
    QVERIFY(!printScaleLabel("%.f", 1.0));
    QVERIFY(!printScaleLabel("%.99f", 1.0));
}

void ChartScaleTest::labelsIgnoreTheLocale()
{
    // The locale belongs to the whole process, and setlocale returns null when the system lacks
    // this one. German numbers have a decimal comma, so printing that obeyed it would give "2,5".
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        QSKIP("de_DE.UTF-8 is not installed here");
    const std::optional<std::string> printed = printScaleLabel("%.1f", 2.5);
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the German locale to whatever runs next.
    std::setlocale(LC_NUMERIC, "C");
    QCOMPARE(QByteArray::fromStdString(printed.value_or("")), QByteArray("2.5"));
}

QTEST_APPLESS_MAIN(ChartScaleTest)
#include "tst_chartscale.moc"
