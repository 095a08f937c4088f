// Reading a reading log back: the header, both decimal styles, the lines
// that hold no reading, a log that lost its header, and the wall-clock time
// axis the plot is drawn on.

#include "readinglog.h"
#include "timeaxis.h"
#include "wallclock.h"

#include <QTest>

#include <cstdint>
#include <string>

// The tables below have columns of std::string and LogStart, and QTest keeps such values through
// Qt's metatype system. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(LogStart)

namespace {

// Every line gets its CR LF, the last one too, and an empty string makes a blank line. A text that
// must end in the middle of a line or use LF alone has to be written out by hand.
std::string crlf(std::initializer_list<const char *> lines)
{
    std::string text;
    for (const char *line : lines)
        text.append(line).append("\r\n");
    return text;
}

// A community standard file's header of `lines` lines (as its third line
// says unless `stated` differs), columns by `names`, then the data lines.
std::string standardFile(int lines, const char *names, std::initializer_list<const char *> data,
                         int stated = 0, bool ended = true)
{
    std::string text = crlf({"# Community Standard Skyglow Data Format 1.0", "# URL: x"});
    // 0 means that the file states its true length, so a stated length of zero can't be made; -1
    // is written as it is and serves as a number that makes no sense.
    text += "# Number of header lines: " + std::to_string(stated ? stated : lines) + "\r\n";
    for (int line = 4; line <= lines - 3; ++line)
        text += "# Comment: \r\n";
    text += std::string("# ") + names + "\r\n# YYYY-MM-DDTHH:mm:ss.fff;YYYY-MM-DDTHH:mm:ss.fff;x;x;x;x\r\n";
    // Without the end mark the header is one line shorter than `lines`.
    if (ended)
        text += "# END OF HEADER\r\n";
    for (const char *line : data)
        text.append(line).append("\r\n");
    return text;
}

// The names are separated by commas, the data by semicolons. The local time is the second column
// and MSAS the sixth, so a full data line has six fields, blank ones included.
const char kColumns[] = "UTC Date & Time, Local Date & Time, Temperature, Counts, Frequency, MSAS";

// Counts the fields as they stand, without a zone or a summer-time change, so differences between
// two results are plain clock differences.
std::int64_t at(int year, int month, int day, int hour, int minute, int second)
{
    return wallClockSeconds(LocalDateTime{year, month, day, hour, minute, second});
}

} // namespace

// Works on texts in memory and calls the parsing and axis functions directly, without files or a
// process. Each slot with a `_data` partner runs once per row of that table; `widensASingleMoment`
// has no table and runs once.
class ReadingLogTest : public QObject
{
    Q_OBJECT

private slots:
    void readsALogLine_data();
    void readsALogLine();
    void refusesALineWithoutAReading_data();
    void refusesALineWithoutAReading();
    void knowsTheHeader_data();
    void knowsTheHeader();
    void readsAWholeLog_data();
    void readsAWholeLog();
    void countsWallClockSeconds_data();
    void countsWallClockSeconds();
    void ticksTheTimeAxis_data();
    void ticksTheTimeAxis();
    void widensASingleMoment();
};

void ReadingLogTest::readsALogLine_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<double>("mpsas");
    QTest::addColumn<double>("csf");

    // The CR is kept here on purpose: a line cut at its LF still carries it, and it must not end
    // up in the CSF.
    QTest::newRow("decimal point, CR LF")
        << std::string("2024-03-05 21:07:09,17.53,0.06\r") << "2024-03-05 21:07:09" << 17.53 << 0.06;
    QTest::newRow("decimal point, LF only")
        << std::string("2024-03-05 21:07:09,17.53,0.06") << "2024-03-05 21:07:09" << 17.53 << 0.06;
    // The comma is both separator and decimal mark, so the number of pieces decides: three are
    // time, 17.53 and 0.06, while five are time, 17 and 53, 0 and 06.
    QTest::newRow("decimal comma: five pieces")
        << std::string("2024-03-05 21:07:09,17,53,0,06\r") << "2024-03-05 21:07:09" << 17.53 << 0.06;
    QTest::newRow("regional time separator")
        << std::string("2024-03-05 21.07.09,17,53,0,06") << "2024-03-05 21:07:09" << 17.53 << 0.06;
    QTest::newRow("negative reading")
        << std::string("2024-03-05 21:07:09,-1.00,0.00") << "2024-03-05 21:07:09" << -1.0 << 0.0;
    // The whole part is 0, so the minus sign would be lost if the parts were turned into numbers
    // first and the sign taken from the 0. The result must be -0.5, not 0.5.
    QTest::newRow("negative reading, decimal comma")
        << std::string("2024-03-05 21:07:09,-0,50,0,13") << "2024-03-05 21:07:09" << -0.5 << 0.13;
    // Three pieces, so 19 and 2 are two separate values and not 19.2.
    QTest::newRow("no decimals") << std::string("2024-03-05 21:07:09,19,2") << "2024-03-05 21:07:09" << 19.0
                                 << 2.0;
    QTest::newRow("leap day, midnight")
        << std::string("2024-02-29 00:00:00,20.00,1.25") << "2024-02-29 00:00:00" << 20.0 << 1.25;
}

void ReadingLogTest::readsALogLine()
{
    QFETCH(std::string, line);
    QFETCH(QString, moment);
    QFETCH(double, mpsas);
    QFETCH(double, csf);

    const auto reading = parseLogLine(line);
    QVERIFY(reading);
    // The moment is written back as text with the default settings, which use colons. That is why
    // the row with 21.07.09 expects 21:07:09.
    QCOMPARE(QString::fromStdString(formatTimestamp(kLogLinePattern, reading->moment, RegionalSettings{})),
             moment);
    QCOMPARE(reading->mpsas, mpsas);
    QCOMPARE(reading->csf, csf);
}

void ReadingLogTest::refusesALineWithoutAReading_data()
{
    QTest::addColumn<std::string>("line");

    QTest::newRow("empty") << std::string();
    QTest::newRow("cut short in the time") << std::string("2024-03-05 21:0");
    QTest::newRow("cut short after the reading") << std::string("2024-03-05 21:07:09,17.53");
    // Four pieces fit neither style, which needs three or five. Guessing would give a wrong CSF
    // from a line whose end was never written.
    QTest::newRow("cut short in a comma line") << std::string("2024-03-05 21:07:09,17,53,0");
    // Five pieces, but the last is empty: the number of pieces alone is not enough, each one must
    // hold digits.
    QTest::newRow("cut short after a comma") << std::string("2024-03-05 21:07:09,17,53,0,");
    QTest::newRow("one piece too many") << std::string("2024-03-05 21:07:09,17.53,0.06,1");
    QTest::newRow("no seconds") << std::string("2024-03-05 21:07,17.53,0.06");
    // Either separator is accepted, but it must be the same one twice.
    QTest::newRow("two time separators") << std::string("2024-03-05 21:07.09,17.53,0.06");
    QTest::newRow("month 13") << std::string("2024-13-05 21:07:09,17.53,0.06");
    // 2024 is a leap year, so this row tests the length of February itself, and the next one the
    // leap-year rule.
    QTest::newRow("30 February") << std::string("2024-02-30 21:07:09,17.53,0.06");
    QTest::newRow("29 February of a common year") << std::string("2023-02-29 21:07:09,17.53,0.06");
    QTest::newRow("hour 24") << std::string("2024-03-05 24:00:00,17.53,0.06");
    QTest::newRow("letters for the CSF") << std::string("2024-03-05 21:07:09,17.53,abc");
    QTest::newRow("two decimal points") << std::string("2024-03-05 21:07:09,17.5.3,0.06");
    // This row and the next two hold spellings that common number parsers accept. A log line
    // allows only digits with an optional sign and, if there is a point, decimals after it.
    QTest::newRow("point without decimals") << std::string("2024-03-05 21:07:09,17.,0.06");
    QTest::newRow("exponent") << std::string("2024-03-05 21:07:09,1e3,0.06");
    QTest::newRow("infinity") << std::string("2024-03-05 21:07:09,inf,0.06");
    QTest::newRow("blank before the reading") << std::string("2024-03-05 21:07:09, 17.53,0.06");
    QTest::newRow("semicolons") << std::string("2024-03-05 21:07:09;17.53;0.06");
    // A header repeated within a log must not turn into a reading.
    QTest::newRow("the header again") << std::string("Date Time, mpsas, CSF");
}

void ReadingLogTest::refusesALineWithoutAReading()
{
    QFETCH(std::string, line);
    QVERIFY(!parseLogLine(line));
}

void ReadingLogTest::knowsTheHeader_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<bool>("isHeader");

    QTest::newRow("as written") << std::string("Date Time, mpsas, CSF\r") << true;
    QTest::newRow("without CR") << std::string("Date Time, mpsas, CSF") << true;
    // The literal is split because a hex escape takes in all the hex digits that follow, and the D
    // of "Date" is one. Joined up, it would be read as part of the last byte.
    QTest::newRow("after a byte-order mark") << std::string("\xEF\xBB\xBF"
                                                            "Date Time, mpsas, CSF\r")
                                             << true;
    // From here on the text differs from the header by a blank or by case only. The match is
    // exact, so these lines are not headers.
    QTest::newRow("without blanks") << std::string("Date Time,mpsas,CSF") << false;
    QTest::newRow("other case") << std::string("date time, mpsas, csf") << false;
    QTest::newRow("trailing blank") << std::string("Date Time, mpsas, CSF ") << false;
    QTest::newRow("a log line") << std::string("2024-03-05 21:07:09,17.53,0.06") << false;
    QTest::newRow("empty") << std::string() << false;
}

void ReadingLogTest::knowsTheHeader()
{
    QFETCH(std::string, line);
    QFETCH(bool, isHeader);
    QCOMPARE(isReadingLogHeader(line), isHeader);
}

// Line numbers count from 1 with the header included, and `firstSkippedLine` is 0 if nothing was
// skipped. A file that is not accepted as a log reports zero in all three counts.
void ReadingLogTest::readsAWholeLog_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<LogStart>("start");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("skippedLines");
    QTest::addColumn<int>("firstSkippedLine");
    const LogStart header = LogStart::Header;
    const LogStart notALog = LogStart::NotAReadingLog;

    QTest::newRow("header only") << crlf({"Date Time, mpsas, CSF"}) << header << 0 << 0 << 0;
    QTest::newRow("empty file") << std::string() << notALog << 0 << 0 << 0;
    QTest::newRow("another CSV") << crlf({"name,value", "a,1"}) << notALog << 0 << 0 << 0;
    QTest::newRow("another CSV, a reading on its third line")
        << crlf({"name,value", "a,1", "2024-03-05 21:07:09,17.53,0.00"}) << notALog << 0 << 0 << 0;
    QTest::newRow("readings and a bad line")
        << crlf({"Date Time, mpsas, CSF", "2024-03-05 21:07:09,17.53,0.00", "garbage",
                 "2024-03-05 21:07:11,17.55,0.01", "2024-03-05 21:07:1"})
        << header << 2 << 2 << 3;
    QTest::newRow("both decimal styles")
        << crlf({"Date Time, mpsas, CSF", "2024-03-05 21:07:09,17.53,0.00", "2024-03-05 21:07:11,17,55,0,01"})
        << header << 2 << 0 << 0;
    QTest::newRow("blank lines are no readings and no faults")
        << crlf({"Date Time, mpsas, CSF", "", "2024-03-05 21:07:09,17.53,0.00", ""}) << header << 1 << 0 << 0;
    QTest::newRow("LF line ends, the last cut off")
        << std::string("Date Time, mpsas, CSF\n2024-03-05 21:07:09,17.53,0.00\n2024-03-05 21:07:11,17.5")
        << header << 1 << 1 << 3;
    // The header write failed (a full disk at start); the readings followed
    // once there was room again.
    QTest::newRow("no header") << crlf(
        {"2024-03-05 21:07:09,17.53,0.00", "2024-03-05 21:07:11,17,55,0,01", "bad"})
                               << LogStart::NoHeader << 2 << 1 << 3;
    // The damaged first line is reported through `start` alone; it doesn't count as a skipped
    // line.
    QTest::newRow("the header cut short")
        << crlf({"Date Time, mp", "2024-03-05 21:07:09,17.53,0.00", "2024-03-05 21:07:11,17.55,0.01"})
        << LogStart::TornFirstLine << 2 << 0 << 0;
    QTest::newRow("the header cut short, the first reading run into it")
        << crlf({"Date Ti2024-03-05 21:07:09,17.53,0.00", "2024-03-05 21:07:11,17.55,0.01"})
        << LogStart::TornFirstLine << 1 << 0 << 0;
    QTest::newRow("a blank first line")
        << crlf({"", "2024-03-05 21:07:09,17.53,0.00"}) << LogStart::TornFirstLine << 1 << 0 << 0;
    // Without a reading on the next line there is nothing to show that this was ever a log.
    QTest::newRow("the header cut short and nothing after it")
        << std::string("Date Time, mp") << notALog << 0 << 0 << 0;

    // Community standard files: a reading is a line with a local time and
    // a value; a blank value is no reading and no fault.
    const LogStart standard = LogStart::SkyglowFile;
    const LogStart malformed = LogStart::MalformedSkyglowFile;
    QTest::newRow("standard file") << standardFile(
        35, kColumns,
        {"2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;3.4;145;0.71;21.43",
         "2026-03-18T21:04:50.000Z;2026-03-18T22:04:50.000Z;;;;21.44",
         "2026-03-18T21:04:52.000;2026-03-18T22:04:52.000;3.4;145;0.71;",
         "2026-03-18T21:04:54.000;2026-03-18T22:04:5x.000;3.4;145;0.71;21.45",
         "2026-03-18T21:04:56.000;2026-03-18T22:04:56.000;21.46", "",
         "2026-03-18T21:04:58;2026-03-18T22:04:58;3.4;145;0.71;21.47"})
                                   << standard << 3 << 2 << 39;
    // Eight columns, two of them after MSAS. The value must come from the column named MSAS, not
    // from the last field.
    QTest::newRow("36 lines, columns of another logger")
        << standardFile(36,
                        "UTC Date & Time, Local Date & Time, Enclosure Temperature, Sky Temperature, "
                        "Frequency, MSAS, ZP, SequenceNumber",
                        {"2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;3.4;-20.1;0.71;21.43;20.5;1"})
        << standard << 1 << 0 << 0;
    QTest::newRow("the end before the stated length") << standardFile(
        20, kColumns, {"2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;3.4;145;0.71;21.43"}, 35)
                                                      << standard << 1 << 0 << 0;
    // Neither way of finding the end works: there is no end mark, and the text stops after 19
    // lines, short of the stated 35.
    QTest::newRow("a header that never ends")
        << standardFile(20, kColumns, {}, 35, false) << malformed << 0 << 0 << 0;
    QTest::newRow("no reading column")
        << standardFile(35, "UTC Date & Time, Local Date & Time, Temperature", {}) << malformed << 0 << 0
        << 0;
    QTest::newRow("no local time column")
        << standardFile(35, "UTC Date & Time, MSAS", {}) << malformed << 0 << 0 << 0;
    // The end mark is in place here, so it doesn't make up for a length that can't be used.
    QTest::newRow("no number of header lines")
        << standardFile(35, kColumns, {}, -1) << malformed << 0 << 0 << 0;
}

void ReadingLogTest::readsAWholeLog()
{
    QFETCH(std::string, text);
    QFETCH(LogStart, start);
    QFETCH(int, readings);
    QFETCH(int, skippedLines);
    QFETCH(int, firstSkippedLine);

    const ReadingLogContents contents = readReadingLog(text);
    QCOMPARE(contents.start, start);
    QCOMPARE(static_cast<int>(contents.readings.size()), readings);
    QCOMPARE(contents.skippedLines, skippedLines);
    QCOMPARE(contents.firstSkippedLine, firstSkippedLine);
}

// The expected numbers are those of Unix time for the same fields read as UTC. The rows before
// 1970 matter because a division that rounds towards zero would put them on the wrong day.
void ReadingLogTest::countsWallClockSeconds_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("the start") << "1970-01-01 00:00:00" << qint64(0);
    // Going back from -1 has to give the last second of the previous day, so the day must be
    // rounded down to -1, with 86399 seconds left over.
    QTest::newRow("a second before") << "1969-12-31 23:59:59" << qint64(-1);
    QTest::newRow("a March evening") << "2024-03-05 21:07:09" << qint64(1709672829);
    // 2000 is a leap year although it is a century, as it can be divided by 400; 1900 in the next
    // row is not.
    QTest::newRow("a leap day") << "2000-02-29 12:00:00" << qint64(951825600);
    QTest::newRow("long ago") << "1900-01-01 00:00:00" << qint64(-2208988800);
}

void ReadingLogTest::countsWallClockSeconds()
{
    QFETCH(QString, moment);
    QFETCH(qint64, seconds);

    // The moment is brought in through the log line parser, with two zeros added only to make the
    // line complete.
    const auto reading = parseLogLine(moment.toStdString() + ",0.00,0.00");
    QVERIFY(reading);
    QCOMPARE(wallClockSeconds(reading->moment), seconds);
    const LocalDateTime back = wallClockAt(seconds);
    // The way back must give the very same text, which checks `wallClockAt` against
    // `wallClockSeconds`.
    QCOMPARE(QString::fromStdString(formatTimestamp(kLogLinePattern, back, RegionalSettings{})), moment);
}

void ReadingLogTest::ticksTheTimeAxis_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QStringList>("labels");

    // A tick may fall on the first second of the range, as 19:00 does. The last is 05:00, since
    // 06:00 lies past the end at 05:30.
    QTest::newRow("a night, hourly") << qint64(at(2024, 3, 5, 19, 0, 0)) << qint64(at(2024, 3, 6, 5, 30, 0))
                                     << QStringList{"19:00", "20:00", "21:00", "22:00", "23:00", "00:00",
                                                    "01:00", "02:00", "03:00", "04:00", "05:00"};
    // Ticks stand on round clock times and not at steps from the start: from 21:07:09 the first
    // one is 21:07:10, and after 21:08:30 the next would lie past 21:08:39.
    QTest::newRow("a minute and a half, every 10 s")
        << qint64(at(2024, 3, 5, 21, 7, 9)) << qint64(at(2024, 3, 5, 21, 8, 39))
        << QStringList{"21:07:10", "21:07:20", "21:07:30", "21:07:40", "21:07:50",
                       "21:08:00", "21:08:10", "21:08:20", "21:08:30"};
    // Thirty hours at a step of three. The range contains 21:00 and 00:00 twice, so the labels
    // carry the date to stay distinct.
    QTest::newRow("more than a day repeats no time")
        << qint64(at(2024, 3, 5, 20, 0, 0)) << qint64(at(2024, 3, 7, 2, 0, 0))
        << QStringList{"03-05 21:00", "03-06 00:00", "03-06 03:00", "03-06 06:00", "03-06 09:00",
                       "03-06 12:00", "03-06 15:00", "03-06 18:00", "03-06 21:00", "03-07 00:00"};
    // Every second midnight, the first being the one after the start at 20:00 on the 20th. The
    // step runs on through the leap day, from 02-29 to 03-02, instead of starting anew with the
    // month.
    QTest::newRow("three weeks, by the day")
        << qint64(at(2024, 2, 20, 20, 0, 0)) << qint64(at(2024, 3, 12, 5, 0, 0))
        << QStringList{"2024-02-21", "2024-02-23", "2024-02-25", "2024-02-27", "2024-02-29", "2024-03-02",
                       "2024-03-04", "2024-03-06", "2024-03-08", "2024-03-10", "2024-03-12"};
}

void ReadingLogTest::ticksTheTimeAxis()
{
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QStringList, labels);

    QStringList shown;
    for (const TimeTick &tick : timeTicks(TimeRange{first, last})) {
        // Both ends are allowed. A tick outside them would be drawn beyond the plotted range.
        QVERIFY(tick.at >= first && tick.at <= last);
        shown.append(QString::fromStdString(tick.label));
    }
    QCOMPARE(shown, labels);
}

// A log with a single reading has the same first and last moment, a range of no width on which
// nothing could be scaled. It is widened by 30 s to each side, giving 60 s with the reading in the
// middle, and that must be enough for at least one tick.
void ReadingLogTest::widensASingleMoment()
{
    const std::int64_t moment = at(2024, 3, 5, 21, 7, 9);
    const TimeRange range = timeRangeOf(moment, moment);
    QCOMPARE(range.first, moment - 30);
    QCOMPARE(range.last, moment + 30);
    QVERIFY(!timeTicks(range).empty());
}

// Creates no application object: the functions tested here need neither an event loop nor a
// display.
QTEST_APPLESS_MAIN(ReadingLogTest)
#include "tst_readinglog.moc"
