// The whole-night plot: the chart drawn from a small log, and the
// noxel-zenitor-plot command run as the observer runs it, without a display.

#include "nightplot.h"
#include "noxelversion.h"
#include "readinglog.h"
#include "skybands.h"
#include "svglabels.h"
#include "timestamp.h"
#include "wallclock.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

namespace {

// Four readings across midnight, one of them a meter fault.
const QByteArray kSmallNight = "Date Time, mpsas, CSF\r\n"
                               "2024-03-05 23:58:00,20.10,0.00\r\n"
                               "2024-03-05 23:59:00,-1.00,10.55\r\n"
                               "2024-03-06 00:01:00,20.30,7.10\r\n"
                               "2024-03-06 00:02:00,20.40,5.35\r\n";

// The view is given its length and looks into the caller's bytes without copying them, so the log
// has to outlive the call to the parser. Of the result, just the readings are kept.
std::vector<LogReading> readingsOf(const QByteArray &log)
{
    return readReadingLog(std::string_view(log.constData(), static_cast<std::size_t>(log.size()))).readings;
}

// Two dummy values complete the moment to a whole log line, so the log's own parser reads it and
// the result is on the same count of seconds as the plot's time axis. The moment must be written
// as in the log, since the parsed line is dereferenced at once.
double secondsOf(const char *moment)
{
    const auto reading = parseLogLine(std::string(moment) + ",0,0");
    return static_cast<double>(wallClockSeconds(reading->moment));
}

struct CommandResult
{
    // Stays -1 when the command hung, crashed or never started. The tests expect codes from 0 to
    // 4, so such a run fails on its exit code.
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// Works in two ways. Some tests build a NightPlot in this process and look at its series and axes;
// others run the built command through runCommand() and judge its exit code, its messages and the
// file it leaves. Qt Test calls a slot once for each row of the slot of the same name ending in
// _data. The expected codes are 0 for a picture or an answer, 1 for bad arguments, 2 for a file
// that can't be read or written, 3 for a file that is no log and 4 for a log without readings.
class NightPlotTest : public QObject
{
    Q_OBJECT

private slots:
    void drawsEveryReading();
    void spansTheNight();
    void leavesOutALoneLineOutOfOrder();
    void breaksTheLineAtAGap();
    void drawsTheMoonsAltitude();
    void saysWhatItLeftOut_data();
    void saysWhatItLeftOut();
    void keepsTheMainChartsScale_data();
    void keepsTheMainChartsScale();
    void fitsTheScalesToTheNight_data();
    void fitsTheScalesToTheNight();
    void command_data();
    void command();
    void drawsAnSvg();
    void labelsTheTimeAxisWhole_data();
    void labelsTheTimeAxisWhole();
    void drawsAShortDipAmongAMillionReadings();
    void refuses_data();
    void refuses();
    void failsOnAFullDisk_data();
    void failsOnAFullDisk();
    void tellsAboutItself_data();
    void tellsAboutItself();

private:
    CommandResult runCommand(const QStringList &arguments);
    QString write(const QString &name, const QByteArray &content);

    // Shared by all the tests of one run and removed with the object. Files stay from test to
    // test, so names must differ wherever a test checks that a file is absent.
    QTemporaryDir folder_;
};

// The two minutes from 23:59 to 00:01 count as no gap, so each series holds all four readings. A
// fault stays in the line as a point and isn't dropped.
void NightPlotTest::drawsEveryReading()
{
    NightPlot night(nightSeriesOf(readingsOf(kSmallNight)), QStringLiteral("small"));
    QCOMPARE(night.mpsasSeries()->count(), 4);
    QCOMPARE(night.csfSeries()->count(), 4);
    QCOMPARE(night.mpsasSeries()->pen().color(), QColor(Qt::blue));
    QCOMPARE(night.csfSeries()->pen().color(), QColor(Qt::red));
    // The fault is drawn at 0, its CSF as it is.
    QCOMPARE(night.mpsasSeries()->at(1).y(), 0.0);
    QCOMPARE(night.csfSeries()->at(1).y(), 10.55);
}

// The axis runs from the first reading to the last with no margin. Midnight gets a label though no
// reading was taken at that moment.
void NightPlotTest::spansTheNight()
{
    NightPlot night(nightSeriesOf(readingsOf(kSmallNight)), QStringLiteral("small"));
    QCOMPARE(night.timeAxis()->min(), secondsOf("2024-03-05 23:58:00"));
    QCOMPARE(night.timeAxis()->max(), secondsOf("2024-03-06 00:02:00"));
    // Qt offers the labels only through a non-const call.
    QVERIFY(const_cast<QCategoryAxis *>(night.timeAxis())
                ->categoriesLabels()
                .contains(QStringLiteral("00:00:00")));
}

// A lone line stamped an hour early is no setting back of the clock: it is
// left out, and the line runs on as one stretch.
void NightPlotTest::leavesOutALoneLineOutOfOrder()
{
    const QByteArray log = "Date Time, mpsas, CSF\r\n"
                           "2024-03-05 23:00:00,20.10,0.00\r\n"
                           "2024-03-05 23:00:02,20.20,0.00\r\n"
                           "2024-03-05 22:00:04,20.30,0.00\r\n"
                           "2024-03-05 23:00:06,20.40,0.00\r\n";
    const NightSeries series = nightSeriesOf(readingsOf(log));
    QCOMPARE(series.readings, std::size_t(3));
    QCOMPARE(series.stretches.size(), std::size_t(1));
    // From 23:00:00 to 23:00:06. Had the early line counted, the range would begin at 22:00:04 and
    // be 3602 s long.
    QCOMPARE(series.range.last - series.range.first, std::int64_t(6));
}

// Two hours without a reading: no line is drawn across them, and the
// legend still names each line once.
void NightPlotTest::breaksTheLineAtAGap()
{
    const QByteArray log = "Date Time, mpsas, CSF\r\n"
                           "2024-03-05 23:00:00,20.10,0.00\r\n"
                           "2024-03-05 23:00:02,20.20,0.10\r\n"
                           "2024-03-06 01:00:00,20.30,0.20\r\n"
                           "2024-03-06 01:00:02,20.40,0.30\r\n";
    NightPlot night(nightSeriesOf(readingsOf(log)), QStringLiteral("gap"), {}, NightPlot::Scale::Fitted);
    // Two of the four readings: the plot's accessor gives the series on one side of the gap, not
    // the whole night.
    QCOMPARE(night.mpsasSeries()->count(), 2);
    QCOMPARE(night.csfSeries()->count(), 2);
    int lines = 0;
    for (const QAbstractSeries *series : night.chart()->series())
        lines += series->type() == QAbstractSeries::SeriesTypeLine ? 1 : 0;
    // Two quantities times two sides of the gap. Each side is a series of its own, which is what
    // keeps a line from being drawn across.
    QCOMPARE(lines, 4);
    // Laid out and drawn, the legend shows what it holds.
    QVERIFY(night.save(folder_.filePath(QStringLiteral("gap.png")), PlotFormat::Png, QSize(800, 400)));
    QStringList named;
    // Qt's legend makes a marker for each series, so mpsas and CSF would each appear twice. The
    // check is on the visible markers, as the surplus ones may exist as long as they are hidden.
    for (QLegendMarker *marker : night.chart()->legend()->markers()) {
        if (marker->isVisible())
            named << marker->label();
    }
    QCOMPARE(named, QStringList({"mpsas", "CSF"}));
}

// With the site known, the moon's altitude runs over the night on a scale
// of its own, from the horizon to the zenith.
void NightPlotTest::drawsTheMoonsAltitude()
{
    // Berlin's full moon of 3 January 2026, high in the south near midnight.
    const QByteArray log = "Date Time, mpsas, CSF\r\n"
                           "2026-01-03 22:00:00,18.10,0.00\r\n"
                           "2026-01-03 23:00:00,18.20,0.10\r\n";
    const NightSeries series = nightSeriesOf(readingsOf(log));
    Ephemeris sky(Site{52.52, 13.40, 34});
    NightPlot night(series, QStringLiteral("moon"), {}, NightPlot::Scale::Fitted);
    night.addMoonAltitude(moonAltitudeOver(sky, series));
    // Also guards the calls below, which dereference the pointer.
    QVERIFY(night.moonSeries());
    // An hour in steps of five minutes, both ends included, makes 12 + 1 = 13 points.
    QCOMPARE(night.moonSeries()->count(), 13);
    for (const QPointF &point : night.moonSeries()->points()) {
        // Works the altitude out again for each point from the site and the point's own time,
        // apart from the curve that was drawn. The two need to agree within 0.05 degrees, not
        // exactly.
        const double altitude = moonAltitude(Site{52.52, 13.40, 34}, static_cast<std::int64_t>(point.x()));
        QVERIFY2(std::abs(point.y() - altitude) < 0.05, qPrintable(QString::number(point.y())));
        // Bounds known from the sky of that night. They catch an error shared by both
        // calculations, which the comparison above would let through.
        QVERIFY(point.y() > 40 && point.y() < 90);
    }
}

void NightPlotTest::saysWhatItLeftOut_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("drawn");

    const QByteArray header = "Date Time, mpsas, CSF\r\n";
    QTest::newRow("a line at 99.99")
        << header + kSmallNight.mid(header.size()) + "2024-03-06 00:03:00,99.99,0.00\r\n"
        << "left out 1 reading(s) no sky can give (darker than 30 mpsas), the first at line 6" << 4;
    QTest::newRow("a lone line an hour early")
        << header
               + "2024-03-05 23:00:00,20.10,0.00\r\n2024-03-05 22:00:02,20.20,0.00\r\n"
                 "2024-03-05 23:00:04,20.30,0.00\r\n"
        << "left out 1 lone line(s) stamped out of the order of the lines around them, the first at line 3"
        << 2;
}

// Leaving readings out is a notice and no failure: the command still exits with 0, names the log
// and the first line concerned on stderr, and gives the count of what it did draw on stdout.
void NightPlotTest::saysWhatItLeftOut()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, said);
    QFETCH(int, drawn);
    const QString logPath = write(QStringLiteral("leftout.csv"), log);
    const CommandResult result =
        runCommand({logPath, QStringLiteral("-o"), folder_.filePath(QStringLiteral("leftout.png"))});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains(logPath + QStringLiteral(": ") + said), qPrintable(result.err));
    QVERIFY2(result.out.contains(QStringLiteral(": %1 readings drawn").arg(drawn)), qPrintable(result.out));
}

void NightPlotTest::keepsTheMainChartsScale_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // A CSF of 0.00 lies below the usual bottom of 6, so the scale opens down to 0. In the next
    // row the lowest value is the CSF of 7.00, and the bottom stays at 6.
    QTest::newRow("readings and CSF inside 6 to 22")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 21:00:00,18.00,0.00\r\n"
                      "2024-03-05 21:00:02,18.50,0.25\r\n")
        << 0.0 << 22.0;
    QTest::newRow("a bright twilight above the CSF")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 19:00:00,9.50,7.00\r\n") << 6.0 << 22.0;
    // The top gives way in the same manner: 25.00 lies above 22, so the scale ends at 25 while the
    // bottom stays at 6.
    QTest::newRow("a reading above 22")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 21:00:00,25.00,8.00\r\n") << 6.0 << 25.0;
}

// No scale is asked for, so this is the plot's default. Here both axes must show the same limits,
// unlike the fitted scale, which gives the CSF limits of its own.
void NightPlotTest::keepsTheMainChartsScale()
{
    QFETCH(QByteArray, log);
    QFETCH(double, low);
    QFETCH(double, high);

    NightPlot night(nightSeriesOf(readingsOf(log)), QStringLiteral("scale"));
    for (const QValueAxis *axis : {night.leftAxis(), night.rightAxis()}) {
        QCOMPARE(axis->min(), low);
        QCOMPARE(axis->max(), high);
    }
}

void NightPlotTest::fitsTheScalesToTheNight_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("csfHigh");

    // A dark night's detail, 20.5 against 21.2, over two whole magnitudes.
    QTest::newRow("a dark night") << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 23:00:00,20.50,0.10\r\n"
                                                "2024-03-05 23:00:02,21.20,0.30\r\n")
                                  << 20.0 << 22.0 << 0.5;
    // Limits are whole magnitudes, but a reading may not sit on or close to one. 21.90 is 0.1
    // short of 22, so the top moves to 23, and 21.00 lies right on a limit, so the bottom moves to
    // 20. The CSF is 0 throughout, yet its axis still reaches 0.5 and never shrinks to nothing.
    QTest::newRow("a reading near a whole magnitude keeps a margin")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 23:00:00,21.90,0.00\r\n"
                      "2024-03-05 23:00:02,21.00,0.00\r\n")
        << 20.0 << 23.0 << 0.5;
    // Readings no sky can give stretch nothing.
    QTest::newRow("a line at 99.99 left out")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 23:00:00,20.50,0.10\r\n"
                      "2024-03-05 23:00:02,99.99,0.30\r\n2024-03-05 23:00:04,21.20,0.30\r\n")
        << 20.0 << 22.0 << 0.5;
    // Two equal readings side by side bear each other out, but they are left out all the same:
    // what decides is that no sky can give the value, not that it differs from its neighbours.
    QTest::newRow("a few at 100000 left out")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 23:00:00,20.50,0.10\r\n"
                      "2024-03-05 23:00:02,100000.00,0.30\r\n2024-03-05 23:00:04,100000.00,0.30\r\n"
                      "2024-03-05 23:00:06,21.20,0.30\r\n")
        << 20.0 << 22.0 << 0.5;
    // A single reading is enough for a scale: 9.50 lies between 9 and 10, and a CSF of 7.00 is
    // given a top of 8.
    QTest::newRow("twilight and a high CSF")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 19:00:00,9.50,7.00\r\n") << 9.0 << 10.0 << 8.0;
}

void NightPlotTest::fitsTheScalesToTheNight()
{
    QFETCH(QByteArray, log);
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, csfHigh);

    NightPlot night(nightSeriesOf(readingsOf(log)), QStringLiteral("fitted"), {}, NightPlot::Scale::Fitted);
    QCOMPARE(night.leftAxis()->min(), low);
    QCOMPARE(night.leftAxis()->max(), high);
    // The CSF on its own scale on the right, from 0.
    QCOMPARE(night.rightAxis()->min(), 0.0);
    // Compared with a tolerance, as the top may come out of floating-point steps.
    QVERIFY2(std::abs(night.rightAxis()->max() - csfHigh) < 1e-9,
             qPrintable(QString::number(night.rightAxis()->max())));
    // The limits alone don't show which line is drawn against which axis, so the attachment is
    // checked too. The cast is there because Qt offers attachedAxes() as a non-const call.
    QVERIFY(const_cast<QLineSeries *>(night.csfSeries())
                ->attachedAxes()
                .contains(const_cast<QValueAxis *>(night.rightAxis())));
    QVERIFY(const_cast<QLineSeries *>(night.mpsasSeries())
                ->attachedAxes()
                .contains(const_cast<QValueAxis *>(night.leftAxis())));
}

// An empty stdout or stderr text matches any output. For stderr, command() then asks for more:
// that the command said nothing of its own.
void NightPlotTest::command_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutText");
    QTest::addColumn<QString>("stderrText");

    QTest::newRow("a night") << kSmallNight << 0 << "4 readings drawn"
                             << "";
    // The comma parts the fields and also marks the decimals, so "17,53,0,00" has to be read as
    // 17.53 and 0.00.
    QTest::newRow("a decimal-comma night")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 21:07:09,17,53,0,00\r\n"
                      "2024-03-05 21:07:11,17,61,0,04\r\n")
        << 0 << "2 readings drawn"
        << "";
    QTest::newRow("a bad line is skipped and counted")
        << QByteArray("Date Time, mpsas, CSF\r\n2024-03-05 21:07:09,17.53,0.00\r\n"
                      "2024-03-05 21:07:1\r\n2024-03-05 21:07:13,17.61,0.04\r\n")
        << 0 << "2 readings drawn"
        << "skipped 1 line(s) that hold no reading, the first at line 3";
    // The header write failed at start (a full disk) or was cut short; the
    // readings after it are the night all the same.
    QTest::newRow("a night without its header")
        << QByteArray("2024-03-05 21:07:09,17.53,0.00\r\n2024-03-05 21:07:11,17.61,0.04\r\n") << 0
        << "2 readings drawn"
        << "has no header line; drawn from its reading lines";
    QTest::newRow("a night whose header was cut short")
        << QByteArray("Date Time, mp\r\n2024-03-05 21:07:09,17.53,0.00\r\n2024-03-05 21:07:11,17.61,0.04\r\n")
        << 0 << "2 readings drawn"
        << "its first line is cut short or garbled, not the header; drawn from the reading lines after it";
    // Neither its first line nor the line after it belongs to a log, so the file is refused. The
    // two rows above have a missing or broken header too, but reading lines follow, and those are
    // enough to draw from.
    QTest::newRow("another CSV file") << QByteArray("name,value\r\nsky,dark\r\n") << 3 << ""
                                      << "is not a Noxel Zenitor reading log: its first line is not "
                                         "\"Date Time, mpsas, CSF\"";
    // A long run of one byte with no line end in it: the file must be refused although its first
    // line never ends.
    QTest::newRow("a binary file") << QByteArray(100000, '\xAB') << 3 << ""
                                   << "is not a Noxel Zenitor reading log";
    QTest::newRow("an empty file") << QByteArray() << 3 << ""
                                   << "is not a Noxel Zenitor reading log";
    // The header is right, so this is a log, but an empty one: code 4, where an empty file gets 3.
    QTest::newRow("a run without readings") << QByteArray("Date Time, mpsas, CSF\r\n") << 4 << ""
                                            << "holds no readings to draw";
}

void NightPlotTest::command()
{
    QFETCH(QByteArray, log);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutText);
    QFETCH(QString, stderrText);

    // Each row names its files after its own tag, so a picture left by an earlier row can't stand
    // in for this one's or spoil the check that none was drawn.
    const QString logPath = write(QStringLiteral("%1.csv").arg(QTest::currentDataTag()), log);
    const QString plotPath = folder_.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
    const CommandResult result = runCommand({logPath, QStringLiteral("-o"), plotPath});

    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.contains(stdoutText), qPrintable(result.out));
    QVERIFY2(result.err.contains(stderrText), qPrintable(result.err));
    if (exitCode == 0) {
        // Looks for the command's own prefix and not for an empty stderr, since Qt or the platform
        // may write lines there that are no complaint of the command.
        if (stderrText.isEmpty())
            QVERIFY2(!result.err.contains(QLatin1String("noxel-zenitor-plot:")), qPrintable(result.err));
        // A file that can't be decoded gives a null image of size 0x0, so the size check also
        // proves that the PNG is readable. 1200x600 is what the command draws when no size is
        // given.
        const QImage plot(plotPath);
        QCOMPARE(plot.size(), QSize(1200, 600));
    } else {
        // A refused log must leave no picture behind, not even an empty one.
        QVERIFY(!QFile::exists(plotPath));
    }
}

void NightPlotTest::drawsAnSvg()
{
    const QString logPath = write(QStringLiteral("svg.csv"), kSmallNight);
    // The ending is in capitals on purpose: the kind of picture is taken from it whatever its
    // case.
    const QString plotPath = folder_.filePath(QStringLiteral("night.SVG"));
    const CommandResult result =
        runCommand({logPath, QStringLiteral("-o"), plotPath, QStringLiteral("--size=800x400")});
    QCOMPARE(result.exitCode, 0);
    QSvgRenderer svg(plotPath);
    QVERIFY(svg.isValid());
    // The view box is in pixels and has to match --size, while the width and height checked below
    // are the printed size in millimetres.
    QCOMPARE(svg.viewBox(), QRect(0, 0, 800, 400));
    // Its size at 96 to the inch, as browsers take it: 800 px are 211.67 mm.
    QFile file(plotPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The size stands in the root element, so the head of the file is enough. 400 px make 400 / 96
    // x 25.4 = 105.833 mm.
    const QByteArray head = file.read(2048);
    QVERIFY2(head.contains("width=\"211.667mm\" height=\"105.833mm\""), head.constData());

    // Drawn with an offset, the picture is not of the readings as given: its
    // title says so.
    const QString offsetPath = folder_.filePath(QStringLiteral("offset.svg"));
    // The offset is given as 0.1 and must come back in the title with its sign and two decimals,
    // +0.10, next to the log's file name.
    QCOMPARE(runCommand({logPath, QStringLiteral("-o"), offsetPath, QStringLiteral("--offset=0.1")}).exitCode,
             0);
    QFile offset(offsetPath);
    QVERIFY(offset.open(QIODevice::ReadOnly));
    QVERIFY(offset.readAll().contains("<title>svg.csv, readings +0.10 mag (--offset)</title>"));
}

// A station's long run: a million steady readings a second apart and, in
// the middle, one reading of a passing light. The picture keeps it.
void NightPlotTest::labelsTheTimeAxisWhole_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("zone");

    // The rows share one log and differ in width and zone. The size goes to --size and into the
    // picture's name, so each row needs a size of its own.
    QTest::newRow("three nights across") << "1200x600"
                                         << "UTC";
    QTest::newRow("three nights a little narrower") << "1000x600"
                                                    << "Europe/Berlin";
    QTest::newRow("three nights in a small picture") << "700x400"
                                                     << "UTC";
}

// A three-night log gives fewer ticks, not cut ones, as the picture narrows.
void NightPlotTest::labelsTheTimeAxisWhole()
{
    QFETCH(QString, size);
    QFETCH(QString, zone);

    const QString logPath = folder_.filePath(QStringLiteral("three-nights.csv"));
    // The first row to run makes the log, and the later rows find it in the shared folder. It is
    // built by the station-log program, with one reading a minute over three days.
    if (!QFile::exists(logPath)) {
        QProcess made;
        made.start(QStringLiteral(NOXEL_STATION_LOG),
                   {logPath, QStringLiteral("--from=2026-04-03T12:00"), QStringLiteral("--days=3"),
                    QStringLiteral("--every=60"), QStringLiteral("--tz=UTC")});
        QVERIFY(made.waitForFinished(120000));
        QCOMPARE(made.exitCode(), 0);
    }
    const QString plotPath = folder_.filePath(QStringLiteral("three-nights-%1.svg").arg(size));
    const CommandResult result =
        runCommand({logPath, QStringLiteral("-o"), plotPath, QStringLiteral("--size=") + size,
                    QStringLiteral("--tz=") + zone});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const std::vector<SvgLabel> labels = svgTimeLabels(plotPath);
    // An axis with no labels would have no crowded ones either, so a few must be there before the
    // next check means anything.
    QVERIFY(labels.size() >= 3);
    // Gives back the first label that is crowded, or an empty string when there is none; the text
    // then serves as the failure message.
    const QString crowded = firstCrowdedLabel(labels);
    QVERIFY2(crowded.isEmpty(), qPrintable(crowded));
}

// The log is a million seconds long, over eleven days, and the picture 1000 pixels wide, so about
// a thousand readings fall on each column. Drawing every n-th reading would almost surely lose the
// single one at 15.00, and averaging would flatten it.
void NightPlotTest::drawsAShortDipAmongAMillionReadings()
{
    constexpr int kReadings = 1000000;
    const QString logPath = folder_.filePath(QStringLiteral("million.csv"));
    {
        // The block ends the file's life before the command starts, which flushes and closes it.
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray log = "Date Time, mpsas, CSF\r\n";
        const std::int64_t start = wallClockSeconds(LocalDateTime{2026, 1, 5, 18, 0, 0});
        for (int i = 0; i < kReadings; ++i) {
            // One reading alone, index 500007, differs from the steady 21.00.
            const char *value = i == kReadings / 2 + 7 ? ",15.00,0.00\r\n" : ",21.00,0.00\r\n";
            log += QByteArray::fromStdString(
                       formatTimestamp(kLogLinePattern, wallClockAt(start + i), RegionalSettings{}))
                   + value;
            // A line is 32 bytes, so the whole log is about 32 MB. It goes to disk whenever the
            // buffer passes 1 MiB, and the write after the loop takes what is left over.
            if (log.size() > (1 << 20)) {
                QVERIFY(file.write(log) == log.size());
                log.clear();
            }
        }
        QVERIFY(file.write(log) == log.size());
    }
    const QString plotPath = folder_.filePath(QStringLiteral("million.png"));
    const CommandResult result = runCommand({logPath, QStringLiteral("-o"), plotPath,
                                             QStringLiteral("--size=1000x500"), QStringLiteral("--tz=UTC")});
    QCOMPARE(result.exitCode, 0);
    // Thinning the line for the picture must not change the count, which is of the readings and
    // not of the points drawn.
    QVERIFY2(result.out.contains(QLatin1String("1000000 readings drawn")), qPrintable(result.out));

    // The steady sky lies on one row of blue; the dip reaches far below it.
    const QImage plot = QImage(plotPath).convertToFormat(QImage::Format_RGB32);
    // Pure blue is (0, 0, 255). The limits let slightly blended edge pixels pass, but one half
    // blue and half white, (128, 128, 255), doesn't count.
    const auto isBlue = [](QRgb pixel) {
        return qBlue(pixel) > 180 && qRed(pixel) < 110 && qGreen(pixel) < 110;
    };
    int steadyRow = -1;
    int bluesOnSteadyRow = 0;
    // Finds the row with the most blue pixels, which is the steady line. On equal counts the upper
    // row is kept.
    for (int y = 0; y < plot.height(); ++y) {
        int blues = 0;
        for (int x = 0; x < plot.width(); ++x)
            blues += isBlue(plot.pixel(x, y)) ? 1 : 0;
        if (blues > bluesOnSteadyRow) {
            bluesOnSteadyRow = blues;
            steadyRow = y;
        }
    }
    // More than half of the 1000 columns: proof that the row found is the line across the picture
    // and not some blue text or mark.
    QVERIFY(bluesOnSteadyRow > 500);
    int lowestBlue = steadyRow;
    // Image rows count downwards, so a lower value has a larger row number. The scan goes from the
    // steady row down and keeps the last row with any blue in it.
    for (int y = steadyRow; y < plot.height(); ++y) {
        for (int x = 0; x < plot.width(); ++x) {
            if (isBlue(plot.pixel(x, y)))
                lowestBlue = y;
        }
    }
    // 21 to 15 on a scale from 6 to 22: well over a hundred rows down.
    QVERIFY2(lowestBlue - steadyRow > 100, qPrintable(QString::number(lowestBlue - steadyRow)));
}

// %LOG% and %DIR% stand for paths not known until the test runs; refuses() fills them in.
void NightPlotTest::refuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrText");

    QTest::newRow("a log that does not exist") << QStringList{"%DIR%/missing.csv", "-o", "%DIR%/missing.png"}
                                               << 2 << "cannot read %DIR%/missing.csv";
    QTest::newRow("a folder") << QStringList{"%DIR%", "-o", "%DIR%/folder.png"} << 2 << "it is a folder";
    QTest::newRow("a picture of another kind")
        << QStringList{"%LOG%", "-o", "%DIR%/night.jpg"} << 1 << "must end in .png or .svg";
    QTest::newRow("a picture in a missing folder") << QStringList{"%LOG%", "-o", "%DIR%/no/such/night.png"}
                                                   << 2 << "cannot write %DIR%/no/such/night.png";
    QTest::newRow("no picture named") << QStringList{"%LOG%"} << 1 << "usage: noxel-zenitor-plot LOG.csv -o";
    QTest::newRow("a size that is no size")
        << QStringList{"%LOG%", "-o", "%DIR%/size.png", "--size=big"} << 1 << "give the size as WIDTHxHEIGHT";
    QTest::newRow("a size too large for a picture")
        << QStringList{"%LOG%", "-o", "%DIR%/huge.png", "--size=20000x600"} << 1
        << "each from 16 to 16384 pixels";
    // 640x360 lies within the allowed sizes, yet it is refused before anything is drawn, because
    // the site and the zone make the summary longer than that width can show.
    QTest::newRow("a picture too narrow for its legend and summary")
        << QStringList{"%LOG%", "-o", "%DIR%/narrow.png", "--size=640x360", "--site=52.52,13.40", "--tz=UTC"}
        << 1 << "--size=640x360 is too narrow for the legend and the summary to show whole: give at least";
    QTest::newRow("an unknown time zone") << QStringList{"%LOG%", "-o", "%DIR%/zone.png", "--tz=Mars/Olympus"}
                                          << 1 << "Mars/Olympus: no such time zone";
    // A latitude ends at 90 degrees, so 95 is refused though it is a proper number.
    QTest::newRow("a site off the globe") << QStringList{"%LOG%", "-o", "%DIR%/site.png", "--site=95,10"} << 1
                                          << "give the site as LAT,LON[,ELEVATION] with decimal points";
    // With commas as decimal marks the text falls into four parts, 52, 5, 13 and 4, where two or
    // three are expected. It must be refused and not read as latitude 52, longitude 5.
    QTest::newRow("a site in decimal commas")
        << QStringList{"%LOG%", "-o", "%DIR%/site.png", "--site=52,5,13,4"} << 1 << "with decimal points";
    QTest::newRow("a cloud threshold that is no number")
        << QStringList{"%LOG%", "-o", "%DIR%/cloud.png", "--cloud-threshold=lots"} << 1
        << "give the cloud threshold as a CSF of 0 or more";
    QTest::newRow("a summary of another form")
        << QStringList{"%LOG%", "--summary=xml"} << 1 << "--summary (text) or --summary=json";
    // Several logs go together with --calendar alone; without it a second log is a usage error.
    QTest::newRow("two logs without --calendar") << QStringList{"%LOG%", "%LOG%", "-o", "%DIR%/two.png"} << 1
                                                 << "usage: noxel-zenitor-plot LOG.csv -o";
    QTest::newRow("a calendar without a picture")
        << QStringList{"%LOG%", "--calendar"} << 1 << "usage: noxel-zenitor-plot LOG.csv -o";
}

void NightPlotTest::refuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrText);

    const QString logPath = write(QStringLiteral("refused.csv"), kSmallNight);
    // QFETCH gave this test its own copy of the list, so the arguments can be changed in place
    // without touching the table.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%LOG%"), logPath).replace(QLatin1String("%DIR%"), folder_.path());
    // The expected message names the same path, so it needs the same replacement.
    stderrText.replace(QLatin1String("%DIR%"), folder_.path());

    const CommandResult result = runCommand(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(stderrText), qPrintable(result.err));
}

// A full disk: each output, through a link to /dev/full, exits 2 and says
// so, draws nothing it claims, and the device stays a device.
void NightPlotTest::failsOnAFullDisk_data()
{
    // The name's ending picks the kind of picture, and the options choose what is written; -o gets
    // the link in each row.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("a PNG") << "full.png" << QStringList{};
    QTest::newRow("an SVG") << "full.svg" << QStringList{};
    QTest::newRow("a calendar in SVG") << "calendar.svg" << QStringList{"--calendar"};
    QTest::newRow("the export") << "full.csv" << QStringList{"--export=csv"};
}

void NightPlotTest::failsOnAFullDisk()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
#ifdef Q_OS_WIN
    QSKIP("a full disk's device is POSIX's");
#endif
    // /dev/full accepts being opened and fails each write with "no space left". Where a system
    // lacks it, the test is skipped and doesn't fail.
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        QSKIP("no /dev/full here");
    // The second ending keeps the log apart from full.csv, the link that the export row writes to.
    const QString logPath = write(QStringLiteral("full.csv.log"), kSmallNight);
    const QString link = folder_.filePath(name);
    // QFile::link() fails when the name is taken, so a leftover is cleared first. On a link this
    // removes the link itself and not the device.
    QFile::remove(link);
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
    const CommandResult result = runCommand(QStringList{logPath, QStringLiteral("-o"), link} + options);
    QVERIFY2(result.exitCode == 2, qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("cannot write ") + link), qPrintable(result.err));
    // The claim of success belongs after the write has succeeded, so neither word may appear on
    // stdout here.
    QVERIFY2(!result.out.contains(QLatin1String("drawn")) && !result.out.contains(QLatin1String("exported")),
             qPrintable(result.out));
    // A command that wrote a new file beside the target and renamed it into place would have
    // replaced the link with a plain file.
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

// Each option comes with texts that must all appear on stdout. For the version the line end is
// part of the text, so nothing may follow the number.
void NightPlotTest::tellsAboutItself_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("stdoutTexts");

    QTest::newRow("--help") << "--help"
                            << QStringList{"Usage: ", "LOG", "--output <FILE>", "--size <WIDTHxHEIGHT>",
                                           "--version"};
    QTest::newRow("-h") << "-h" << QStringList{"Usage: "};
    QTest::newRow("--version") << "--version" << QStringList{"noxel-zenitor-plot " NOXEL_VERSION "\n"};
    QTest::newRow("-v") << "-v" << QStringList{"noxel-zenitor-plot " NOXEL_VERSION "\n"};
}

// The option stands alone, without a log or a picture, so it must be answered before the command
// looks for either.
void NightPlotTest::tellsAboutItself()
{
    QFETCH(QString, option);
    QFETCH(QStringList, stdoutTexts);

    const CommandResult result = runCommand({option});
    QCOMPARE(result.exitCode, 0);
    for (const QString &text : stdoutTexts)
        QVERIFY2(result.out.contains(text), qPrintable(result.out));
    QVERIFY2(!result.err.contains(QLatin1String("noxel-zenitor-plot:")), qPrintable(result.err));
}

// Runs the built command to its end and returns its exit code and both outputs. Everything but a
// normal exit comes back as a default CommandResult with the code -1, so the callers need no check
// of their own for a crash or a hang.
CommandResult NightPlotTest::runCommand(const QStringList &arguments)
{
    QProcess command;
    // No platform and no display given: the command must find its own way.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND), arguments);
    // A generous bound that only catches a hang.
    if (!command.waitForFinished(120000)) {
        // The process must have ended before its QProcess goes out of scope, hence the second wait
        // after the kill.
        command.kill();
        command.waitForFinished();
        return {};
    }
    // After a crash the exit code means nothing, so it isn't passed on.
    if (command.exitStatus() != QProcess::NormalExit)
        return {};
    return {command.exitCode(), QString::fromLocal8Bit(command.readAllStandardOutput()),
            QString::fromLocal8Bit(command.readAllStandardError())};
}

// Replaces a file of the same name and returns its full path. It stops the whole run when the
// fixture can't be written: QVERIFY leaves by a plain return and can't be used in a function that
// returns a value.
QString NightPlotTest::write(const QString &name, const QByteArray &content)
{
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

// Makes a QApplication, which the charts built in this process need. The command under test runs
// in a process of its own and gets nothing from it.
QTEST_MAIN(NightPlotTest)
#include "tst_nightplot.moc"
