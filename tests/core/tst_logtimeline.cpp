// The log's wall-clock times placed in true time by a zone's offsets, in
// the order of the lines: a made-up zone that goes from +1 h to +2 h and
// back, a log that begins inside the repeated hour, a time the monitor never
// writes, and a clock set back by hand.

#include "logtimeline.h"
#include "wallclock.h"

#include <QtTest>

namespace {

std::int64_t wall(int month, int day, int hour, int minute)
{
    return wallClockSeconds(LocalDateTime{2026, month, day, hour, minute, 0});
}

// Winter time +1 h, summer time +2 h from 29 March 01:00 UTC to 25 October
// 01:00 UTC.
ZoneYear madeUpYear(int year)
{
    const std::int64_t start = wallClockSeconds(LocalDateTime{year, 1, 1, 0, 0, 0}) - 3 * 86400;
    return {{start, 3600, "WT"}, {wall(3, 29, 1, 0), 7200, "ST"}, {wall(10, 25, 1, 0), 3600, "WT"}};
}

} // namespace

class LogTimelineTest : public QObject
{
    Q_OBJECT

private slots:
    void beginsInsideTheRepeatedHour();
    void readsASkippedTimeAfterTheChange();
    void continuesAClockSetBack();
    void tellsWallClockAndUtcOnTheLine();
};

void LogTimelineTest::beginsInsideTheRepeatedHour()
{
    LogTimeline timeline(madeUpYear);
    // 02:30 happens twice: the first line is taken for the first time, the
    // later 02:10 for the second.
    QCOMPARE(timeline.place(wall(10, 25, 2, 30)), wall(10, 25, 0, 30));
    QCOMPARE(timeline.place(wall(10, 25, 2, 50)), wall(10, 25, 0, 50));
    QCOMPARE(timeline.place(wall(10, 25, 2, 10)), wall(10, 25, 1, 10));
    QCOMPARE(timeline.stretches().size(), std::size_t(2));
    QCOMPARE(timeline.stretches().back().abbreviation, std::string("WT"));
    QVERIFY(!timeline.stretches().back().setBack);
}

void LogTimelineTest::readsASkippedTimeAfterTheChange()
{
    LogTimeline timeline(madeUpYear);
    QCOMPARE(timeline.place(wall(3, 29, 1, 50)), wall(3, 29, 0, 50));
    // 02:20 does not exist that night; read with the offset before it.
    QCOMPARE(timeline.place(wall(3, 29, 2, 20)), wall(3, 29, 1, 20));
    QCOMPARE(timeline.place(wall(3, 29, 3, 30)), wall(3, 29, 1, 30));
}

void LogTimelineTest::continuesAClockSetBack()
{
    LogTimeline timeline(madeUpYear);
    const std::int64_t first = timeline.place(wall(1, 10, 22, 0));
    timeline.place(wall(1, 10, 22, 0) + 2);
    timeline.place(wall(1, 10, 22, 0) + 4);
    // Set back by a minute: the line goes on one step (2 s) later.
    QCOMPARE(timeline.place(wall(1, 10, 21, 59) + 4), first + 6);
    QCOMPARE(timeline.place(wall(1, 10, 21, 59) + 6), first + 8);
    QCOMPARE(timeline.stretches().size(), std::size_t(2));
    QVERIFY(timeline.stretches().back().setBack);
}

void LogTimelineTest::tellsWallClockAndUtcOnTheLine()
{
    LogTimeline timeline(madeUpYear);
    const std::int64_t placed = timeline.place(wall(7, 1, 23, 0));
    QCOMPARE(wallAt(timeline.stretches(), placed), wall(7, 1, 23, 0));
    QCOMPARE(utcAt(timeline.stretches(), placed), wall(7, 1, 21, 0));
    QCOMPARE(placedAt(timeline.stretches(), wall(7, 1, 21, 0)), placed);
    QCOMPARE(isoMoment(wall(7, 1, 21, 0), 7200), std::string("2026-07-01T23:00:00+02:00"));
    QCOMPARE(isoMoment(wall(1, 1, 5, 0), -5 * 3600 - 1800), std::string("2025-12-31T23:30:00-05:30"));
}

QTEST_APPLESS_MAIN(LogTimelineTest)
#include "tst_logtimeline.moc"
