/*
 * Writes the logs' readings as a CSV table, each with its judgement, to a file or to standard
 * output. Readings go from readLogFor() through JudgedReadings to RowMaker and on to TableWriter.
 * Each log gets its own timeline and judge, while the row maker and the writer serve them all.
 * Trouble with one log does not stop the others; the first failure shows in the exit code.
 */
#include "exportcommand.h"

#include "exitcodes.h"
#include "nightcommand.h"
#include "skyjudge.h"
#include "wallclock.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <map>
#include <optional>

namespace {

// The table's text in large pieces: a month of readings is a million rows.
class TableWriter
{
public:
    explicit TableWriter(std::FILE *file) : file_(file) { text_.reserve(kPiece + 256); }
    void add(const QByteArray &row)
    {
        // Appended before the size is tested, so the text can pass kPiece by up to a row; the 256
        // bytes reserved beyond it are there for that.
        text_ += row;
        if (text_.size() >= kPiece)
            flush();
    }
    bool flush()
    {
        const bool written = std::fwrite(text_.constData(), 1, static_cast<std::size_t>(text_.size()), file_)
                             == static_cast<std::size_t>(text_.size());
        text_.clear();
        // One failed piece keeps ok_ false for good. add() ignores the result, so exportTable()
        // learns of an early failure from its last flush().
        ok_ = ok_ && written;
        return ok_;
    }

private:
    static constexpr qsizetype kPiece = 1 << 16;
    std::FILE *file_;
    QByteArray text_;
    bool ok_ = true;
};

// Fixed decimals with a point, whatever the region: QByteArray::number
// formats in the C locale.
QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

const char *judgementWord(SkyJudgement judgement)
{
    switch (judgement) {
    case SkyJudgement::Clear:
        return "clear";
    case SkyJudgement::Cloudy:
        return "cloudy";
    case SkyJudgement::Unjudged:
        break;
    }
    return "";
}

class RowMaker
{
public:
    explicit RowMaker(const PlotRequest &request) : zone_(request.zone)
    {
        if (request.site)
            sky_.emplace(*request.site);
    }

    QByteArray header() const
    {
        // Must branch on sky_ just as row() does, or the columns no longer match their names.
        return sky_ ? "utc,local,mpsas,csf,sun_altitude,moon_altitude,moon_lit,sky\r\n"
                    : "utc,local,mpsas,csf,sky\r\n";
    }

    QByteArray row(const PlacedReading &reading, SkyJudgement judgement)
    {
        QByteArray line;
        line.reserve(96);
        // 19 characters are the date and time to the second, as in 2024-01-31T22:15:00; the Z
        // replaces whatever follows.
        line += isoMoment(reading.utc, 0).substr(0, 19).c_str();
        line += "Z,";
        line += isoMoment(reading.utc, offsetAt(yearOf(reading.utc), reading.utc).utcOffset).c_str();
        line += ',';
        line += fixed(reading.mpsas, 2);
        line += ',';
        line += fixed(reading.csf, 2);
        line += ',';
        if (sky_) {
            const SkyAt sky = sky_->at(reading.utc);
            line += fixed(sky.sunAltitude, 2) + ',' + fixed(sky.moonAltitude, 2) + ',' + fixed(sky.moonLit, 3)
                    + ',';
        }
        line += judgementWord(judgement);
        line += "\r\n";
        return line;
    }

private:
    const ZoneYear &yearOf(std::int64_t utc)
    {
        // A year's offsets hold two days on either side: the year of the
        // UTC moment serves every local time near it.
        const int year = wallClockAt(utc).year;
        // The zone is asked for a year's offsets once and the answer kept, as every row needs
        // them.
        auto found = years_.find(year);
        if (found == years_.end())
            found = years_.emplace(year, zone_.years(year)).first;
        return found->second;
    }

    LogZone zone_;
    std::optional<SkySampler> sky_;
    std::map<int, ZoneYear> years_;
};

} // namespace

int exportTable(const PlotRequest &request)
{
    std::FILE *out = stdout;
    if (!request.plotPath.isEmpty()) {
        // Binary mode, so that the rows' own CR LF does not become CR CR LF on Windows.
        out = std::fopen(QFile::encodeName(request.plotPath).constData(), "wb");
        if (!out) {
            complain(QStringLiteral("cannot write %1").arg(request.plotPath));
            return kFileError;
        }
    }
    TableWriter table(out);
    RowMaker rows(request);
    table.add(rows.header());
    std::size_t readings = 0;
    std::optional<int> firstFailure;
    for (const QString &path : request.logPaths) {
        LogTimeline timeline(request.zone.years);
        LogTally tally;
        JudgedReadings judged(request.rule, [&](const PlacedReading &reading, SkyJudgement judgement) {
            table.add(rows.row(reading, judgement));
        });
        const std::optional<int> failure = readLogFor(
            path, request, timeline, [&judged](const PlacedReading &reading) { judged.add(reading); }, tally);
        judged.finish();
        if (failure)
            firstFailure = firstFailure.value_or(*failure);
        readings += tally.readings;
    }
    bool written = table.flush();
    // The C library still buffers after flush(), so only closing or flushing the stream shows
    // whether the last bytes went out. The call stands before && to run even when an earlier write
    // failed.
    if (out != stdout)
        written = std::fclose(out) == 0 && written;
    else
        written = std::fflush(out) == 0 && written;
    // A failed write outranks a log's failure, and that outranks an empty table.
    if (!written) {
        complain(QStringLiteral("cannot write %1")
                     .arg(request.plotPath.isEmpty() ? QStringLiteral("the table") : request.plotPath));
        return kFileError;
    }
    if (firstFailure)
        return *firstFailure;
    if (readings == 0) {
        complain(QStringLiteral("the logs hold no readings to export"));
        return kNoReadings;
    }
    // Only with a file: on standard output this line would end up in the table.
    if (!request.plotPath.isEmpty())
        std::printf("%s: %zu readings exported\n", qPrintable(request.plotPath), readings);
    return kPlotted;
}
