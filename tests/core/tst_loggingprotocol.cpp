// The logging model's replies taken apart and its requests put together:
// records written, unwritten and garbled, the clock both ways, the
// intervals, the busy flag and the battery.

#include "loggingprotocol.h"

#include <QtTest>

// Lets the expected state travel through a table column; QFETCH needs the type to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(RecordState)

namespace {

// An empty moment becomes "none", so a refused line and a read one can be compared in the same
// text column.
QString text(const std::optional<MeterDateTime> &moment)
{
    return moment ? QString::fromStdString(formatMeterDateTime(*moment)) : QStringLiteral("none");
}

} // namespace

class LoggingProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Rows whose state is not Written carry filler in the remaining columns, because record()
    // compares those only for written records.
    void record_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<RecordState>("state");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<double>("mpsas");
        QTest::addColumn<double>("temperature");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("flag"); // -1: none
        const auto written = RecordState::Written;
        const auto unreadable = RecordState::Unreadable;

        QTest::newRow("the manual's") << "L4,11-01-06 5 11:51:00,10.44, 023.8C,234,1" << written
                                      << "11-01-06 5 11:51:00" << 10.44 << 23.8 << 234 << 1;
        // Five fields are a whole record; the flag then stays empty and shows as -1.
        QTest::newRow("no flag before feature 49") << "L4,26-12-18 6 04:56:43,18.46, 006.7C,238" << written
                                                   << "26-12-18 6 04:56:43" << 18.46 << 6.7 << 238 << -1;
        // The minus sign takes the place of the blank that pads positive temperatures, so both
        // forms must be read.
        QTest::newRow("frost") << "L4,26-01-31 7 23:59:59,21.02,-012.5C,201,0" << written
                               << "26-01-31 7 23:59:59" << 21.02 << -12.5 << 201 << 0;
        QTest::newRow("leap day") << "L4,28-02-29 3 00:00:00,19.00, 001.0C,200,1" << written
                                  << "28-02-29 3 00:00:00" << 19.0 << 1.0 << 200 << 1;
        // Fields after the flag are ignored and do not make the record unreadable.
        QTest::newRow("more fields of a newer model")
            << "L4,26-12-18 6 04:56:43,18.46, 006.7C,238,1,extra" << written << "26-12-18 6 04:56:43" << 18.46
            << 6.7 << 238 << 1;
        // A date of 55-55-55 is as impossible as 30 February below, yet this pattern has to come
        // out as Unwritten, so that an empty place in the log is told from a garbled one.
        QTest::newRow("unwritten") << "L4,55-55-55 5 55:55:55,00.00,-873.4C,255" << RecordState::Unwritten
                                   << "" << 0.0 << 0.0 << 0 << -1;
        QTest::newRow("cut mid-record") << "L4,26-12-18 6 04:5" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
        // Stamp and reading are whole here, but without temperature and battery the record is
        // refused as a whole; no half-filled record is reported as Written.
        QTest::newRow("cut after the reading")
            << "L4,26-12-18 6 04:56:43,18.46" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
        // The stamp has the right form, so only a check against the calendar can refuse it. The
        // leap day row above is the counterpart that must pass.
        QTest::newRow("no such day") << "L4,26-02-30 6 04:56:43,18.46, 006.7C,238,1" << unreadable << ""
                                     << 0.0 << 0.0 << 0 << -1;
        QTest::newRow("hour 24") << "L4,26-12-18 6 24:00:00,18.46, 006.7C,238,1" << unreadable << "" << 0.0
                                 << 0.0 << 0 << -1;
        QTest::newRow("reading not a number")
            << "L4,26-12-18 6 04:56:43,1x.46, 006.7C,238,1" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
        // The comma splits the reading into "18" and "46", which moves the later fields on by one.
        // The temperature place then holds "46" without its C, and the line must not pass as a
        // reading of 18.
        QTest::newRow("a decimal comma")
            << "L4,26-12-18 6 04:56:43,18,46, 006.7C,238,1" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
        QTest::newRow("another request's answer")
            << "L1,0000000005" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
        QTest::newRow("empty") << "" << unreadable << "" << 0.0 << 0.0 << 0 << -1;
    }

    void record()
    {
        QFETCH(QString, line);
        QFETCH(RecordState, state);
        const ParsedRecord parsed = parseRecord(line.toStdString());
        QCOMPARE(parsed.state, state);
        // For an unwritten or unreadable line the state is all that is promised, so the contents
        // of the record are left unchecked.
        if (state != RecordState::Written)
            return;
        QFETCH(QString, stamp);
        QFETCH(double, mpsas);
        QFETCH(double, temperature);
        QFETCH(int, battery);
        QFETCH(int, flag);
        QCOMPARE(text(parsed.record.stamp), stamp);
        QCOMPARE(parsed.record.mpsas, mpsas);
        QCOMPARE(parsed.record.temperatureC, temperature);
        QCOMPARE(parsed.record.batteryAdc, battery);
        // An empty optional is turned into the -1 that the table uses for no flag.
        QCOMPARE(parsed.record.flag.value_or(-1), flag);
    }

    // The tags Lc and LC are both accepted, so one parser serves the answer to reading the clock
    // and the answer to setting it.
    void clock_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("moment"); // "none" when refused
        QTest::newRow("read") << "Lc,11-01-06 5 11:51:00"
                              << "11-01-06 5 11:51:00";
        QTest::newRow("set") << "LC,26-12-18 6 05:20:00"
                             << "26-12-18 6 05:20:00";
        // The line claims weekday 1, but 18 December 2026 is a Friday, so 6 comes back: the
        // weekday is worked out from the date and the one received is not believed.
        QTest::newRow("the weekday is the date's") << "Lc,26-12-18 1 05:20:00"
                                                   << "26-12-18 6 05:20:00";
        QTest::newRow("minute 60") << "Lc,26-12-18 6 05:60:00"
                                   << "none";
        QTest::newRow("too short") << "Lc,26-12-18 6 05:20"
                                   << "none";
        QTest::newRow("no field") << "Lc"
                                  << "none";
        // The stamp is good and only the tag is wrong, so this row fails if the tag goes
        // unchecked.
        QTest::newRow("a record") << "L4,26-12-18 6 05:20:00"
                                  << "none";
    }

    void clock()
    {
        QFETCH(QString, line);
        QFETCH(QString, moment);
        QCOMPARE(text(parseClock(line.toStdString())), moment);
    }

    // The first and last rows are the ends of the years that two digits can name within 2000 to
    // 2099. The last also exceeds 2147483647, the limit of a signed 32-bit count. In the leap day
    // row 3723 seconds stand for 01:02:03, which gives each time field a value of its own.
    void clockRoundTrip_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("2000-01-01, a Saturday") << qint64(946684800);
        QTest::newRow("2024-02-29, leap day") << qint64(1709164800 + 3723);
        QTest::newRow("2026-12-18 05:20:00, a Friday") << qint64(1797552000 + 19200);
        QTest::newRow("2099-12-31 23:59:59") << qint64(4102444799);
    }

    void clockRoundTrip()
    {
        QFETCH(qint64, seconds);
        const MeterDateTime moment = meterDateTimeAt(seconds);
        QCOMPARE(secondsSinceEpoch(moment), seconds);
        const std::string request = setClockRequest(moment);
        // Two letters of command, 19 characters of stamp such as "26-12-18 6 05:20:00", and the
        // closing x. A wrong size ends the test here, before substr cuts the stamp out.
        QVERIFY(request.size() == 2 + 19 + 1 && request.back() == 'x');
        // The stamp is cut from the request and put behind "LC," as in a reply, so writing and
        // parsing are checked against each other.
        QCOMPARE(secondsSinceEpoch(*parseClock("LC," + request.substr(2, 19))), seconds);
    }

    void weekday()
    {
        // 1 for Sunday: 2000-01-01 was a Saturday, 2026-12-18 a Friday.
        QCOMPARE(QString::fromStdString(formatMeterDateTime(meterDateTimeAt(946684800))),
                 QStringLiteral("00-01-01 7 00:00:00"));
        QCOMPARE(QString::fromStdString(formatMeterDateTime(meterDateTimeAt(1797552000 + 19200))),
                 QStringLiteral("26-12-18 6 05:20:00"));
        // Five days before the Friday is Sunday the 13th, the low end of the numbering; the
        // Saturday above is the high end, 7.
        QCOMPARE(QString::fromStdString(formatMeterDateTime(meterDateTimeAt(1797552000 - 5 * 86400))),
                 QStringLiteral("26-12-13 1 00:00:00"));
    }

    void requests()
    {
        // The second argument chooses the width of the index: 56 gives ten digits, 26 gives six.
        // The change lies between 26 and 27, as the recordIndexDigits checks show.
        QCOMPARE(recordRequest(17, 56), std::string("L40000000017x"));
        QCOMPARE(recordRequest(17, 26), std::string("L4000017x"));
        QCOMPARE(intervalSecondsRequest(360), std::string("LPS0000000360x"));
        QCOMPARE(intervalMinutesRequest(5), std::string("LPM0000000005x"));
        QCOMPARE(triggerModeRequest(TriggerMode::Every15Min), std::string("LM5x"));
        // Eight digits, a point and two decimals, padded with zeros.
        QCOMPARE(thresholdRequest(17.6).value_or("none"), std::string("LT00000017.60x"));
        QCOMPARE(thresholdRequest(0).value_or("none"), std::string("LT00000000.00x"));
        QCOMPARE(thresholdRequest(-1).value_or("none"), std::string("none"));
        // 1e9 has ten digits before the point where the request has room for eight, so no request
        // is made at all.
        QCOMPARE(thresholdRequest(1e9).value_or("none"), std::string("none"));
        // Comparisons with NaN are false, so a test for too small or too large lets it through; it
        // has to be refused on purpose.
        QCOMPARE(thresholdRequest(std::nan("")).value_or("none"), std::string("none"));
    }

    void counts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<qint64>("count"); // -1: refused
        QTest::newRow("ten digits") << "L1,0000050000"
                                    << "L1" << qint64(50000);
        // The count may have six or ten digits; both give 50000.
        QTest::newRow("six digits, before feature 27") << "L1,050000"
                                                       << "L1" << qint64(50000);
        QTest::newRow("capacity") << "LZ,0000032768"
                                  << "LZ" << qint64(32768);
        // The number is sound, but it answers another request: the caller's tag must match, or a
        // capacity would be taken for a record count.
        QTest::newRow("the other tag") << "LZ,0000032768"
                                       << "L1" << qint64(-1);
        QTest::newRow("no digits") << "L1,"
                                   << "L1" << qint64(-1);
        QTest::newRow("negative") << "L1,-000000001"
                                  << "L1" << qint64(-1);
        QTest::newRow("cut") << "L1"
                             << "L1" << qint64(-1);
    }

    void counts()
    {
        QFETCH(QString, line);
        QFETCH(QString, tag);
        QFETCH(qint64, count);
        const auto parsed = parseRecordCount(line.toStdString(), tag.toStdString());
        // -1 stands for a refused line, which works because a negative count is itself refused.
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), count);
    }

    void settingsAndState()
    {
        // The saved pair comes first, then the pair in use. The four intervals differ so that
        // swapped fields show up.
        const auto intervals =
            parseIntervals("LI,0000000360s,0000000005m,0000000121s,0000000004m,00000017.60m");
        QVERIFY(intervals);
        QCOMPARE(intervals->savedSeconds, 360U);
        QCOMPARE(intervals->savedMinutes, 5U);
        QCOMPARE(intervals->seconds, 121U);
        QCOMPARE(intervals->minutes, 4U);
        // The threshold stays text: its leading zeros and the unit are dropped, its two decimals
        // kept.
        QCOMPARE(intervals->threshold, std::string("17.60"));
        QVERIFY(!parseIntervals("LI,0000000360s,0000000005m,0000000121s,0000000004m"));
        // Only the s after the first interval is missing, and the whole line is refused.
        QVERIFY(!parseIntervals("LI,0000000360,0000000005m,0000000121s,0000000004m,00000017.60m"));

        // Only the lowest bit tells busy: 3 is binary 11 and busy, 2 is binary 10 and not. A test
        // for nonzero would fail on the 2.
        QCOMPARE(parseFlashBusy("L6,000"), std::optional<bool>(false));
        QCOMPARE(parseFlashBusy("L6,001"), std::optional<bool>(true));
        QCOMPARE(parseFlashBusy("L6,003"), std::optional<bool>(true));
        QCOMPARE(parseFlashBusy("L6,002"), std::optional<bool>(false));
        QVERIFY(!parseFlashBusy("L6,"));

        QCOMPARE(parseBatteryAdc("L5,238"), std::optional<int>(238));
        // For 238 the formula gives about 5.116 V. The small tolerance allows for rounding when
        // the terms are worked out in another order.
        QVERIFY(qAbs(batteryVolts(238) - (2.048 + 3.3 * 238 / 256)) < 1e-12);
        QCOMPARE(parseTriggerMode("LM,7"), std::optional<TriggerMode>(TriggerMode::Every60Min));
        QVERIFY(!parseTriggerMode("LM,8"));
        QCOMPARE(triggerModeFromName("15min"), std::optional<TriggerMode>(TriggerMode::Every15Min));
        QVERIFY(!triggerModeFromName("sometimes"));

        QCOMPARE(recordIndexDigits(26), 6);
        QCOMPARE(recordIndexDigits(27), 10);
    }
};

QTEST_APPLESS_MAIN(LoggingProtocolTest)
#include "tst_loggingprotocol.moc"
