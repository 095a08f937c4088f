/*
 * Checks the text that skyglowHeader, skyglowDataLine and skyglowFileName produce. Qt Test runs
 * the private slots as tests and takes the rows for a slot from the one of the same name plus
 * _data, read back with QFETCH. The header tests start from filledHeader or an empty
 * SkyglowHeader, and those that look at lines go through headerLines, which checks and strips the
 * line ends first. The data line and file name tests build their input from plain row values, and
 * one test repeats header and data line under a locale with a decimal comma.
 */
#include "decimalcommalocale.h"
#include "skyglowfile.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A valid header that tests can compare whole or spoil in one field, so that a refusal in
// badHeaderValues comes from the changed field alone. The expected lines in filledHeaderLineByLine
// have to follow any change of a value here.
SkyglowHeader filledHeader()
{
    SkyglowHeader header;
    header.licence = "ODbL 1.0 http://opendatacommons.org/licenses/odbl/summary/";
    header.deviceType = "Sky brightness meter, USB";
    header.instrumentId = "Hilltop-1";
    header.dataSupplier = "Hilltop Astronomy Club";
    header.locationName = "Hilltop Observatory, Lower Saxony, Germany";
    header.position = SkyglowPosition{52.52, 13.4, 34};
    header.timeZone = "Europe/Berlin";
    header.timeSynchronization = "NTP";
    header.filter = "HOYA CM-500";
    header.fieldOfView = "20";
    header.serialNumber = "413";
    header.firmware = "2-3-1";
    header.coverOffset = 0.1;
    header.identityAnswer = "i,00000002,00000003,00000001,00000413";
    header.readingAnswer = "r, 06.70m,0000022921Hz,0000000020c,0000000.000s, 039.4C";
    header.calibrationAnswer = "c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C";
    // With one comment given, the other three labelled comment lines come out as a bare "#
    // Comment: ".
    header.comments = {"Clock drift corrected by -1.20 s"};
    return header;
}

QByteArrayList headerLines(const std::string &header)
{
    QByteArrayList lines = QByteArray::fromStdString(header).split('\n');
    // QCOMPARE and QVERIFY2 leave the enclosing function with a plain return, which does not
    // compile in a function that returns a list. The lambda gives them a void function to leave;
    // after a failure the test counts as failed, but the lines are still returned to the caller.
    [&] {
        // A text that ends in a line feed leaves an empty piece after the split. It must come off
        // before the loop, where it would fail the check for the carriage return.
        QCOMPARE(lines.takeLast(), QByteArray()); // the last line ends too
        for (QByteArray &line : lines) {
            QVERIFY2(line.endsWith('\r'), line.constData());
            line.chop(1);
        }
    }();
    return lines;
}

} // namespace

class SkyglowFileTest : public QObject
{
    Q_OBJECT

private slots:
    void filledHeaderLineByLine()
    {
        // The order counts as much as the text: the list holds 35 lines, the number its third line
        // announces.
        const QByteArrayList expected = {
            "# Community Standard Skyglow Data Format 1.0",
            "# URL: http://www.darksky.org/NSBM/sdf1.0.pdf",
            "# Number of header lines: 35",
            "# This data is released under the following license: ODbL 1.0 "
            "http://opendatacommons.org/licenses/odbl/summary/",
            "# Device type: Sky brightness meter, USB",
            "# Instrument ID: Hilltop-1",
            "# Data supplier: Hilltop Astronomy Club",
            "# Location name: Hilltop Observatory, Lower Saxony, Germany",
            "# Position (lat, lon, elev(m)): 52.52000, 13.40000, 34",
            "# Local timezone: Europe/Berlin",
            "# Time Synchronization: NTP",
            "# Moving / Stationary position: STATIONARY",
            "# Moving / Fixed look direction: FIXED",
            "# Number of channels: 1",
            "# Filters per channel: HOYA CM-500",
            "# Measurement direction per channel: 0., 0.",
            "# Field of view (degrees): 20",
            "# Number of fields per line: 6",
            "# Meter serial number: 413",
            "# Meter firmware: 2-3-1",
            "# Cover offset value: 0.10",
            "# Meter readout test ix: i,00000002,00000003,00000001,00000413",
            "# Meter readout test rx: r, 06.70m,0000022921Hz,0000000020c,0000000.000s, 039.4C",
            "# Meter readout test cx: c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C",
            "# Comment: Clock drift corrected by -1.20 s",
            "# Comment: ",
            "# Comment: ",
            "# Comment: ",
            "# blank line 29",
            "# blank line 30",
            "# blank line 31",
            "# blank line 32",
            "# UTC Date & Time, Local Date & Time, Temperature, Counts, Frequency, MSAS",
            "# YYYY-MM-DDTHH:mm:ss.fff;YYYY-MM-DDTHH:mm:ss.fff;Celsius;number;Hz;mag/arcsec^2",
            "# END OF HEADER",
        };
        QCOMPARE(headerLines(skyglowHeader(filledHeader())), expected);
    }

    // Whatever is filled in, the header keeps its 35 lines and its shape.
    void headerShape_data()
    {
        QTest::addColumn<int>("comments");
        QTest::addColumn<bool>("blank");
        QTest::newRow("nothing given") << 0 << true;
        QTest::newRow("all given, one comment") << 1 << false;
        QTest::newRow("four comments") << 4 << false;
        QTest::newRow("eight comments fill the free lines") << 8 << false;
    }

    void headerShape()
    {
        QFETCH(int, comments);
        QFETCH(bool, blank);
        SkyglowHeader header = blank ? SkyglowHeader{} : filledHeader();
        header.comments.assign(static_cast<std::size_t>(comments), "a note");
        const std::string text = skyglowHeader(header);
        const QByteArrayList lines = headerLines(text);
        // The size is checked first, because a failure leaves the test before first() and last()
        // could run on an empty list.
        QCOMPARE(lines.size(), kSkyglowHeaderLines);
        // A QByteArray made from a bare pointer reads up to the terminating zero, so both
        // constants have to be zero-terminated.
        QCOMPARE(lines.first(), QByteArray(kSkyglowFirstLine.data()));
        QCOMPARE(lines.last(), QByteArray(kSkyglowHeaderEnd.data()));
        QCOMPARE(lines.count("# Comment: a note"), comments);
        for (const QByteArray &line : lines) {
            // headerLines has already removed the carriage return, so the limit of 150 counts the
            // text alone.
            QVERIFY2(line.startsWith("# ") && line.size() <= 150, line.constData());
            QVERIFY(!line.contains('\t'));
        }
        if (blank)
            QVERIFY(lines.contains("# Position (lat, lon, elev(m)): "));
    }

    void badHeaderValues_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("value");
        // The explicit QByteArray is needed: Qt Test stores a bare literal as a QString, which
        // does not match the column's type.
        QTest::newRow("a letter beyond ASCII") << QByteArray("location") << QByteArray("M\xc3\xbcnchen");
        QTest::newRow("a tab") << QByteArray("location") << QByteArray("a\tb");
        QTest::newRow("a line end") << QByteArray("supplier") << QByteArray("a\r\n# END OF HEADER");
        // The label "# Data supplier: " takes 17 characters, so the line would have 17 + 140 =
        // 157.
        QTest::newRow("a line longer than 150") << QByteArray("supplier") << QByteArray(140, 'x');
        QTest::newRow("a comment beyond ASCII") << QByteArray("comment") << QByteArray("\xb0");
        QTest::newRow("nine comments") << QByteArray("comments") << QByteArray("9");
    }

    void badHeaderValues()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, value);
        SkyglowHeader header = filledHeader();
        if (field == "location")
            header.locationName = value.toStdString();
        else if (field == "supplier")
            header.dataSupplier = value.toStdString();
        else if (field == "comment")
            header.comments = {value.toStdString()};
        else
            header.comments.assign(kSkyglowCommentLines + 1, "x");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, skyglowHeader(header));
    }

    void longCommentIsKept()
    {
        // The limit of 150 that stops a long supplier does not hold for comments: this line has 11
        // + 200 = 211 characters and must come out uncut.
        SkyglowHeader header;
        header.comments = {std::string(200, 'c')};
        QVERIFY(headerLines(skyglowHeader(header)).contains("# Comment: " + QByteArray(200, 'c')));
    }

    void dataLine_data()
    {
        QTest::addColumn<qint64>("utcMilliseconds");
        QTest::addColumn<int>("offset");
        QTest::addColumn<double>("temperature"); // NaN: absent
        QTest::addColumn<qint64>("counts");      // -1: absent
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("reading");
        QTest::addColumn<QByteArray>("line");
        const double absent = std::numeric_limits<double>::quiet_NaN();
        const qint64 at = 1773867888000; // 2026-03-18 21:04:48 UTC

        QTest::newRow("the format's example")
            << at << 3600 << 3.4 << qint64(145) << 0.71 << 21.43
            << QByteArray("2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;3.4;145;0.71;21.43");
        QTest::newRow("milliseconds") << at + 7 << 0 << 39.4 << qint64(20) << 22921.0 << 6.7
                                      << QByteArray("2026-03-18T21:04:48.007;2026-03-18T21:04:48.007;39.4;20;"
                                                    "22921.00;6.70");
        // Two roundings are pinned here. -12.25 is an exact tie in binary and goes to the even
        // digit, -12.2; 1.005 is stored slightly below its decimal value and so gives 1.00. The
        // milliseconds stay at 999 and do not round the second up.
        QTest::newRow("a zone west of UTC, the day before")
            << at + 999 << -7 * 3600 << -12.25 << qint64(0) << 1.005 << 22.0
            << QByteArray("2026-03-18T21:04:48.999;2026-03-18T14:04:48.999;-12.2;0;1.00;22.00");
        // Three hours more make it 00:04:48 UTC on the 19th, and the offset of 19800 s adds 5:30
        // to that.
        QTest::newRow("half-hour zone over midnight")
            << at + 3 * 3600000 << 5 * 3600 + 1800 << 0.0 << qint64(1) << 0.0 << 0.0
            << QByteArray("2026-03-19T00:04:48.000;2026-03-19T05:34:48.000;0.0;1;0.00;0.00");
        // Small negative values that round to zero must lose their sign as well.
        QTest::newRow("no minus zero")
            << at << 0 << -0.04 << qint64(1) << -0.001 << -0.004
            << QByteArray("2026-03-18T21:04:48.000;2026-03-18T21:04:48.000;0.0;1;0.00;0.00");
        // Absent values leave their fields empty but keep the separators, so the line still has
        // six fields.
        QTest::newRow("all absent") << at << 3600 << absent << qint64(-1) << absent << absent
                                    << QByteArray("2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;;;;");
        // One millisecond before the epoch needs division that rounds down: rounding toward zero
        // would give second 0 with a remainder of -1 instead of 23:59:59.999.
        QTest::newRow("before 1970") << qint64(-1) << 0 << absent << qint64(-1) << absent << 20.0
                                     << QByteArray(
                                            "1969-12-31T23:59:59.999;1969-12-31T23:59:59.999;;;;20.00");
        QTest::newRow("infinite is absent")
            << at << 0 << std::numeric_limits<double>::infinity() << qint64(-1) << absent << 21.0
            << QByteArray("2026-03-18T21:04:48.000;2026-03-18T21:04:48.000;;;;21.00");
    }

    void dataLine()
    {
        QFETCH(qint64, utcMilliseconds);
        QFETCH(int, offset);
        QFETCH(double, temperature);
        QFETCH(qint64, counts);
        QFETCH(double, frequency);
        QFETCH(double, reading);
        QFETCH(QByteArray, line);
        // Only NaN becomes an empty optional. Infinity is passed on as a value, so in the row
        // "infinite is absent" it is skyglowDataLine that has to drop it.
        const auto given = [](double value) {
            return std::isnan(value) ? std::nullopt : std::optional(value);
        };
        SkyglowRecord record;
        record.utcMilliseconds = utcMilliseconds;
        record.localOffsetSeconds = offset;
        record.temperatureCelsius = given(temperature);
        record.counts = counts < 0 ? std::nullopt : std::optional<std::int64_t>(counts);
        record.frequencyHz = given(frequency);
        record.reading = given(reading);
        QCOMPARE(QByteArray::fromStdString(skyglowDataLine(record)), line + "\r\n");
    }

    // The C library's locale must not turn a point into a comma.
    void decimalCommaRegion()
    {
        // The values of the row "the format's example", filled in by position, so the order of the
        // record's members matters here.
        SkyglowRecord record{1773867888000, 3600, 3.4, 145, 0.71, 21.43};
        // Both reference texts must be made before the locale changes, or the comparison would set
        // one comma text against another.
        const std::string header = skyglowHeader(filledHeader());
        const std::string line = skyglowDataLine(record);
        // setlocale returns null when the system lacks the locale. The test then fails instead of
        // passing without having tried a decimal comma.
        QVERIFY2(std::setlocale(LC_ALL, kDecimalCommaLocale),
                 qPrintable(QStringLiteral("the locale %1 is not there").arg(kDecimalCommaLocale)));
        QCOMPARE(std::localeconv()->decimal_point, ",");
        const std::string headerThere = skyglowHeader(filledHeader());
        const std::string lineThere = skyglowDataLine(record);
        // Back to "C" before the comparisons, since a failing QCOMPARE returns at once and would
        // leave the comma locale on for the tests that follow.
        std::setlocale(LC_ALL, "C");
        QCOMPARE(QByteArray::fromStdString(headerThere), QByteArray::fromStdString(header));
        QCOMPARE(QByteArray::fromStdString(lineThere), QByteArray::fromStdString(line));
    }

    void nightFile_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("instrument");
        QTest::addColumn<QString>("name");
        QTest::newRow("evening") << "2026-03-18 21:04:48"
                                 << "Hilltop-1"
                                 << "Hilltop-1_2026-03-18.dat";
        // A night runs from noon to noon and carries the date of the noon that opens it: 12:00:00
        // belongs to its own day, 11:59:59 to the day before.
        QTest::newRow("noon opens the night") << "2026-03-18 12:00:00"
                                              << "h"
                                              << "h_2026-03-18.dat";
        QTest::newRow("just before noon") << "2026-03-18 11:59:59"
                                          << "h"
                                          << "h_2026-03-17.dat";
        QTest::newRow("after midnight") << "2026-03-19 03:00:00"
                                        << "h"
                                        << "h_2026-03-18.dat";
        QTest::newRow("new year's morning") << "2027-01-01 00:30:00"
                                            << "h"
                                            << "h_2026-12-31.dat";
        // Stepping back a day has to follow the calendar: from 1 March 2028 it leads to 29
        // February, as it leads from 1 January to the old year above.
        QTest::newRow("the first of March in a leap year") << "2028-03-01 06:00:00"
                                                           << "h"
                                                           << "h_2028-02-29.dat";
        // Without an instrument id the underscore goes too, so the name does not start with a
        // separator.
        QTest::newRow("no instrument id") << "2026-03-18 21:00:00"
                                          << ""
                                          << "2026-03-18.dat";
    }

    void nightFile()
    {
        QFETCH(QString, local);
        QFETCH(QString, instrument);
        QFETCH(QString, name);
        // QDateTime serves only to read the row's text; the fields are copied as they stand, with
        // no conversion between time zones.
        const QDateTime at = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const LocalDateTime moment{at.date().year(), at.date().month(),  at.date().day(),
                                   at.time().hour(), at.time().minute(), at.time().second()};
        QCOMPARE(QString::fromStdString(skyglowFileName(instrument.toStdString(), skyglowNight(moment))),
                 name);
    }
};

// The tests run without a QCoreApplication. The .moc file has to be included below because a class
// with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(SkyglowFileTest)
#include "tst_skyglowfile.moc"
