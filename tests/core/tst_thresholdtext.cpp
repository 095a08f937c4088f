/*
 * Checks how a threshold typed as text becomes a number under a region's decimal mark, and what
 * the user is told when it does not. readThreshold() gives a reading that the other calls build
 * on: thresholdNotice() words one reading, thresholdNotices() joins those of a pair, and
 * forCheck() hands out the value or throws. Text that is no number counts as 0 and brings a
 * notice; a number too large brings none and throws only in forCheck().
 */
#include "runerror.h"
#include "thresholdtext.h"

#include <QtTest>

Q_DECLARE_METATYPE(RegionalSettings)

namespace {

// The first member is the decimal mark: 2.0 is written "2.0" with kPoint and "2,0" with kComma.
const RegionalSettings kPoint{".", ",", ":"};
const RegionalSettings kComma{",", ".", ":"};

} // namespace

class ThresholdTextTest : public QObject
{
    Q_OBJECT

private slots:
    // The built-in texts mean the same number in every region.
    void defaultsAreNumbersInEveryRegion_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QByteArray>("cloud");
        QTest::newRow("decimal point") << kPoint << QByteArray("2.0");
        QTest::newRow("decimal comma") << kComma << QByteArray("2,0");
        // With no decimal mark given, the point stands in, both in writing and in reading back.
        QTest::newRow("no separator given") << RegionalSettings{"", "", ":"} << QByteArray("2.0");
    }

    void defaultsAreNumbersInEveryRegion()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(QByteArray, cloud);
        const std::string text = regionalNumberText("2.0", regional);
        QCOMPARE(QByteArray::fromStdString(text), cloud);
        const ThresholdReading reading = readThreshold(text, regional);
        // QVERIFY leaves the function on failure, so a missing value is not dereferenced below.
        QVERIFY(reading.value);
        QCOMPARE(static_cast<double>(*reading.value), 2.0);
        QCOMPARE(regionalNumberText("19", regional), std::string("19"));
    }

    void notice_data()
    {
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("notice"); // empty: none

        QTest::newRow("a number") << kComma << QByteArray("2,5") << QByteArray();
        QTest::newRow("a point where the comma is meant")
            << kComma << QByteArray("2.5")
            << QByteArray("Cloud threshold \"2.5\" counts as 0 here: write 2,5");
        QTest::newRow("a comma where the point is meant")
            << kPoint << QByteArray("2,5")
            << QByteArray("Cloud threshold \"2,5\" counts as 0 here: write 2.5");
        QTest::newRow("a trailing blank")
            << kPoint << QByteArray("2.5 ")
            << QByteArray("Cloud threshold \"2.5 \" counts as 0 here: write 2.5");
        QTest::newRow("no number at all")
            << kComma << QByteArray("abc")
            << QByteArray("Cloud threshold \"abc\" counts as 0 here: write a number such as 2,5");
        // Changing the marks would give 1,2,3, still no number, so the notice offers a general
        // example in the region's own mark.
        QTest::newRow("two marks")
            << kComma << QByteArray("1.2.3")
            << QByteArray("Cloud threshold \"1.2.3\" counts as 0 here: write a number such as 2,5");
        QTest::newRow("emptied") << kPoint << QByteArray("")
                                 << QByteArray("Cloud threshold is empty and counts as 0");
        // 1e5000 exceeds even an 80-bit long double, whose largest value is about 1.2e4932. It
        // does not count as 0, so no notice is due.
        QTest::newRow("beyond range has its error box") << kPoint << QByteArray("1e5000") << QByteArray();
    }

    void notice()
    {
        QFETCH(RegionalSettings, regional);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, notice);
        const ThresholdReading reading = readThreshold(text.toStdString(), regional);
        const std::optional<std::string> sign = thresholdNotice("Cloud threshold", reading, regional);
        // A missing notice becomes an empty string, to match the rows whose notice column is
        // empty.
        QCOMPARE(QByteArray::fromStdString(sign.value_or(std::string())), notice);
        QCOMPARE(reading.countsAsZero(), !notice.isEmpty());
    }

    void bothSignsTogether()
    {
        // The cloud reading goes first, and the joined text keeps that order.
        const CycleThresholds both{readThreshold("2.0", kComma), readThreshold("19.5", kComma)};
        QCOMPARE(thresholdNotices(both, kComma),
                 std::string("Cloud threshold \"2.0\" counts as 0 here: write 2,0; "
                             "Clear threshold \"19.5\" counts as 0 here: write 19,5"));
        const CycleThresholds numbers{readThreshold("2,0", kComma), readThreshold("19", kComma)};
        QCOMPARE(thresholdNotices(numbers, kComma), std::string());
    }

    // The overflow is raised where a check needs the value, not at the read.
    void overflowWaitsForTheCheck()
    {
        const ThresholdReading huge = readThreshold("1e5000", kPoint);
        QVERIFY(huge.overflows);
        QVERIFY(!huge.countsAsZero());
        QVERIFY_THROWS_EXCEPTION(RunError, huge.forCheck());
        // Text that is no number does not throw: the check gets the 0 that the notice speaks of.
        QCOMPARE(readThreshold("abc", kPoint).forCheck(), 0.0L);
    }
};

QTEST_APPLESS_MAIN(ThresholdTextTest)
#include "tst_thresholdtext.moc"
