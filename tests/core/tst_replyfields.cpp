/*
 * Checks the way from the meter's raw reply to numbers. splitReply cuts the text into fields, and
 * the decoders then take that list together with the regional settings, which say how a decimal
 * may be written. A reply is decoded only when it has six fields; a seventh that holds a serial
 * number is dropped by readingFields, if allowed, before decoding. The helpers at the top turn
 * results and the overflow error into plain values, so that a table row can name the outcome it
 * expects.
 */
#include "replyfields.h"
#include "runerror.h"

#include <QtTest>

#include <cmath>

using Fields = QList<QByteArray>;

namespace {

// What a decode gives: a reading, no reading, or the overflow error.
struct Decoded
{
    enum Kind { Reading, NoReading, Overflow };
    Kind kind = NoReading;
    double value = 0;

    // The doubles are compared exactly, so the decoder must give the very double the literal does.
    // For the two outcomes without a reading the value stays 0 and the kind decides.
    bool operator==(const Decoded &other) const { return kind == other.kind && value == other.value; }
};

Decoded reading(double value)
{
    return {Decoded::Reading, value};
}
const Decoded noReading{Decoded::NoReading, 0};
const Decoded overflow{Decoded::Overflow, 0};

// QCOMPARE finds this by argument-dependent lookup and prints the result when a row fails. It
// frees the text with delete[], so each branch returns a copy made by qstrdup.
char *toString(const Decoded &decoded)
{
    switch (decoded.kind) {
    case Decoded::Reading:
        // 17 significant digits tell any two doubles apart, so a miss in the last bit shows.
        return qstrdup(QByteArray::number(decoded.value, 'g', 17).constData());
    case Decoded::NoReading:
        return qstrdup("no reading");
    case Decoded::Overflow:
        return qstrdup("overflow");
    }
    return nullptr;
}

Fields split(const QByteArray &reply)
{
    Fields fields;
    for (const std::string &field : splitReply(reply.toStdString()))
        fields.append(QByteArray::fromStdString(field));
    return fields;
}

Decoded decode(const QByteArray &reply, const RegionalSettings &regional)
{
    try {
        const std::optional<double> value = decodeReading(splitReply(reply.toStdString()), regional);
        return value ? reading(*value) : noReading;
    } catch (const RunError &error) {
        // Only this message counts as overflow. Another RunError goes on to Qt Test and fails the
        // row, and so would the overflow rows if the wording changed.
        if (std::string(error.what()) != "Floating point overflow")
            throw;
        return overflow;
    }
}

RegionalSettings withDecimal(const char *decimal, const char *thousands)
{
    return {decimal, thousands, ":"};
}

// The measurements as text, "-" for an absent one, so a failing row shows
// which field went wrong.
QByteArray measured(const QByteArray &reply, const RegionalSettings &regional)
{
    const MeterMeasurements m = decodeMeasurements(splitReply(reply.toStdString()), regional);
    const auto text = [](const auto &value) {
        return value ? QByteArray::number(static_cast<double>(*value), 'g', 17) : QByteArray("-");
    };
    return text(m.frequencyHz) + " " + text(m.counts) + " " + text(m.periodSeconds) + " "
           + text(m.temperatureCelsius);
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Decoded)
Q_DECLARE_METATYPE(RegionalSettings)

class ReplyFieldsTest : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Fields>("fields");

        QTest::newRow("six fields") << QByteArray("a,21.37,b,c,d,e")
                                    << Fields{"a", "21.37", "b", "c", "d", "e"};
        QTest::newRow("blank after a comma")
            << QByteArray("a, 19.8765,1,2,3,4") << Fields{"a", "19.8765", "1", "2", "3", "4"};
        QTest::newRow("quoted field") << QByteArray("a,\"21.37\",b") << Fields{"a", "21.37", "b"};
        // A comma promises a field after it, even an empty one. Blanks that follow add none.
        QTest::newRow("trailing comma") << QByteArray("a,b,") << Fields{"a", "b", ""};
        QTest::newRow("trailing comma, blanks after") << QByteArray("a,b,  \t") << Fields{"a", "b", ""};
        QTest::newRow("blank inside splits") << QByteArray("a,21.37 m,b") << Fields{"a", "21.37", "m", "b"};
        // No text means no fields at all, whereas the lone comma below has an empty field on each
        // side.
        QTest::newRow("empty reply") << QByteArray("") << Fields{};
        QTest::newRow("blanks only") << QByteArray(" \t\r ") << Fields{};
        QTest::newRow("leading comma") << QByteArray(",a") << Fields{"", "a"};
        QTest::newRow("comma alone") << QByteArray(",") << Fields{"", ""};
        QTest::newRow("double comma") << QByteArray("a,,b") << Fields{"a", "", "b"};
        QTest::newRow("blanks around fields dropped") << QByteArray("  a  ,  b  ") << Fields{"a", "b"};
        // Blanks next to a comma belong to it. In the next row the first comma ends a, and the
        // second closes a field with nothing in it.
        QTest::newRow("blank then comma: one separator") << QByteArray("a ,b") << Fields{"a", "b"};
        QTest::newRow("blank-separated empty field") << QByteArray("a , ,b") << Fields{"a", "", "b"};
        QTest::newRow("single field") << QByteArray("abc") << Fields{"abc"};
        // Bytes 1 and 31 part fields like a blank, 127 does not. The literals are split because b,
        // c and d are hex digits and would join the escape before them.
        QTest::newRow("control characters are blanks") << QByteArray("a\x01"
                                                                     "b\x1f"
                                                                     "c\x7f"
                                                                     "d")
                                                       << Fields{"a", "b",
                                                                 "c\x7f"
                                                                 "d"};
        QTest::newRow("byte 0 is a blank") << QByteArray("a\0b,c", 5) << Fields{"a", "b", "c"};
        // With a signed char these bytes are negative, so a plain test for values up to the blank
        // would drop them as blanks.
        QTest::newRow("bytes above 127 are ordinary") << QByteArray("\xb0"
                                                                    "C,\xff\xa0")
                                                      << Fields{"\xb0"
                                                                "C",
                                                                "\xff\xa0"};
        QTest::newRow("quotes keep commas and blanks") << QByteArray("\" a, b \",c") << Fields{" a, b ", "c"};
        QTest::newRow("doubled quote inside")
            << QByteArray("\"say \"\"hi\"\"\",x") << Fields{"say \"hi\"", "x"};
        QTest::newRow("empty quoted field") << QByteArray("\"\",x") << Fields{"", "x"};
        QTest::newRow("unterminated quote takes the rest") << QByteArray("a,\"b, c") << Fields{"a", "b, c"};
        // The two quotes at the end are one doubled quote, so the field is b" and stays open until
        // the text ends.
        QTest::newRow("unterminated quote, doubled inside") << QByteArray("\"b\"\"") << Fields{"b\""};
        QTest::newRow("quote alone") << QByteArray("\"") << Fields{""};
        // The closing quote ends the field by itself; cd needs no comma to start the next.
        QTest::newRow("text after the closing quote is the next field")
            << QByteArray("\"ab\"cd,e") << Fields{"ab", "cd", "e"};
        // A quote has its meaning only at the start of a field.
        QTest::newRow("quote inside an unquoted field is ordinary")
            << QByteArray("a\"b\",c") << Fields{"a\"b\"", "c"};
        QTest::newRow("blank before a quote") << QByteArray("a,  \"x y\"  ,b") << Fields{"a", "x y", "b"};
    }

    void split()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Fields, fields);
        // The :: is needed because the test slot of the same name hides the helper.
        QCOMPARE(::split(reply), fields);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<Decoded>("expected");
        const RegionalSettings point = withDecimal(".", ",");
        const RegionalSettings comma = withDecimal(",", ".");

        QTest::newRow("reading") << QByteArray("a,21.37,b,c,d,e") << point << reading(21.37);
        // Only the first five characters count: 19.8765 is cut to 19.87, where rounding would give
        // 19.88.
        QTest::newRow("first five characters, not rounded")
            << QByteArray("a, 19.8765,1,2,3,4") << point << reading(19.87);
        QTest::newRow("quoted reading") << QByteArray("a,\"21.37\",b,c,d,e") << point << reading(21.37);
        QTest::newRow("negative") << QByteArray("a,-3.5,b,c,d,e") << point << reading(-3.5);
        // Text that is no number still gives a reading of 0; only a wrong number of fields gives
        // none.
        QTest::newRow("not a number reads 0") << QByteArray("a,abc,b,c,d,e") << point << reading(0);
        QTest::newRow("empty second field reads 0") << QByteArray("a,,b,c,d,e") << point << reading(0);
        QTest::newRow("five fields") << QByteArray("a,21.37,b,c,d") << point << noReading;
        QTest::newRow("seven by trailing comma") << QByteArray("a,21.37,b,c,d,e,") << point << noReading;
        QTest::newRow("seven by a blank") << QByteArray("a,21.37 m,b,c,d,e") << point << noReading;
        QTest::newRow("empty reply") << QByteArray("") << point << noReading;
        // The quoted blank uses up one of the five characters, and 21.3 fills the other four.
        QTest::newRow("quoted blank kept within five")
            << QByteArray("a,\" 21.3\",b,c,d,e") << point << reading(21.3);
        QTest::newRow("blank inside a quoted reading")
            << QByteArray("a,\"21 .3\",b,c,d,e") << point << reading(0);
        // The cut leaves 1.5e+, which is no number; it becomes 0, neither 1.5 nor 1500.
        QTest::newRow("cut before the exponent digits")
            << QByteArray("a,1.5e+3,b,c,d,e") << point << reading(0);
        QTest::newRow("beyond a double") << QByteArray("a,9e999,b,c,d,e") << point << overflow;
        // The largest double is about 1.798e308, so 1e308 fits and 2e308 below does not.
        QTest::newRow("just within a double") << QByteArray("a,1e308,b,c,d,e") << point << reading(1e308);
        QTest::newRow("just beyond a double") << QByteArray("a,2e308,b,c,d,e") << point << overflow;
        QTest::newRow("small value") << QByteArray("a,1e-99,b,c,d,e") << point << reading(1e-99);
        // Where the region writes a decimal comma, the meter's own point is
        // read as a point once the regional reading gives no number.
        QTest::newRow("comma region: the meter's point")
            << QByteArray("a,21.37,b,c,d,e") << comma << reading(21.37);
        QTest::newRow("comma region: quoted decimal comma")
            << QByteArray("a,\"21,37\",b,c,d,e") << comma << reading(21.37);
        // The point is this region's thousands separator, yet 19.87 must not turn into 1987.
        QTest::newRow("comma region: cut to five characters")
            << QByteArray("a, 19.8765,1,2,3,4") << comma << reading(19.87);
        QTest::newRow("comma region: not a number reads 0")
            << QByteArray("a,abc,b,c,d,e") << comma << reading(0);
        QTest::newRow("comma region: beyond a double") << QByteArray("a,9e999,b,c,d,e") << comma << overflow;
        QTest::newRow("comma region: negative") << QByteArray("a,-3.5,b,c,d,e") << comma << reading(-3.5);
        // The second attempt, with the meter's point, takes no grouping, so two points make no
        // number.
        QTest::newRow("comma region: no thousands separator the meter's way")
            << QByteArray("a,1.2.3,b,c,d,e") << comma << reading(0);
        QTest::newRow("comma region: point and comma together")
            << QByteArray("a,\"1.2,3\",b,c,d,e") << comma << reading(0);
        QTest::newRow("comma region: bare decimal comma splits")
            << QByteArray("a,21,37,b,c,d,e") << comma << noReading;
        // The thousands separator here is U+202F, the narrow no-break space, so the point has no
        // role in the region's own style.
        QTest::newRow("comma and blank region: the meter's point")
            << QByteArray("a,21.37,b,c,d,e") << withDecimal(",", "\xe2\x80\xaf") << reading(21.37);
        // Under a decimal point the quoted comma gives neither 21.37 nor 2137, but 0.
        QTest::newRow("point region: a comma is no decimal separator")
            << QByteArray("a,\"21,37\",b,c,d,e") << point << reading(0);
        QTest::newRow("point region without thousands: a comma is no decimal separator")
            << QByteArray("a,\"21,37\",b,c,d,e") << withDecimal(".", "") << reading(0);
    }

    void decode()
    {
        QFETCH(QByteArray, reply);
        QFETCH(RegionalSettings, regional);
        QFETCH(Decoded, expected);
        QCOMPARE(::decode(reply, regional), expected);
    }

    // decodeReading gives 0 both for garbled text and for true daylight at 0.00; kindOfReading
    // keeps the two apart, and also sets aside numbers outside the meter's range. By the rows,
    // -9.99 and 99.99 still count as sky, while -99 and 99999 are beyond.
    void kind_data()
    {
        QTest::addColumn<QByteArray>("reading");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<int>("kind");
        const RegionalSettings point = withDecimal(".", ",");
        const RegionalSettings comma = withDecimal(",", ".");
        const int sky = int(ReadingKind::Sky);
        const int notANumber = int(ReadingKind::NotANumber);
        const int beyond = int(ReadingKind::BeyondTheMeter);
        QTest::newRow("a dark sky") << QByteArray("21.37") << point << sky;
        QTest::newRow("the comma region, the meter's point") << QByteArray("21.37") << comma << sky;
        QTest::newRow("daylight") << QByteArray("0.00") << point << sky;
        QTest::newRow("the lowest the meter writes") << QByteArray("-9.99") << point << sky;
        QTest::newRow("a bright sky, as the meter writes it") << QByteArray("-09.42") << point << sky;
        QTest::newRow("the highest") << QByteArray("99.99") << point << sky;
        QTest::newRow("a garbled digit") << QByteArray("2?.53") << point << notANumber;
        QTest::newRow("nothing") << QByteArray("") << point << notANumber;
        QTest::newRow("the comma region, garbled") << QByteArray("abc") << comma << notANumber;
        QTest::newRow("an exponent beyond") << QByteArray("9e99") << point << beyond;
        QTest::newRow("more digits than two") << QByteArray("99999") << point << beyond;
        QTest::newRow("below the lowest") << QByteArray("-99") << point << beyond;
    }

    // What the remote outputs may take for the sky.
    void kind()
    {
        QFETCH(QByteArray, reading);
        QFETCH(RegionalSettings, regional);
        QFETCH(int, kind);
        // The reading is put in bare as the second of six fields, so a row's text may hold no
        // comma or blank.
        const ReplyFields fields = splitReply(("r," + reading + ",a,b,c,d").toStdString());
        QCOMPARE(int(kindOfReading(fields, regional)), kind);
    }

    // The expected text lists frequency, counts, period and temperature in that order, with 17
    // digits; 39.4 therefore appears as 39.399999999999999.
    void measurements_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QByteArray>("expected");
        const RegionalSettings point = withDecimal(".", ",");
        const RegionalSettings comma = withDecimal(",", ".");
        const QByteArray reply = "r, 06.70m,0000022921Hz,0000000020c,0000000.000s, 039.4C";

        QTest::newRow("the meter's reply") << reply << point << QByteArray("22921 20 0 39.399999999999999");
        QTest::newRow("comma region") << reply << comma << QByteArray("22921 20 0 39.399999999999999");
        QTest::newRow("bright sky: a period and a fraction of a hertz")
            << QByteArray("r,-09.42m,0000000000.71Hz,0000000145c,0000001.408s,-003.5C") << point
            << QByteArray("0.70999999999999996 145 1.4079999999999999 -3.5");
        QTest::newRow("without units") << QByteArray("r,06.70,22921,20,0.5,39.4") << point
                                       << QByteArray("22921 20 0.5 39.399999999999999");
        // Unlike the reading, a measurement that is no number stays absent, so it cannot pass for
        // a measured 0.
        QTest::newRow("not numbers are absent, not 0")
            << QByteArray("r,06.70m,xHz,c,?s,--C") << point << QByteArray("- - - -");
        QTest::newRow("empty fields are absent")
            << QByteArray("r,06.70m,,,,") << point << QByteArray("- - - -");
        // Each field is judged alone: 2.5 is no count, but the other three are still read.
        QTest::newRow("a count that is no whole number")
            << QByteArray("r,06.70m,1Hz,2.5c,0s,1C") << point << QByteArray("1 - 0 1");
        QTest::newRow("a negative count")
            << QByteArray("r,06.70m,1Hz,-2c,0s,1C") << point << QByteArray("1 - 0 1");
        // decodeReading throws for 9e999; here the value is just left out and nothing is thrown.
        QTest::newRow("beyond a double is absent, the cycle goes on")
            << QByteArray("r,06.70m,9e999Hz,9e999c,0s,1C") << point << QByteArray("- - 0 1");
        QTest::newRow("units before the digits are no number")
            << QByteArray("r,06.70m,Hz5,c5,s5,C5") << point << QByteArray("- - - -");
        QTest::newRow("five fields: nothing")
            << QByteArray("r,06.70m,1Hz,2c,0s") << point << QByteArray("- - - -");
        // Six fields are required here too. A serial number at the end has to be removed by
        // readingFields before this call gives values.
        QTest::newRow("seven fields: nothing")
            << QByteArray("r,06.70m,1Hz,2c,0s,1C,00000413") << point << QByteArray("- - - -");
    }

    void measurements()
    {
        QFETCH(QByteArray, reply);
        QFETCH(RegionalSettings, regional);
        QFETCH(QByteArray, expected);
        QCOMPARE(measured(reply, regional), expected);
    }

    // A seventh field counts as a serial number when it is eight to ten digits long, whatever its
    // value, or when it equals the known serial: with 413 known, 413 passes and 414 does not, but
    // 00000414 does.
    void serialField_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("knownSerial"); // -1: no identity known
        QTest::addColumn<bool>("endsInSerial");

        const QByteArray six = "r, 06.70m,0000022921Hz,0000000020c,0000000.000s, 039.4C";
        QTest::newRow("eight digits") << six + ",00000413" << -1 << true;
        QTest::newRow("ten digits") << six + ",0000000413" << -1 << true;
        QTest::newRow("seven digits") << six + ",0000413" << -1 << false;
        QTest::newRow("eleven digits") << six + ",00000000413" << -1 << false;
        QTest::newRow("the serial from the identity") << six + ",413" << 413 << true;
        QTest::newRow("another serial, short") << six + ",414" << 413 << false;
        QTest::newRow("another serial, eight digits") << six + ",00000414" << 413 << true;
        QTest::newRow("not digits") << six + ",0000041x" << -1 << false;
        QTest::newRow("empty seventh field") << six + "," << -1 << false;
        QTest::newRow("six fields") << six << -1 << false;
        QTest::newRow("eight fields") << six + ",00000413,00000413" << -1 << false;
    }

    void serialField()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, knownSerial);
        QFETCH(bool, endsInSerial);
        const std::optional<std::uint64_t> serial =
            knownSerial < 0 ? std::nullopt : std::optional<std::uint64_t>(knownSerial);
        const ReplyFields fields = splitReply(reply.toStdString());
        QCOMPARE(endsInSerialNumber(fields, serial), endsInSerial);

        // Only the observer's consent turns such a reply into a reading.
        const RegionalSettings point = withDecimal(".", ",");
        // Without consent the list comes back unchanged, even when the seventh field is a serial
        // number.
        QCOMPARE(readingFields(fields, false, serial), fields);
        const ReplyFields accepted = readingFields(fields, true, serial);
        QCOMPARE(accepted.size(), endsInSerial ? kReplyFieldCount : fields.size());
        // The field is 06.70m; the cut to five characters takes off the unit, which leaves 6.70.
        if (endsInSerial)
            QCOMPARE(decodeReading(accepted, point), std::optional<double>(6.70));
    }
};

QTEST_APPLESS_MAIN(ReplyFieldsTest)
#include "tst_replyfields.moc"
