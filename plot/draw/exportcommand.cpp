/*
 * Writes the readings of the requested logs as one CSV table, to standard output or to a file, and
 * turns the outcome into an exit code. exportTable picks the target and writeTable does the work:
 * each log goes through a timeline of its own into a judge, which hands readings with their
 * judgements to RowMaker, and the rows gather in TableWriter's buffer. A log that cannot be used
 * does not stop the others; the first such exit code is kept in Exported until the end.
 */
#include "exportcommand.h"

#include "exitcodes.h"
#include "nightcommand.h"
#include "sitelevels.h"
#include "skyjudge.h"
#include "wallclock.h"
#include "wholefile.h"

#include <QFile>
#include <QString>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// The table's text in large pieces: a month of readings is a million rows.
class TableWriter
{
public:
    // The room past kPiece takes the row that crosses the limit, since text() checks the size
    // before a row is added and not after.
    explicit TableWriter(QIODevice &file) : file_(file) { text_.reserve(kPiece + 256); }
    // The text to append the next row to; flushed when a piece is full.
    QByteArray &text()
    {
        if (text_.size() >= kPiece)
            flush();
        return text_;
    }
    // The result is for all writes so far, not just this one: after one short write it stays
    // false. That lets text() ignore it and writeTable look at the last flush alone.
    bool flush()
    {
        const bool written = file_.write(text_) == text_.size();
        text_.truncate(0); // keeps its room for the next piece
        ok_ = ok_ && written;
        return ok_;
    }

private:
    static constexpr qsizetype kPiece = 1 << 16;
    QIODevice &file_;
    QByteArray text_;
    bool ok_ = true;
};

// A whole number with at least `width` digits. By hand: a month of
// readings is ten million numbers, and the C library's formatting would take
// most of the export's time.
void appendDigits(QByteArray &line, unsigned long long value, int width)
{
    // Twenty digits hold the largest 64-bit value; a width above 24 would overrun the array.
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are appended in reverse: 7 with width 2 is stored as '7',
    // '0' and written 07. The body runs once even for zero, which gives one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count < width)
        digits[count++] = '0';
    while (count > 0)
        line += digits[--count];
}

// Fixed decimals with a point whatever the region.
void appendFixed(QByteArray &line, double value, int decimals)
{
    const unsigned long long scale = decimals == 3 ? 1000 : decimals == 2 ? 100 : 10;
    // Rounding happens once, on the scaled number, so a carry reaches the whole part: 21.996 with
    // two decimals becomes 2200 and then 22.00. The sign is taken from the rounded number too, so
    // -0.004 is written 0.00 without a minus.
    const long long scaled = std::llround(value * static_cast<double>(scale));
    if (scaled < 0)
        line += '-';
    const auto magnitude = static_cast<unsigned long long>(scaled < 0 ? -scaled : scaled);
    appendDigits(line, magnitude / scale, 1);
    line += '.';
    appendDigits(line, magnitude % scale, decimals);
}

// "2026-10-25T02:30:00" for wall-clock seconds.
void appendMoment(QByteArray &line, std::int64_t seconds)
{
    const LocalDateTime moment = wallClockAt(seconds);
    const auto field = [&line](int value, int width, char after) {
        appendDigits(line, static_cast<unsigned long long>(value), width);
        if (after != 0)
            line += after;
    };
    field(moment.year, 4, '-');
    field(moment.month, 2, '-');
    field(moment.day, 2, 'T');
    field(moment.hour, 2, ':');
    field(moment.minute, 2, ':');
    field(moment.second, 2, 0);
}

void appendOffset(QByteArray &line, int utcOffset)
{
    // The sign is split off before dividing, so that hours and minutes both come from a positive
    // number: -12600 seconds are 210 minutes, written -03:30.
    const int minutes = (utcOffset < 0 ? -utcOffset : utcOffset) / 60;
    line += utcOffset < 0 ? '-' : '+';
    appendDigits(line, static_cast<unsigned long long>(minutes / 60 % 100), 2);
    line += ':';
    appendDigits(line, static_cast<unsigned long long>(minutes % 60), 2);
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

// Whether sky_ is set decides the columns in both header() and appendRow(), so a column added to
// one has to be added to the other in the same place.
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
        return sky_ ? "utc,local,mpsas,csf,sun_altitude_geometric,moon_altitude_geometric,moon_lit,sky\r\n"
                    : "utc,local,mpsas,csf,sky\r\n";
    }

    void appendRow(QByteArray &line, const PlacedReading &reading, SkyJudgement judgement)
    {
        appendMoment(line, reading.utc);
        line += "Z,";
        // The offset belongs to the UTC moment, so an hour repeated in autumn stays unambiguous:
        // 00:30Z at 7200 seconds gives 02:30:00+02:00, and 01:30Z at 3600 gives 02:30:00+01:00.
        const int utcOffset = offsetAt(yearOf(reading.utc), reading.utc).utcOffset;
        appendMoment(line, reading.utc + utcOffset);
        appendOffset(line, utcOffset);
        line += ',';
        appendFixed(line, reading.mpsas, 2);
        line += ',';
        appendFixed(line, reading.csf, 2);
        line += ',';
        if (sky_) {
            appendFixed(line, sky_->sunAltitude(reading.utc), 2);
            line += ',';
            appendFixed(line, sky_->moonAltitude(reading.utc), 2);
            line += ',';
            appendFixed(line, sky_->moonIlluminatedFraction(reading.utc), 3);
            line += ',';
        }
        line += judgementWord(judgement);
        line += "\r\n";
    }

private:
    const ZoneYear &yearOf(std::int64_t utc)
    {
        // A year's offsets hold two days on either side: the year of the
        // UTC moment serves every local time near it.
        const int year = wallClockAt(utc).year;
        if (lastYear_ && year == lastYear_->first)
            return lastYear_->second;
        auto found = years_.find(year);
        if (found == years_.end())
            found = years_.emplace(year, zone_.years(year)).first;
        // A std::map keeps its elements in place as others are added, so this pointer stays good
        // while later years come in.
        lastYear_ = &*found;
        return found->second;
    }

    LogZone zone_;
    std::optional<Ephemeris> sky_;
    std::map<int, ZoneYear> years_;
    const std::pair<const int, ZoneYear> *lastYear_ = nullptr;
};

} // namespace

namespace {

struct Exported
{
    std::size_t readings = 0;
    std::optional<int> firstFailure;
};

// Every log's rows into the table; false when a write failed.
bool writeTable(QIODevice &file, const PlotRequest &request, Exported &exported)
{
    TableWriter table(file);
    RowMaker rows(request);
    table.text() += rows.header();
    SiteSkyLevels levels(request, nullptr);
    for (qsizetype index = 0; index < request.logPaths.size(); ++index) {
        const QString &path = request.logPaths[index];
        LogTimeline timeline(request.zone.years);
        LogTally tally;
        JudgedReadings judged(
            request.rule,
            [&](const PlacedReading &reading, SkyJudgement judgement) {
                rows.appendRow(table.text(), reading, judgement);
            },
            levels.levels());
        const std::optional<int> failure = readLogFor(
            path, request, timeline, [&judged](const PlacedReading &reading) { judged.add(reading); }, tally,
            levels.recorded(static_cast<std::size_t>(index)));
        judged.finish();
        if (failure)
            exported.firstFailure = exported.firstFailure.value_or(*failure);
        exported.readings += tally.readings;
    }
    // Sends the last, partly filled piece and reports a failure of any earlier one.
    return table.flush();
}

bool writeToStandardOutput(const PlotRequest &request, Exported &exported)
{
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return false;
    return writeTable(out, request, exported) && out.flush();
}

} // namespace

int exportTable(const PlotRequest &request)
{
    Exported exported;
    const bool written = request.plotPath.isEmpty() ? writeToStandardOutput(request, exported)
                                                    : writeWhole(request.plotPath, [&](QIODevice &file) {
                                                          return writeTable(file, request, exported);
                                                      });
    // A failed write is reported ahead of a failed log, and that ahead of an empty table.
    if (!written) {
        complain(QStringLiteral("cannot write %1")
                     .arg(request.plotPath.isEmpty() ? QStringLiteral("the table") : request.plotPath));
        return kFileError;
    }
    if (exported.firstFailure)
        return *exported.firstFailure;
    if (exported.readings == 0) {
        complain(QStringLiteral("the logs hold no readings to export"));
        return kNoReadings;
    }
    // With no path the table itself is on standard output, where this line would become part of
    // it.
    if (!request.plotPath.isEmpty())
        std::printf("%s: %zu readings exported\n", qPrintable(request.plotPath), exported.readings);
    return kPlotted;
}
