/*
 * Checks that text is read into an extended real, or refused, under given separators, and that an
 * extended real narrows to a double or reports overflow. A conversion can end in a value, in
 * nothing or in an exception, so the helpers fold these into one Outcome that a table row can hold
 * and a failed comparison can print. Each _data slot fills a table, and the slot of the same name
 * runs once per row. The last test changes the process-wide locale and puts it back before it
 * compares its two lists of outcomes.
 */
#include "decimalcommalocale.h"
#include "lenientparse.h"
#include "runerror.h"

#include <QtTest>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

// What a parse gives: a value, no number, or the overflow error.
struct Outcome
{
    enum Kind { Number, NotANumber, Overflow };
    Kind kind = NotANumber;
    ExtendedReal value = 0;

    bool operator==(const Outcome &other) const
    {
        // Floating point holds -0 equal to 0, so the sign bits are compared as well; otherwise the
        // minus zero rows would pass on a plain zero.
        return kind == other.kind && value == other.value && std::signbit(value) == std::signbit(other.value);
    }
};

Outcome number(ExtendedReal value)
{
    return {Outcome::Number, value};
}
const Outcome none{Outcome::NotANumber, 0};
const Outcome overflow{Outcome::Overflow, 0};

// QCOMPARE finds this by argument-dependent lookup and prints its text on a failure. QTest
// releases the text with delete[], which is why it is a qstrdup copy and not the local buffer or a
// literal.
char *toString(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Number: {
        char text[64];
        // Twenty-one significant digits tell neighbouring values with a 64-bit mantissa apart, so
        // 0.1L and the double 0.1 print differently. The L in the format requires ExtendedReal to
        // be long double.
        std::snprintf(text, sizeof text, "%.21Lg", outcome.value);
        return qstrdup(text);
    }
    case Outcome::NotANumber:
        return qstrdup("not a number");
    case Outcome::Overflow:
        return qstrdup("overflow");
    }
    return nullptr;
}

template <typename Convert> Outcome outcomeOf(Convert convert)
{
    try {
        return convert();
    } catch (const RunError &error) {
        // Only this message, matched to the letter, becomes an Outcome. Another RunError is thrown
        // on, so that it cannot pass for the expected overflow.
        if (std::string(error.what()) != "Floating point overflow")
            throw;
        return overflow;
    }
}

Outcome parse(const QByteArray &text, const RegionalSettings &regional)
{
    return outcomeOf([&] {
        // toStdString keeps the whole length, so a byte 0 inside the text still reaches the
        // parser.
        const std::optional<ExtendedReal> value = parseLenient(text.toStdString(), regional);
        return value ? number(*value) : none;
    });
}

RegionalSettings separators(const char *decimal, const char *thousands)
{
    return {decimal, thousands, ":"};
}

QByteArray repeated(char c, int count)
{
    return QByteArray(count, c);
}

// The place where a double rounds up to infinity: the largest double plus
// half of its last unit.
const ExtendedReal kDoubleOverflowBound =
    std::ldexp(ExtendedReal(1), 1024) - std::ldexp(ExtendedReal(1), 970);

} // namespace

// Needed for addColumn and QFETCH to carry the type. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(RegionalSettings)

class LenientParseTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<Outcome>("expected");
        const RegionalSettings point = separators(".", ",");
        const RegionalSettings comma = separators(",", ".");

        QTest::newRow("plain") << QByteArray("19.87") << point << number(19.87L);
        QTest::newRow("thousands separator") << QByteArray("2,5") << point << none;
        QTest::newRow("point last") << QByteArray("5.") << point << number(5);
        QTest::newRow("point first") << QByteArray(".5") << point << number(0.5);
        QTest::newRow("exponent") << QByteArray("1e3") << point << number(1000);
        QTest::newRow("capital exponent, signed") << QByteArray("1E-3") << point << number(0.001L);
        QTest::newRow("exponent plus") << QByteArray("1e+3") << point << number(1000);
        QTest::newRow("leading blank") << QByteArray(" 7") << point << number(7);
        QTest::newRow("leading tab and blanks") << QByteArray("\t  7") << point << number(7);
        QTest::newRow("trailing blank") << QByteArray("7 ") << point << none;
        QTest::newRow("leading newline") << QByteArray("\n7") << point << none;
        QTest::newRow("plus") << QByteArray("+7") << point << number(7);
        QTest::newRow("minus") << QByteArray("-3.5") << point << number(-3.5);
        QTest::newRow("everything") << QByteArray(" \t-012.50e+1") << point << number(-125);
        // Passes only because Outcome compares sign bits.
        QTest::newRow("minus zero keeps its sign") << QByteArray("-0") << point << number(-0.0L);
        QTest::newRow("point alone") << QByteArray(".") << point << none;
        QTest::newRow("exponent alone") << QByteArray("e5") << point << none;
        QTest::newRow("point and exponent only") << QByteArray(".e5") << point << none;
        QTest::newRow("exponent without digits") << QByteArray("1e") << point << none;
        QTest::newRow("exponent sign without digits") << QByteArray("1e+") << point << none;
        QTest::newRow("empty") << QByteArray("") << point << none;
        QTest::newRow("blanks only") << QByteArray("  ") << point << none;
        QTest::newRow("sign only") << QByteArray("-") << point << none;
        QTest::newRow("two signs") << QByteArray("+-5") << point << none;
        QTest::newRow("blank after sign") << QByteArray("- 5") << point << none;
        QTest::newRow("sign after") << QByteArray("5-") << point << none;
        QTest::newRow("two points") << QByteArray("1.2.3") << point << none;
        QTest::newRow("point in exponent") << QByteArray("1e3.5") << point << none;
        QTest::newRow("blank before exponent") << QByteArray("1 e3") << point << none;
        QTest::newRow("hexadecimal") << QByteArray("0x10") << point << none;
        QTest::newRow("infinity") << QByteArray("inf") << point << none;
        QTest::newRow("nan") << QByteArray("nan") << point << none;
        QTest::newRow("letters") << QByteArray("abc") << point << none;
        // The explicit size 2 keeps the byte 0; built from the literal alone, the array would end
        // at "7" and parse as a number.
        QTest::newRow("byte 0 after the digits") << QByteArray("7\0", 2) << point << none;
        // The literal is split because a hexadecimal escape takes in all hex digits that follow:
        // "\xa07" would be one escape, not byte 160 and a 7.
        QTest::newRow("byte 160 before") << QByteArray("\xa0"
                                                       "7")
                                         << point << none;
        // The length limit is pinned from both sides: 254 zeros and the 7 make 255 characters and
        // are read, one zero more is refused. The blanks row below shows that skipped characters
        // count too.
        QTest::newRow("255 characters") << repeated('0', 254) + "7" << point << number(7);
        QTest::newRow("256 characters") << repeated('0', 255) + "7" << point << none;
        QTest::newRow("256 characters of leading blanks") << repeated(' ', 255) + "7" << point << none;

        QTest::newRow("extended precision") << QByteArray("0.1") << point << number(0.1L);
        QTest::newRow("beyond a double, within extended") << QByteArray("1e4000") << point << number(1e4000L);
        QTest::newRow("beyond extended") << QByteArray("1e5000") << point << overflow;
        QTest::newRow("negative beyond extended") << QByteArray("-1e5000") << point << overflow;
        // The exponent alone would fit, but the 240 zeros add to it: 240 + 4700 = 4940, past the
        // largest extended value of about 1.2e4932.
        QTest::newRow("long mantissa beyond extended")
            << "1" + repeated('0', 240) + "e4700" << point << overflow;
        // This exponent does not fit a 64-bit integer either, so it must not wrap round to a small
        // one.
        QTest::newRow("huge exponent") << QByteArray("1e99999999999999999999") << point << overflow;
        // A zero mantissa wins over the exponent: the result is zero and not an overflow.
        QTest::newRow("zero with huge exponent") << QByteArray("0.000e99999999999") << point << number(0);
        QTest::newRow("smallest normal range") << QByteArray("1e-4931") << point << number(1e-4931L);
        QTest::newRow("underflow gives zero") << QByteArray("1e-9999") << point << number(0);
        QTest::newRow("negative underflow gives minus zero")
            << QByteArray("-1e-9999") << point << number(-0.0L);
        // The 1 is the 241st decimal, so the value is 1e-4941. That lies below the smallest normal
        // extended value, about 3.4e-4932, and zero is expected although a subnormal could come
        // near it.
        QTest::newRow("long fraction underflow")
            << "0." + repeated('0', 240) + "1e-4700" << point << number(0);
        // An exponent of 5000 would overflow by itself, but the 1 stands 241 places after the
        // point: 5000 - 241 = 4759, which fits. The range must be judged on the whole number.
        QTest::newRow("leading zeros shift the order")
            << "0." + repeated('0', 240) + "1e5000" << point << number(1e4759L);

        QTest::newRow("comma: point is not a number") << QByteArray("19.87") << comma << none;
        QTest::newRow("comma: decimal comma") << QByteArray("2,5") << comma << number(2.5);
        QTest::newRow("comma: thousands point") << QByteArray("1.000") << comma << none;
        QTest::newRow("comma: second comma left over") << QByteArray("2,5,3") << comma << none;
        QTest::newRow("comma: comma first") << QByteArray(",5") << comma << number(0.5);
        QTest::newRow("comma: with exponent") << QByteArray("1,5e2") << comma << number(150);
        QTest::newRow("comma: comma in exponent") << QByteArray("1e2,5") << comma << none;

        // With one text for both separators the decimal reading takes precedence; refusing the
        // thousands separator first would lose the fraction.
        QTest::newRow("same separators: point reads as decimal")
            << QByteArray("1.5") << separators(".", ".") << number(1.5);
        QTest::newRow("no thousands separator: nothing refused for it")
            << QByteArray("1.5") << separators(".", "") << number(1.5);
        QTest::newRow("multi-byte decimal") << QByteArray("2\xd9\xab"
                                                          "5")
                                            << separators("\xd9\xab", "\xd9\xac") << number(2.5);
        QTest::newRow("multi-byte decimal: point refused")
            << QByteArray("2.5") << separators("\xd9\xab", "\xd9\xac") << none;
        QTest::newRow("multi-byte thousands") << QByteArray("1\xe2\x80\xaf"
                                                            "000")
                                              << separators(",", "\xe2\x80\xaf") << none;
        // Two of the separator's three bytes are not the separator, but they are still left over
        // after the number, so the text is refused.
        QTest::newRow("part of a multi-byte thousands")
            << QByteArray("2,5\xe2\x80") << separators(",", "\xe2\x80\xaf") << none;
    }

    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(RegionalSettings, regional);
        QFETCH(Outcome, expected);
        // The leading :: reaches the helper, which the slot of the same name would otherwise hide.
        QCOMPARE(::parse(text, regional), expected);
    }

    void fallbackWhereNotANumber()
    {
        // Default settings read the point as the decimal separator, as the second check relies on.
        const RegionalSettings regional;
        QCOMPARE(parseLenientOr("abc", 0, regional), ExtendedReal(0));
        QCOMPARE(parseLenientOr("2.5", 0, regional), ExtendedReal(2.5));
    }

    void toDouble_data()
    {
        QTest::addColumn<Outcome>("extended");
        QTest::addColumn<Outcome>("expected");

        QTest::newRow("ordinary") << number(-19.5) << number(-19.5);
        // 0.1L and 0.1 differ as extended values, so this fails if the conversion hands the value
        // on without rounding.
        QTest::newRow("rounds to nearest double") << number(0.1L) << number(0.1);
        QTest::newRow("largest double") << number(DBL_MAX) << number(DBL_MAX);
        // The largest double is 2^1024 - 2^971 and the bound lies 2^970 above it. The extended
        // value just under the bound still rounds down to DBL_MAX; the bound itself is a tie that
        // rounds to even, which is infinity.
        QTest::newRow("just below the rounding bound")
            << number(std::nextafter(kDoubleOverflowBound, ExtendedReal(0))) << number(DBL_MAX);
        QTest::newRow("at the rounding bound") << number(kDoubleOverflowBound) << overflow;
        QTest::newRow("negative at the bound") << number(-kDoubleOverflowBound) << overflow;
        QTest::newRow("far beyond a double") << number(1e4000L) << overflow;
        // Too small for a double is no error: the result is zero, unlike the overflow at the other
        // end.
        QTest::newRow("below the smallest double") << number(1e-4000L) << number(0);
    }

    void toDouble()
    {
        QFETCH(Outcome, extended);
        QFETCH(Outcome, expected);
        // The double is widened again by number(), which loses nothing, so both sides compare as
        // extended values.
        QCOMPARE(outcomeOf([&] { return number(::toDouble(extended.value)); }), expected);
    }

    // Once the application has set the user's locale, strtod would read
    // "21.37" as 21 under a German one; the parse must not follow it.
    void independentOfProcessLocale()
    {
        // A reader that follows the locale would stop at the point in "21.37" and accept the comma
        // in "2,5"; the others cover a sign, the extended range, overflow and a refusal.
        const QList<QByteArray> texts{"21.37", "2,5", " -.5e-3", "1e4000", "1e5000", "7 "};
        const RegionalSettings regional;
        QList<Outcome> before;
        for (const QByteArray &text : texts)
            before.append(::parse(text, regional));

        QVERIFY2(std::setlocale(LC_ALL, kDecimalCommaLocale),
                 qPrintable(QStringLiteral("the locale %1 is not there").arg(kDecimalCommaLocale)));
        // Makes sure that the locale really has a decimal comma; with a point the comparison below
        // would prove nothing.
        QCOMPARE(std::localeconv()->decimal_point, ",");
        QList<Outcome> after;
        for (const QByteArray &text : texts)
            after.append(::parse(text, regional));
        // Restored before the comparison because a failing QCOMPARE returns at once and would
        // leave the comma locale set.
        std::setlocale(LC_ALL, "C");

        QCOMPARE(after, before);
    }
};

QTEST_APPLESS_MAIN(LenientParseTest)
#include "tst_lenientparse.moc"
