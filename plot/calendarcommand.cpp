/*
 * Gathers the readings of several logs into one grid of nights and draws that grid as a single
 * picture. A log that cannot be read does not stop the others, but its exit code is remembered and
 * returned even when the picture is drawn.
 */
#include "calendarcommand.h"

#include "calendarplot.h"
#include "exitcodes.h"
#include "nightcommand.h"

#include <cstdio>

int drawCalendar(const PlotRequest &request)
{
    NightGrid grid(request.cloudThreshold);
    std::size_t readings = 0;
    int logs = 0;
    std::optional<int> firstFailure;
    for (const QString &path : request.logPaths) {
        // Each log is its own run, with its own clock.
        LogTimeline timeline(request.zone.years);
        LogTally tally;
        const std::optional<int> failure = readLogFor(
            path, timeline, [&grid](const PlacedReading &reading) { grid.add(reading); }, tally);
        if (failure) {
            // value_or keeps a code that is already set, so the first failure is the one reported.
            firstFailure = firstFailure.value_or(*failure);
            continue;
        }
        readings += tally.readings;
        ++logs;
    }
    if (grid.empty()) {
        // A failure is returned here only if no log was read; otherwise an empty grid means logs
        // without readings.
        if (firstFailure && logs == 0)
            return *firstFailure;
        complain(QStringLiteral("the logs hold no readings to draw"));
        return kNoReadings;
    }
    // Both ends count, and so do empty nights between them: nights 10 to 14 make 5.
    const std::int64_t nights = grid.lastNight() - grid.firstNight() + 1;
    const QString title = QStringLiteral("%1 nights from %2 logs").arg(nights).arg(logs);
    const CalendarPlot calendar(grid, request.zone, request.site, request.cloudThreshold, title);
    if (!calendar.save(request.plotPath, request.format, request.size)) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    std::printf("%s: %zu readings of %d log(s) drawn, %lld nights\n", qPrintable(request.plotPath), readings,
                logs, static_cast<long long>(nights));
    return firstFailure.value_or(kPlotted);
}
