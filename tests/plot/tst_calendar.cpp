// A season at a glance: logs of several runs in a night, a run over days, a
// gap and an overlap placed on the nights' grid by their timestamps, and the
// --calendar command drawing them, with a site's twilight, without a display.

#include "calendarplot.h"
#include "filefixture.h"
#include "logstream.h"
#include "nightgrid.h"
#include "readinglogformat.h"
#include "svglabels.h"
#include "wallclock.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::int64_t wallOf(int month, int day, int hour, int minute)
{
    return wallClockSeconds(LocalDateTime{2026, month, day, hour, minute, 0});
}

// A run every 60 s from `from` for `hours`, at one reading and CSF.
QByteArray runOf(std::int64_t from, double hours, double mpsas, double csf)
{
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    for (std::int64_t at = from; at < from + std::int64_t(hours * 3600); at += 60)
        log += QByteArray::fromStdString(composeLogLine(wallClockAt(at), mpsas, csf, RegionalSettings{}))
               + "\r\n";
    return log;
}

} // namespace

class CalendarTest : public QObject
{
    Q_OBJECT

private slots:
    void placesEveryRunByItsTimestamps();
    void command_data();
    void command();
    void saysOneNight();
    void fitsItsWords_data();
    void fitsItsWords();
    void takesInEveryDusk();

private:
    QString write(const QString &name, const QByteArray &content);
    QStringList season();
    QTemporaryDir folder_;
};

QString CalendarTest::write(const QString &name, const QByteArray &content)
{
    return writeTestFile(folder_, name, content);
}

// 1 March: two runs (21:00-23:00 at 20, 01:00-03:00 at 21); 2 March: none;
// 3 March 20:00 to 5 March 08:00 one run at 19, cloudy (CSF 5); on 4 March
// another log over it from 22:00 to 23:00 at 21.
QStringList CalendarTest::season()
{
    return {write(QStringLiteral("a.csv"), runOf(wallOf(3, 1, 21, 0), 2, 20.0, 0.1)),
            write(QStringLiteral("b.csv"), runOf(wallOf(3, 2, 1, 0), 2, 21.0, 0.1)),
            write(QStringLiteral("c.csv"), runOf(wallOf(3, 3, 20, 0), 36, 19.0, 5.0)),
            write(QStringLiteral("d.csv"), runOf(wallOf(3, 4, 22, 0), 1, 21.0, 5.0))};
}

void CalendarTest::placesEveryRunByItsTimestamps()
{
    const std::optional<LogZone> zone = namedLogZone(QStringLiteral("Europe/Berlin"));
    NightGrid grid(2.0);
    for (const QString &path : season()) {
        LogTimeline timeline(zone->years);
        QCOMPARE(
            streamLog(path, timeline, [&grid](const PlacedReading &reading) { grid.add(reading); }).failure,
            LogStreamFailure::None);
    }
    const std::int64_t first = NightGrid::nightOf(wallOf(3, 1, 22, 0));
    QCOMPARE(grid.firstNight(), first);
    // The night of 4 March runs to the morning of the 5th.
    QCOMPARE(grid.lastNight(), first + 3);
    const auto cellAt = [&](int day, int hour, int minute) {
        const std::int64_t wall = wallOf(3, day, hour, minute);
        const std::int64_t night = NightGrid::nightOf(wall);
        return grid.cell(night,
                         static_cast<int>((wall - NightGrid::noonOf(night)) / NightGrid::kCellSeconds));
    };
    // Both runs of the first night, the morning one on the evening's row.
    QCOMPARE(*meanOf(*cellAt(1, 22, 0)), 20.0);
    QCOMPARE(NightGrid::nightOf(wallOf(3, 2, 2, 0)), first);
    QCOMPARE(*meanOf(*cellAt(2, 2, 0)), 21.0);
    // The gap between them and the night without a log are empty.
    QVERIFY(!cellAt(1, 23, 30));
    QVERIFY(!cellAt(2, 22, 0));
    // The run over days fills the day between its nights too, cloudy.
    QVERIFY(isCloudy(*cellAt(4, 12, 0)));
    QCOMPARE(*meanOf(*cellAt(4, 12, 0)), 19.0);
    // Where two logs overlap, the cell averages them.
    QCOMPARE(*meanOf(*cellAt(4, 22, 10)), 20.0);
    QVERIFY(!cellAt(5, 8, 30));
}

void CalendarTest::command_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("options");

    QTest::newRow("PNG") << "season.png" << QStringList{};
    QTest::newRow("PNG with a site's twilight") << "twilight.png" << QStringList{"--site=52.52,13.40"};
    QTest::newRow("SVG with a site's twilight") << "season.svg" << QStringList{"--site=52.52,13.40"};
}

void CalendarTest::command()
{
    QFETCH(QString, picture);
    QFETCH(QStringList, options);

    const QString plotPath = folder_.filePath(picture);
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  season() << write(QStringLiteral("notes.txt"), "not a log\r\n")
                           << QStringLiteral("--calendar") << QStringLiteral("-o") << plotPath
                           << QStringLiteral("--tz=Europe/Berlin") << options);
    QVERIFY(command.waitForFinished(120000));
    const QString out = QString::fromUtf8(command.readAllStandardOutput());
    const QString err = QString::fromUtf8(command.readAllStandardError());
    // The stray file is named and its code returned; the season is drawn.
    QCOMPARE(command.exitCode(), 3);
    QVERIFY2(err.contains(QLatin1String("notes.txt is not a Noxel Zenitor reading log")), qPrintable(err));
    QVERIFY2(out.contains(QLatin1String("of 4 log(s) drawn, 4 nights")), qPrintable(out));
    if (picture.endsWith(QLatin1String(".png"))) {
        const QImage image(plotPath);
        QCOMPARE(image.size(), QSize(1200, 600));
        // The cloudy run shows grey, the clear nights in the map's colours.
        bool grey = false;
        for (int x = 0; x < image.width() && !grey; ++x)
            for (int y = 0; y < image.height() && !grey; ++y)
                grey = image.pixelColor(x, y) == QColor(150, 150, 150);
        QVERIFY(grey);
        if (!options.isEmpty()) {
            // Dusk and dawn are drawn on the nights with readings, and no
            // line runs through the night of 2 March, which has none: the
            // second of four rows in the map from y 44 to 540.
            const auto orangeIn = [&image](int top, int bottom) {
                int found = 0;
                for (int y = top; y < bottom; ++y) {
                    for (int x = 91; x < 1100; ++x) {
                        const QColor colour = image.pixelColor(x, y);
                        found += colour.red() > 230 && colour.green() > 100 && colour.green() < 180
                                         && colour.blue() < 60
                                     ? 1
                                     : 0;
                    }
                }
                return found;
            };
            QVERIFY(orangeIn(50, 160) > 0);
            QCOMPARE(orangeIn(176, 284), 0);
        }
    } else {
        QSvgRenderer svg(plotPath);
        QVERIFY(svg.isValid());
    }
}

void CalendarTest::saysOneNight()
{
    const QString plotPath = folder_.filePath(QStringLiteral("one.png"));
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {write(QStringLiteral("one.csv"), runOf(wallOf(3, 1, 21, 0), 2, 20.0, 0.1)),
                   QStringLiteral("--calendar"), QStringLiteral("-o"), plotPath,
                   QStringLiteral("--tz=Europe/Berlin")});
    QVERIFY(command.waitForFinished(120000));
    QCOMPARE(command.exitCode(), 0);
    const QString out = QString::fromUtf8(command.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String("of 1 log(s) drawn, 1 night\n")), qPrintable(out));
}

void CalendarTest::fitsItsWords_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("the usual size") << "1200x600" << 0;
    QTest::newRow("a narrower picture, fewer hours") << "900x500" << 0;
    QTest::newRow("too narrow for the legend") << "640x400" << 1;
}

// The hours are labelled at steps that leave them room, and a picture too
// narrow for its legend is refused with the width it needs.
void CalendarTest::fitsItsWords()
{
    QFETCH(QString, size);
    QFETCH(int, exitCode);

    const QString logPath = folder_.filePath(QStringLiteral("autumn.csv"));
    if (!QFile::exists(logPath)) {
        QProcess made;
        made.start(QStringLiteral(NOXEL_STATION_LOG),
                   {logPath, QStringLiteral("--from=2026-10-20T12:00"), QStringLiteral("--days=10"),
                    QStringLiteral("--every=120"), QStringLiteral("--tz=Europe/Berlin")});
        QVERIFY(made.waitForFinished(120000));
        QCOMPARE(made.exitCode(), 0);
    }
    const QString plotPath = folder_.filePath(QStringLiteral("autumn-%1.svg").arg(size));
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  {logPath, QStringLiteral("--calendar"), QStringLiteral("-o"), plotPath,
                   QStringLiteral("--tz=Europe/Berlin"), QStringLiteral("--site=52.52,13.40"),
                   QStringLiteral("--size=") + size});
    QVERIFY(command.waitForFinished(120000));
    const QString err = QString::fromUtf8(command.readAllStandardError());
    QVERIFY2(command.exitCode() == exitCode, qPrintable(err));
    if (exitCode != 0) {
        QVERIFY2(
            err.contains(QStringLiteral("--size=%1 is too narrow for the title, the hours and the legend "
                                        "to show whole: give at least ")
                             .arg(size)),
            qPrintable(err));
        QVERIFY(!QFile::exists(plotPath));
        return;
    }
    const std::vector<SvgLabel> labels = svgTimeLabels(plotPath);
    QVERIFY(labels.size() >= 3);
    const QString crowded = firstCrowdedLabel(labels);
    QVERIFY2(crowded.isEmpty(), qPrintable(crowded));
}

// Nightly logs from 19:00 across the autumn change: after it dusk falls
// before the first reading, and the map reaches back to show it.
void CalendarTest::takesInEveryDusk()
{
    const QString nightly = folder_.filePath(QStringLiteral("nightly"));
    QVERIFY(QDir().mkpath(nightly));
    QProcess made;
    made.start(QStringLiteral(NOXEL_STATION_LOG),
               {nightly, QStringLiteral("--nightly"), QStringLiteral("--from=2026-10-23T12:00"),
                QStringLiteral("--days=4"), QStringLiteral("--every=120"),
                QStringLiteral("--tz=Europe/Berlin"), QStringLiteral("--site=52.52,13.40")});
    QVERIFY(made.waitForFinished(120000));
    QCOMPARE(made.exitCode(), 0);
    QStringList arguments;
    for (const QString &name : QDir(nightly).entryList({QStringLiteral("*.csv")}))
        arguments << QDir(nightly).filePath(name);
    const QString plotPath = folder_.filePath(QStringLiteral("nightly.svg"));
    QProcess command;
    command.start(QStringLiteral(NOXEL_PLOT_COMMAND),
                  arguments << QStringLiteral("--calendar") << QStringLiteral("-o") << plotPath
                            << QStringLiteral("--tz=Europe/Berlin") << QStringLiteral("--site=52.52,13.40"));
    QVERIFY(command.waitForFinished(120000));
    QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
    const std::vector<SvgLabel> labels = svgTimeLabels(plotPath);
    QVERIFY(!labels.empty());
    QCOMPARE(labels.front().text, QStringLiteral("18:00"));
}

QTEST_MAIN(CalendarTest)
#include "tst_calendar.moc"
