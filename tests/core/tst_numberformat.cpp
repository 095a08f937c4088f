/*
 * Pins down the text formatFixed2 gives for a double: two decimals, no exponent, no grouping, and
 * the decimal separator of the settings handed in. The table in format_data feeds format() row by
 * row, and withDecimal turns each row's separator into the settings. The last test writes the same
 * values before and after switching the process locale, which is state shared by the whole
 * program, so the order of its steps matters.
 */
#include "decimalcommalocale.h"
#include "numberformat.h"

#include <QtTest>

#include <cfloat>
#include <clocale>
#include <limits>

namespace {

RegionalSettings withDecimal(const char *decimal)
{
    return {decimal, ",", ":"};
}

const QByteArray kDigitsOf1e300 =
    "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
    "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
    "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160";
// 309 digits; with the sign, the separator and two decimals the row that uses them expects 313
// characters, which a short fixed buffer could not hold.
const QByteArray kDigitsOfLargestDouble =
    "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586327668781"
    "7154045895351438246423432132688946418276846754670353751698604991057655128207624549009038932894407586"
    "8508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184"
    "124858368";

} // namespace

class NumberFormatTest : public QObject
{
    Q_OBJECT

private slots:
    void format_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("decimal");
        QTest::addColumn<QByteArray>("expected");
        const double infinity = std::numeric_limits<double>::infinity();

        QTest::newRow("reading") << 19.87 << QByteArray(".") << QByteArray("19.87");
        QTest::newRow("integer") << 20.0 << QByteArray(".") << QByteArray("20.00");
        QTest::newRow("zero") << 0.0 << QByteArray(".") << QByteArray("0.00");
        QTest::newRow("minus zero") << -0.0 << QByteArray(".") << QByteArray("0.00");
        // 0.125 is 1/8 and has an exact double, so this is a true tie. Rounding ties to even would
        // give 0.12 here and 0.62 for 0.625; 0.375 becomes 0.38 under both rules.
        QTest::newRow("exact half rounds away: 0.125") << 0.125 << QByteArray(".") << QByteArray("0.13");
        QTest::newRow("exact half rounds away: 0.625") << 0.625 << QByteArray(".") << QByteArray("0.63");
        QTest::newRow("exact half rounds away: 0.375") << 0.375 << QByteArray(".") << QByteArray("0.38");
        QTest::newRow("exact half, negative") << -0.125 << QByteArray(".") << QByteArray("-0.13");
        // 2^49 plus 1/8, where neighbouring doubles are 0.125 apart. Multiplying by 100 first
        // would pass 2^53 and lose the half, so the tie has to be found in the exact value.
        QTest::newRow("exact half, large")
            << 562949953421312.125 << QByteArray(".") << QByteArray("562949953421312.13");
        // No tie: the nearest double is a little less than 2.675, about 2.67499999999999982, so
        // 2.67 is right although the source shows a five.
        QTest::newRow("2.675 is below its half") << 2.675 << QByteArray(".") << QByteArray("2.67");
        QTest::newRow("1.005 is below its half") << 1.005 << QByteArray(".") << QByteArray("1.00");
        QTest::newRow("0.005 is above its half") << 0.005 << QByteArray(".") << QByteArray("0.01");
        QTest::newRow("-0.005 is beyond its half") << -0.005 << QByteArray(".") << QByteArray("-0.01");
        QTest::newRow("99.995 carries into a new digit") << 99.995 << QByteArray(".") << QByteArray("100.00");
        QTest::newRow("0.995 stays below") << 0.995 << QByteArray(".") << QByteArray("0.99");
        QTest::newRow("carry through nines") << 9.999 << QByteArray(".") << QByteArray("10.00");
        QTest::newRow("negative carry") << -9.999 << QByteArray(".") << QByteArray("-10.00");
        // The minus depends on the rounded text, not on the value: -0.004 leaves only zeros and
        // loses it, while -0.005 above gives -0.01 and keeps it.
        QTest::newRow("no minus on a zero text") << -0.004 << QByteArray(".") << QByteArray("0.00");
        QTest::newRow("negative one") << -1.0 << QByteArray(".") << QByteArray("-1.00");
        QTest::newRow("no grouping") << 1234567.891 << QByteArray(".") << QByteArray("1234567.89");
        QTest::newRow("decimal comma") << 17.53 << QByteArray(",") << QByteArray("17,53");
        // The separator may take several bytes. The literal is split after \xab because a hex
        // escape would swallow the digits 5 and 3 too.
        QTest::newRow("multi-byte decimal") << 17.53 << QByteArray("\xd9\xab")
                                            << QByteArray("17\xd9\xab"
                                                          "53");
        QTest::newRow("empty decimal takes the point") << 17.53 << QByteArray("") << QByteArray("17.53");
        QTest::newRow("no exponent: 1e300") << 1e300 << QByteArray(".") << kDigitsOf1e300 + ".00";
        QTest::newRow("largest double")
            << -DBL_MAX << QByteArray(".") << "-" + kDigitsOfLargestDouble + ".00";
        QTest::newRow("smallest subnormal")
            << std::numeric_limits<double>::denorm_min() << QByteArray(".") << QByteArray("0.00");
        QTest::newRow("negative subnormal")
            << -std::numeric_limits<double>::denorm_min() << QByteArray(".") << QByteArray("0.00");
        QTest::newRow("not a number")
            << std::numeric_limits<double>::quiet_NaN() << QByteArray(".") << QByteArray("NaN");
        QTest::newRow("infinity") << infinity << QByteArray(".") << QByteArray("Inf");
        QTest::newRow("negative infinity") << -infinity << QByteArray(".") << QByteArray("-Inf");
    }

    void format()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, decimal);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(formatFixed2(value, withDecimal(decimal.constData()))), expected);
    }

    // printf would put the German comma into the text once the application
    // has set the user's locale; the separator must come only from the
    // regional settings passed in.
    void independentOfProcessLocale()
    {
        const QList<double> values{17.53, 0.125, -2.5, 1e20};
        const RegionalSettings regional;
        QList<QByteArray> before;
        for (double value : values)
            before.append(QByteArray::fromStdString(formatFixed2(value, regional)));

        QVERIFY2(std::setlocale(LC_ALL, kDecimalCommaLocale),
                 qPrintable(QStringLiteral("the locale %1 is not there").arg(kDecimalCommaLocale)));
        // A locale that loads but writes a point would make the comparison below prove nothing.
        QCOMPARE(std::localeconv()->decimal_point, ",");
        QList<QByteArray> after;
        for (double value : values)
            after.append(QByteArray::fromStdString(formatFixed2(value, regional)));
        // Put back before the comparisons that follow, because a failing QCOMPARE returns from the
        // test at once.
        std::setlocale(LC_ALL, "C");

        QCOMPARE(after, before);
        // Equal lists could be wrong in the same way, so one text is fixed outright.
        QCOMPARE(before.first(), QByteArray("17.53"));
    }
};

// With no application object, nothing adopts the user's locale at startup, so the first list is
// written under the C locale.
QTEST_APPLESS_MAIN(NumberFormatTest)
#include "tst_numberformat.moc"
