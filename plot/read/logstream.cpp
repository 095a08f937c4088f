#include "logstream.h"

#include "wallclock.h"

#include <QFile>
#include <QFileInfo>

#include <string>

namespace {

constexpr qint64 kPieceSize = 1 << 16;
// The header and the reading lines are short: a file that begins with a
// longer line is no reading log. Later long lines are skipped as garbled.
constexpr std::size_t kLongestLine = 256;

// Splits pieces of the file into lines, carrying a line cut by a piece's end
// over to the next.
class LineSplitter
{
public:
    explicit LineSplitter(LogLineReader &reader) : reader_(reader) {}

    // False when the first line turns out too long for a log.
    bool take(std::string_view piece)
    {
        while (!piece.empty()) {
            const std::size_t end = piece.find('\n');
            if (end == std::string_view::npos) {
                carry(piece);
                return !firstLineTooLong();
            }
            if (carried_.empty()) {
                feed(piece.substr(0, end));
            } else {
                carry(piece.substr(0, end));
                feed(carried_);
                carried_.clear();
            }
            piece.remove_prefix(end + 1);
            if (firstTooLong_)
                return false;
        }
        return true;
    }

    bool finish()
    {
        if (!carried_.empty())
            feed(carried_);
        return !firstTooLong_;
    }

private:
    // What is carried is cut just past the longest line: enough to know it
    // is too long.
    void carry(std::string_view part)
    {
        if (carried_.size() <= kLongestLine)
            carried_.append(part.substr(0, kLongestLine + 1 - carried_.size()));
    }

    bool firstLineTooLong()
    {
        firstTooLong_ = firstTooLong_ || (lines_ == 0 && carried_.size() > kLongestLine);
        return firstTooLong_;
    }

    void feed(std::string_view line)
    {
        if (lines_++ == 0 && line.size() > kLongestLine) {
            firstTooLong_ = true;
            return;
        }
        reader_.feed(line.size() > kLongestLine ? std::string_view("\x01") : line);
    }

    LogLineReader &reader_;
    std::string carried_;
    std::size_t lines_ = 0;
    bool firstTooLong_ = false;
};

} // namespace

namespace {

PlacedReading placed(LogTimeline &timeline, std::int64_t wall, double mpsas, double csf)
{
    const std::int64_t at = timeline.place(wall);
    const ClockStretch &stretch = timeline.stretches().back();
    return {at, at + stretch.wallMinusPlaced - stretch.utcOffset, at + stretch.wallMinusPlaced, mpsas, csf};
}

} // namespace

LogStreamResult replayLog(const RecordedLog &log, LogTimeline &timeline,
                          const std::function<void(const PlacedReading &)> &sink)
{
    for (const RecordedLog::Reading &reading : log.readings)
        sink(placed(timeline, reading.wall, reading.mpsas, reading.csf));
    return log.result;
}

LogStreamResult streamLog(const QString &path, LogTimeline &timeline,
                          const std::function<void(const PlacedReading &)> &sink, RecordedLog *record)
{
    LogStreamResult result;
    if (QFileInfo(path).isDir()) {
        result.failure = LogStreamFailure::IsAFolder;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.failure = LogStreamFailure::CannotRead;
        result.error = file.errorString();
        return result;
    }
    LogLineReader reader([&](const LogReading &reading) {
        const std::int64_t wall = wallClockSeconds(reading.moment);
        if (record)
            record->readings.push_back({wall, reading.mpsas, reading.csf});
        sink(placed(timeline, wall, reading.mpsas, reading.csf));
    });
    LineSplitter lines(reader);
    QByteArray piece(kPieceSize, Qt::Uninitialized);
    bool fine = true;
    while (fine && !reader.refused()) {
        const qint64 got = file.read(piece.data(), kPieceSize);
        if (got <= 0)
            break;
        fine = lines.take(std::string_view(piece.constData(), static_cast<std::size_t>(got)));
    }
    fine = fine && lines.finish();
    result.tally = reader.finish();
    if (!fine || result.tally.start == LogStart::NotAReadingLog)
        result.failure = LogStreamFailure::NotAReadingLog;
    return result;
}
