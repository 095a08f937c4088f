/*
 * Checks how a meter's identity and calibration answers are taken apart, field by field. A wrong
 * tag refuses the whole answer, while a missing or garbled field only leaves that one value empty.
 * To compare many optional fields at once, the tests write them into one line of text, with "-"
 * for an empty field and "none" for a refused answer. The _data slots supply answers with such
 * lines, and the slots of the same name build the line from the parsed result.
 */
#include "meteridentity.h"

#include <QtTest>

namespace {

// Overloaded for whole numbers and reals, so the tests can join fields of either type into the
// expected text. "-" keeps an empty field apart from a zero.
QByteArray number(const std::optional<std::uint64_t> &value)
{
    return value ? QByteArray::number(static_cast<qulonglong>(*value)) : QByteArray("-");
}

// Six significant digits print 39.4 or 151.517 as written in the table and hide the binary
// rounding.
QByteArray number(const std::optional<double> &value)
{
    return value ? QByteArray::number(*value, 'g', 6) : QByteArray("-");
}

const RegionalSettings kPoint{".", ",", ":"};
const RegionalSettings kComma{",", ".", ":"};

} // namespace

Q_DECLARE_METATYPE(RegionalSettings)

class MeterIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void identity_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expected"); // protocol model feature serial firmware, or "none"

        // Leading zeros are dropped, and the last part, 2-3-1, is the firmware text joined from
        // protocol, model and feature.
        QTest::newRow("the meter's answer")
            << QByteArray("i,00000002,00000003,00000001,00000413") << QByteArray("2 3 1 413 2-3-1");
        QTest::newRow("a later unit")
            << QByteArray("i,00000004,00000003,00000080,00012345") << QByteArray("4 3 80 12345 4-3-80");
        QTest::newRow("blanks around fields")
            << QByteArray("i, 00000002 ,00000003,00000001, 00000413") << QByteArray("2 3 1 413 2-3-1");
        QTest::newRow("serial missing")
            << QByteArray("i,00000002,00000003,00000001") << QByteArray("2 3 1 - 2-3-1");
        // One bad field leaves the serial readable, but the firmware text needs the feature and
        // comes out empty. That is why the expected text ends in a blank, which must stay.
        QTest::newRow("feature not a number: no firmware")
            << QByteArray("i,00000002,00000003,0000000x,00000413") << QByteArray("2 3 - 413 ");
        QTest::newRow("a sign is no serial") << QByteArray("i,2,3,1,-413") << QByteArray("2 3 1 - 2-3-1");
        // The tag is enough for an identity; its fields are then all empty, which is not the same
        // as "none".
        QTest::newRow("tag alone") << QByteArray("i") << QByteArray("- - - - ");
        QTest::newRow("a reading is no identity")
            << QByteArray("r, 06.70m,0000022921Hz,0000000020c,0000000.000s, 039.4C") << QByteArray("none");
        QTest::newRow("nothing") << QByteArray("") << QByteArray("none");
        QTest::newRow("tag with more letters") << QByteArray("ix,1,2,3,4") << QByteArray("none");
    }

    void identity()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expected);
        const std::optional<MeterIdentity> identity = parseIdentity(answer.toStdString());
        // A refusal is right only where the row expects "none"; returning here also keeps the code
        // below from using an empty optional.
        if (!identity) {
            QCOMPARE(QByteArray("none"), expected);
            return;
        }
        // The answer is kept exactly as received, including the blanks that the field parsing
        // skips.
        QCOMPARE(QByteArray::fromStdString(identity->answer), answer);
        QCOMPARE(number(identity->protocol) + " " + number(identity->model) + " "
                     + number(identity->featureLevel) + " " + number(identity->serialNumber) + " "
                     + QByteArray::fromStdString(firmwareText(*identity)),
                 expected);
    }

    void calibration_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<RegionalSettings>("regional");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray answer = "c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C";

        QTest::newRow("the meter's answer") << answer << kPoint << QByteArray("17.6 0 39.4 8.71 39.4");
        // The same answer must give the same numbers under a decimal comma: the meter writes
        // points whatever the region is.
        QTest::newRow("comma region") << answer << kComma << QByteArray("17.6 0 39.4 8.71 39.4");
        QTest::newRow("cold calibration")
            << QByteArray("c,00000019.13m,0000151.517s,-012.0C,00000008.71m,-011.5C") << kPoint
            << QByteArray("19.13 151.517 -12 8.71 -11.5");
        // "?s" is no number and the last three fields are absent; both cases give "-" and the
        // light offset is still read.
        QTest::newRow("fields missing or not numbers")
            << QByteArray("c,00000017.60m,?s") << kPoint << QByteArray("17.6 - - - -");
        QTest::newRow("an identity is no calibration")
            << QByteArray("i,00000002,00000003,00000001,00000413") << kPoint << QByteArray("none");
    }

    void calibration()
    {
        QFETCH(QByteArray, answer);
        QFETCH(RegionalSettings, regional);
        QFETCH(QByteArray, expected);
        const std::optional<MeterCalibration> calibration = parseCalibration(answer.toStdString(), regional);
        if (!calibration) {
            QCOMPARE(QByteArray("none"), expected);
            return;
        }
        QCOMPARE(QByteArray::fromStdString(calibration->answer), answer);
        QCOMPARE(number(calibration->lightOffset) + " " + number(calibration->darkPeriodSeconds) + " "
                     + number(calibration->lightTemperatureCelsius) + " " + number(calibration->meterOffset)
                     + " " + number(calibration->darkTemperatureCelsius),
                 expected);
    }
};

QTEST_APPLESS_MAIN(MeterIdentityTest)
#include "tst_meteridentity.moc"
