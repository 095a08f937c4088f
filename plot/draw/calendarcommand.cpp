/*
 * Reads the logs one after another through a shared judge of the sky, adds each reading with its
 * judgement to one grid, and draws the grid. A failed log is skipped and its exit code kept for
 * the end. The width is checked between building the plot and saving it, because only the finished
 * plot knows how much room its texts need.
 */
#include "calendarcommand.h"

#include "calendarplot.h"
#include "exitcodes.h"
#include "labelfit.h"
#include "nightcommand.h"
#include "sitelevels.h"

#include <cstdio>

namespace {

// Only for nouns that take a plain s: 1 gives "1 night", 0 gives "0 nights".
QString counted(std::int64_t count, const char *noun)
{
    return QStringLiteral("%1 %2%3")
        .arg(count)
        .arg(QLatin1String(noun))
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

int drawCalendar(const PlotRequest &request)
{
    NightGrid grid(request.rule.cloudThreshold);
    std::size_t readings = 0;
    int logs = 0;
    std::optional<int> firstFailure;
    // Declared outside the loop, so that all the logs are judged with the same object.
    SiteSkyLevels levels(request, nullptr);
    for (qsizetype index = 0; index < request.logPaths.size(); ++index) {
        LogTally tally;
        const std::optional<int> failure = readJudged(
            request, index, levels,
            [&grid](const PlacedReading &reading, SkyJudgement judgement) { grid.add(reading, judgement); },
            tally);
        if (failure) {
            firstFailure = firstFailure.value_or(*failure);
            continue;
        }
        readings += tally.readings;
        ++logs;
    }
    if (grid.empty()) {
        if (firstFailure && logs == 0)
            return *firstFailure;
        complain(QStringLiteral("the logs hold no readings to draw"));
        return kNoReadings;
    }
    const std::int64_t nights = grid.lastNight() - grid.firstNight() + 1;
    const QString title = QStringLiteral("%1 from %2").arg(counted(nights, "night"), counted(logs, "log"));
    const CalendarPlot calendar(grid, request.zone, request.site, request.rule, title);
    // This comes before save(), so a refused width returns its code without a picture being
    // written.
    if (const std::optional<int> refused = refusedAsTooNarrow(
            request, calendar.narrowestWhole(), QStringLiteral("the title, the hours and the legend")))
        return *refused;
    if (!calendar.save(request.plotPath, request.format, request.size)) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    std::printf("%s: %zu readings of %d log(s) drawn, %s\n", qPrintable(request.plotPath), readings, logs,
                qPrintable(counted(nights, "night")));
    // kPlotted is returned only if every log was read; a picture missing a log still reports that
    // failure.
    return firstFailure.value_or(kPlotted);
}
