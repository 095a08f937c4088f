// The log's local times placed in true time, in the zone of the machine
// that draws it: both changes of clocks in Europe/Berlin and
// America/New_York, and a clock set back by hand, read from real files.

#include "logstream.h"
#include "logzone.h"
#include "readinglogformat.h"
#include "timeaxis.h"
#include "wallclock.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

namespace {

// Takes the fields in the moment's own zone and drops the offset, as a log line does. In Berlin's
// autumn night 00:30 UTC and 01:30 UTC both come out as 02:30:00, and that ambiguity is what the
// timeline has to undo.
LocalDateTime localOf(const QDateTime &moment)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()};
}

// The lines a monitor in `zone` writes every `step` seconds from `utc`.
QByteArray logOf(const QTimeZone &zone, qint64 utc, int step, int count)
{
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    for (int i = 0; i < count; ++i) {
        // The steps are taken in UTC seconds and then turned into local time, so the written times
        // jump or repeat just where the zone changes its clocks. The product is widened to 64 bits
        // before it is taken.
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(utc + qint64(i) * step, zone);
        log += QByteArray::fromStdString(composeLogLine(localOf(moment), 20.5, 0.1, RegionalSettings{}))
               + "\r\n";
    }
    return log;
}

// The text must carry its offset: without one, Qt::ISODate would read it in the zone of the
// machine running the test. "2026-10-25T00:30:00+02:00" is 22:30 UTC on the 24th.
qint64 utcOf(const char *isoWithOffset)
{
    return QDateTime::fromString(QString::fromLatin1(isoWithOffset), Qt::ISODate).toSecsSinceEpoch();
}

bool hasLabel(const std::vector<TimeTick> &ticks, const std::string &label)
{
    return std::any_of(ticks.begin(), ticks.end(), [&](const TimeTick &tick) { return tick.label == label; });
}

} // namespace

class LogZoneTest : public QObject
{
    Q_OBJECT

private slots:
    void placesEveryLineWhenItWasTaken_data();
    void placesEveryLineWhenItWasTaken();
    void continuesAClockSetBackByHand();
    void refusesAnUnknownZone();

private:
    // The timeline comes in by reference because the tests read its stretches after the log has
    // passed through it.
    std::vector<PlacedReading> placed(const QByteArray &log, const LogZone &zone, LogTimeline &timeline);
    QTemporaryDir folder_;
};

// Writes the log to a real file and streams it back through the caller's timeline, collecting the
// readings in the order they arrive. A file that can't be written gives an empty list, which the
// callers' size checks turn into a failure.
std::vector<PlacedReading> LogZoneTest::placed(const QByteArray &log, const LogZone &zone,
                                               LogTimeline &timeline)
{
    Q_UNUSED(zone);
    const QString path = folder_.filePath(QStringLiteral("night.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size())
        return {};
    // Closing flushes what QFile still buffers, so the whole log is on disk before streamLog reads
    // the path.
    file.close();
    std::vector<PlacedReading> readings;
    streamLog(path, timeline, [&](const PlacedReading &reading) { readings.push_back(reading); });
    return readings;
}

void LogZoneTest::placesEveryLineWhenItWasTaken_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<qint64>("firstUtc");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("zones");
    QTest::addColumn<QString>("changeLabel");

    // Five hours across each change, a reading every 10 s.
    QTest::newRow("Berlin, autumn: 03:00 CEST back to 02:00 CET")
        << "Europe/Berlin" << utcOf("2026-10-25T00:30:00+02:00") << 10 << 1800 << "CEST then CET"
        << "02:00 CET";
    QTest::newRow("Berlin, spring: 02:00 CET on to 03:00 CEST")
        << "Europe/Berlin" << utcOf("2026-03-29T00:00:00+01:00") << 10 << 1800 << "CET then CEST"
        << "03:00 CEST";
    QTest::newRow("New York, autumn: 02:00 EDT back to 01:00 EST")
        << "America/New_York" << utcOf("2026-11-01T00:00:00-04:00") << 10 << 1800 << "EDT then EST"
        << "01:00 EST";
    QTest::newRow("New York, spring: 02:00 EST on to 03:00 EDT")
        << "America/New_York" << utcOf("2026-03-08T00:00:00-05:00") << 10 << 1800 << "EST then EDT"
        << "03:00 EDT";
    // The same five hours at a finer step, 9000 times 2 s. The empty change label tells the test
    // to look for no tick of a change.
    QTest::newRow("Berlin, an ordinary night")
        << "Europe/Berlin" << utcOf("2026-01-10T21:00:00+01:00") << 2 << 9000 << "CET"
        << "";
}

void LogZoneTest::placesEveryLineWhenItWasTaken()
{
    QFETCH(QString, zone);
    QFETCH(qint64, firstUtc);
    QFETCH(int, step);
    QFETCH(int, count);
    QFETCH(QString, zones);
    QFETCH(QString, changeLabel);

    const std::optional<LogZone> logZone = namedLogZone(zone);
    // Stops here if the zone isn't known, since the optional is dereferenced below.
    QVERIFY(logZone);
    LogTimeline timeline(logZone->years);
    const std::vector<PlacedReading> readings =
        placed(logOf(QTimeZone(zone.toUtf8()), firstUtc, step, count), *logZone, timeline);
    // A wrong count ends the test before the loop indexes the readings and before front() and
    // back() are called.
    QCOMPARE(readings.size(), std::size_t(count));
    // True elapsed time: no fold, no gap, each at its moment.
    for (int i = 0; i < count; ++i)
        QCOMPARE(readings[std::size_t(i)].at, firstUtc + qint64(i) * step);

    const TimeRange range{readings.front().at, readings.back().at};
    QCOMPARE(QString::fromStdString(zoneNamesOver(range, timeline.stretches())), zones);
    if (!changeLabel.isEmpty())
        QVERIFY(hasLabel(timeTicks(range, timeline.stretches()), changeLabel.toStdString()));
}

// The log holds 900 lines, then 600 more that start at 22:20:00. Reading 900 is therefore expected
// at the true time 22:30:00, and the last, number 1499, at 22:49:58, while the log itself says
// 22:39:58.
void LogZoneTest::continuesAClockSetBackByHand()
{
    // 22:00:00 to 22:29:58, then a time service sets the clock back ten
    // minutes: 22:20:00 again, in the same zone.
    QByteArray log = QByteArray(kReadingLogHeader.data()) + "\r\n";
    const auto line = [&](int minute, int second) {
        log += QByteArray::fromStdString(composeLogLine(LocalDateTime{2026, 1, 10, 22, minute, second}, 20.5,
                                                        0.1, RegionalSettings{}))
               + "\r\n";
    };
    for (int s = 0; s < 30 * 60; s += 2)
        line(s / 60, s % 60);
    for (int s = 20 * 60; s < 40 * 60; s += 2)
        line(s / 60, s % 60);

    const std::optional<LogZone> zone = namedLogZone(QStringLiteral("Europe/Berlin"));
    LogTimeline timeline(zone->years);
    const std::vector<PlacedReading> readings = placed(log, *zone, timeline);
    QCOMPARE(readings.size(), std::size_t(900 + 600));
    const qint64 first = utcOf("2026-01-10T22:00:00+01:00");
    // Two seconds a line right across the set-back: the first line after it follows the last one
    // before it, and doesn't land on the earlier 22:20:00.
    for (std::size_t i = 0; i < readings.size(); ++i)
        QCOMPARE(readings[i].at, first + qint64(i) * 2);

    // One stretch before the set-back and one after it, the second marked as set back by hand.
    // Both lie in the same zone, so the zone is named once below.
    QCOMPARE(timeline.stretches().size(), std::size_t(2));
    QVERIFY(timeline.stretches().back().setBack);
    const TimeRange range{readings.front().at, readings.back().at};
    QCOMPARE(QString::fromStdString(zoneNamesOver(range, timeline.stretches())), QString("CET"));
    QVERIFY(hasLabel(timeTicks(range, timeline.stretches()), "22:20 set back"));
    // The labels after it are the log's own times again.
    QCOMPARE(wallAt(timeline.stretches(), readings.back().at),
             wallClockSeconds(LocalDateTime{2026, 1, 10, 22, 39, 58}));
}

void LogZoneTest::refusesAnUnknownZone()
{
    // An unknown name gives an empty result, not some fallback zone; the known name after it shows
    // that the lookup doesn't simply refuse everything.
    QVERIFY(!namedLogZone(QStringLiteral("Europe/Atlantis")));
    QVERIFY(namedLogZone(QStringLiteral("America/New_York")));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(LogZoneTest)
#include "tst_logzone.moc"
