/*
 * Draws one night's log into a picture and gives the outcome as an exit code, complaining where a
 * step fails or lines were skipped. Readings stream straight into a collector as they are placed,
 * and the timeline passed along with them supplies the clock stretches. Once the whole log is
 * read, the two are joined into the series that the plot is made from and saved.
 */
#include "nightcommand.h"

#include "exitcodes.h"
#include "nightplot.h"
#include "nightseries.h"

#include <QFileInfo>

#include <cstdio>

namespace {

QString notAReadingLogMessage(const QString &logPath)
{
    // The header is passed with its length, since a string view need not end in a null. Both
    // values fill one arg call, so a "%2" in the path is not taken for a place marker.
    return QStringLiteral("%1 is not a Noxel Zenitor reading log: its first line is not \"%2\" and no "
                          "reading follows")
        .arg(logPath,
             QString::fromUtf8(kReadingLogHeader.data(), static_cast<int>(kReadingLogHeader.size())));
}

void warnAboutTheLines(const QString &logPath, const LogTally &tally)
{
    if (tally.start == LogStart::NoHeader)
        complain(QStringLiteral("%1 has no header line; drawn from its reading lines").arg(logPath));
    else if (tally.start == LogStart::TornFirstLine)
        complain(QStringLiteral("%1: its first line is cut short or garbled, not the header; drawn from the "
                                "reading lines after it")
                     .arg(logPath));
    if (tally.skippedLines > 0) {
        complain(QStringLiteral("%1: skipped %2 line(s) that hold no reading, the first at line %3")
                     .arg(logPath)
                     .arg(tally.skippedLines)
                     .arg(tally.firstSkippedLine));
    }
}

} // namespace

// An empty result means the log was read; otherwise it holds the exit code, and the complaint is
// already made. The tally is set either way, but the warnings about its lines come only after a
// success.
std::optional<int> readLogFor(const QString &path, LogTimeline &timeline,
                              const std::function<void(const PlacedReading &)> &sink, LogTally &tally)
{
    const LogStreamResult result = streamLog(path, timeline, sink);
    tally = result.tally;
    switch (result.failure) {
    case LogStreamFailure::IsAFolder:
        complain(QStringLiteral("cannot read %1: it is a folder").arg(path));
        return kFileError;
    case LogStreamFailure::CannotRead:
        complain(QStringLiteral("cannot read %1: %2").arg(path, result.error));
        return kFileError;
    case LogStreamFailure::NotAReadingLog:
        complain(notAReadingLogMessage(path));
        return kNotAReadingLog;
    case LogStreamFailure::None:
        break;
    }
    warnAboutTheLines(path, tally);
    return std::nullopt;
}

int drawNight(const PlotRequest &request)
{
    const QString &logPath = request.logPaths.first();
    LogTimeline timeline(request.zone.years);
    NightCollector collector(static_cast<std::size_t>(request.size.width()));
    LogTally tally;
    if (const std::optional<int> failure = readLogFor(
            logPath, timeline, [&](const PlacedReading &reading) { collector.add(reading); }, tally))
        return *failure;
    if (tally.readings == 0) {
        complain(QStringLiteral("%1 holds no readings to draw").arg(logPath));
        return kNoReadings;
    }

    // The stretches are asked for only now, when the whole log has gone through the timeline.
    const NightSeries night = collector.finish(timeline.stretches());
    NightPlot plot(night, QFileInfo(logPath).fileName());
    if (!plot.save(request.plotPath, request.format, request.size)) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    std::printf("%s: %zu readings drawn\n", qPrintable(request.plotPath), tally.readings);
    return kPlotted;
}
