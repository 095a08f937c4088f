/*
 * Reads logs for the plot commands and draws the picture and summary of a single log. readLogFor
 * is the shared way in: it streams a file, or replays a recorded log, adds the request's offset,
 * and turns failures into a message and an exit code. drawNight sends the readings through one
 * judge to the collector, the cloudy spells and the summaries together. The judge, the summaries
 * and the collector are then finished in that order, and the picture is built from what they give.
 */
#include "nightcommand.h"

#include "exitcodes.h"
#include "labelfit.h"
#include "nightplot.h"
#include "nightseries.h"
#include "nightsummary.h"
#include "sitelevels.h"
#include "skybands.h"
#include "skyquality.h"

#include <QFileInfo>

#include <cstdio>

namespace {

QString notAReadingLogMessage(const QString &logPath, LogStart start)
{
    if (start == LogStart::MalformedSkyglowFile)
        return QStringLiteral("%1 is not a readable skyglow data file: its header does not end within the "
                              "number of lines its third line gives, or names no \"Local Date & Time\" and "
                              "\"MSAS\" columns before its units line")
            .arg(logPath);
    return QStringLiteral("%1 is not a Noxel Zenitor reading log: its first line is not \"%2\" and no "
                          "reading follows")
        .arg(logPath,
             QString::fromUtf8(kReadingLogHeader.data(), static_cast<int>(kReadingLogHeader.size())));
}

// How the log starts is one of several cases, so at most one of the first two messages is given;
// the counts after it are independent and can each add a line.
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
    if (tally.impossibleReadings > 0) {
        complain(
            QStringLiteral("%1: left out %2 reading(s) no sky can give (darker than %3 mpsas), the first "
                           "at line %4")
                .arg(logPath)
                .arg(tally.impossibleReadings)
                .arg(kDarkestPossibleReading)
                .arg(tally.firstImpossibleLine));
    }
    if (tally.strayLines > 0) {
        complain(QStringLiteral("%1: left out %2 lone line(s) stamped out of the order of the lines around "
                                "them, the first at line %3")
                     .arg(logPath)
                     .arg(tally.strayLines)
                     .arg(tally.firstStrayLine));
    }
}

void printSummary(const PlotRequest &request, const std::vector<NightSummary> &nights)
{
    if (request.summary == SummaryForm::Json)
        std::fputs(summaryJson(nights, request.zone, request.rule).constData(), stdout);
    else if (request.summary == SummaryForm::Text)
        std::fputs(summaryText(nights, request.zone, request.rule).toUtf8().constData(), stdout);
    // Pushes the summary out before later messages go to standard error, so the two keep their
    // order where both end up in one place.
    std::fflush(stdout);
}

// The log's name, and the offset when one was added: the picture is then
// not of the readings as the meter gave them.
QString plotTitle(const QString &logPath, const PlotRequest &request)
{
    const QString name = QFileInfo(logPath).fileName();
    if (request.offset == 0)
        return name;
    // The plus is added by hand, as the number brings just its own minus: 0.1 becomes +0.10 and
    // -0.25 stays -0.25.
    return QStringLiteral("%1, readings %2%3 mag (--offset)")
        .arg(name, request.offset > 0 ? QStringLiteral("+") : QString())
        .arg(request.offset, 0, 'f', 2);
}

// Nights without a known share are left out, so the result can be shorter than the list of nights
// and its places need not match theirs.
std::vector<double> moonLitShares(const std::vector<NightSummary> &nights)
{
    std::vector<double> shares;
    for (const NightSummary &night : nights) {
        if (night.moonIlluminatedFraction)
            shares.push_back(*night.moonIlluminatedFraction);
    }
    return shares;
}

} // namespace

namespace {

// With an offset the returned function refers to the caller's sink and must not outlive it. The
// callers here use it within the one call that creates it.
std::function<void(const PlacedReading &)> withOffset(const PlotRequest &request,
                                                      const std::function<void(const PlacedReading &)> &sink)
{
    const double offset = request.offset;
    if (offset == 0)
        return sink;
    return [offset, &sink](PlacedReading reading) {
        // A value below zero marks a meter fault and not a brightness; shifted by an offset it
        // could pass for a reading.
        if (reading.mpsas >= 0)
            reading.mpsas += offset;
        sink(reading);
    };
}

} // namespace

LogStreamResult streamReadings(const QString &path, const PlotRequest &request, LogTimeline &timeline,
                               const std::function<void(const PlacedReading &)> &sink, RecordedLog *record)
{
    return streamLog(path, timeline, withOffset(request, sink), record);
}

std::optional<int> readLogFor(const QString &path, const PlotRequest &request, LogTimeline &timeline,
                              const std::function<void(const PlacedReading &)> &sink, LogTally &tally,
                              const RecordedLog *recorded)
{
    // The offset is added once on either path: streamReadings wraps the sink itself, so it gets
    // the plain one, while a replay has to be wrapped here.
    const LogStreamResult result = recorded ? replayLog(*recorded, timeline, withOffset(request, sink))
                                            : streamReadings(path, request, timeline, sink);
    // Set before the failures are looked at: the message below needs tally.start, and exportTable
    // adds up tally.readings for failed logs too.
    tally = result.tally;
    switch (result.failure) {
    case LogStreamFailure::IsAFolder:
        complain(QStringLiteral("cannot read %1: it is a folder").arg(path));
        return kFileError;
    case LogStreamFailure::CannotRead:
        complain(QStringLiteral("cannot read %1: %2").arg(path, result.error));
        return kFileError;
    case LogStreamFailure::NotAReadingLog:
        complain(notAReadingLogMessage(path, tally.start));
        return kNotAReadingLog;
    case LogStreamFailure::None:
        break;
    }
    // Reached by usable logs alone; a failed one has had its single message.
    warnAboutTheLines(path, tally);
    return std::nullopt;
}

int drawNight(const PlotRequest &request)
{
    const QString &logPath = request.logPaths.first();
    LogTimeline timeline(request.zone.years);
    NightCollector collector(static_cast<std::size_t>(request.size.width()));
    CloudySpells cloudy;
    std::optional<Ephemeris> sky;
    if (request.site)
        sky.emplace(*request.site);
    SiteSkyLevels levels(request, sky ? &*sky : nullptr);
    NightlySummaries summaries(sky ? &*sky : nullptr, request.rule);
    // The summaries are for standard output, the strip below the plot and the
    // legend's moon.
    const bool summing = request.summary != SummaryForm::None || request.site;
    JudgedReadings judged(
        request.rule,
        [&](const PlacedReading &reading, SkyJudgement judgement) {
            collector.add(reading);
            cloudy.add(reading, judgement);
            if (summing)
                summaries.add(reading, judgement);
        },
        levels.levels());
    LogTally tally;
    // An unusable log ends the command here, before anything is written to standard output.
    if (const std::optional<int> failure = readLogFor(
            logPath, request, timeline, [&judged](const PlacedReading &reading) { judged.add(reading); },
            tally, levels.recorded(0)))
        return *failure;
    // The judge is finished first, so that whatever it still hands on reaches the collector, the
    // spells and the summaries before their results are taken.
    judged.finish();
    const std::vector<NightSummary> nights = summaries.finish(timeline.stretches());
    // Printed before the check for readings, so a requested summary is written for an empty log as
    // well.
    printSummary(request, nights);
    if (tally.readings == 0) {
        complain(QStringLiteral("%1 holds no readings to draw").arg(logPath));
        return kNoReadings;
    }
    if (request.plotPath.isEmpty())
        return kPlotted;

    const NightSeries night = collector.finish(timeline.stretches());
    // Without a site there are no sky bands, and the cloud's band is the only one.
    std::vector<ShadedBand> bands =
        sky ? skyBandsOver(*sky, night, moonLitShares(nights)) : std::vector<ShadedBand>{};
    bands.push_back(cloudyBand(cloudy.spells(), request.rule));
    // narrowestWhole() measures the legend's names and the corner text, so the bands and the
    // corner text have to be in place before the width is checked below.
    NightPlot plot(night, plotTitle(logPath, request), bands, NightPlot::Scale::Fitted);
    if (sky)
        plot.addMoonAltitude(moonAltitudeOver(*sky, night));
    // A night's figures in the margin; a log of several nights has one
    // summary a night, on standard output.
    if (summing && nights.size() == 1)
        plot.setCornerText(summaryCorner(nights.front(), request.rule));
    // A picture too narrow for its words is refused rather than drawn with
    // them cut.
    if (const std::optional<int> refused =
            refusedAsTooNarrow(request, plot.narrowestWhole(), QStringLiteral("the legend and the summary")))
        return *refused;
    if (!plot.save(request.plotPath, request.format, request.size)) {
        complain(QStringLiteral("cannot write %1").arg(request.plotPath));
        return kFileError;
    }
    // With a summary on standard output, scripts read only the summary there.
    std::fprintf(request.summary == SummaryForm::None ? stdout : stderr, "%s: %zu readings drawn\n",
                 qPrintable(request.plotPath), tally.readings);
    return kPlotted;
}
