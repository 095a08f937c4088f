/*
 * Reads a log line by line and passes on the readings that can be parsed, are not impossibly dark
 * and are not stray, while a tally counts the rest. Two things lag behind: the first line waits
 * for the second, to judge whether this is a reading log, and a reading is held until the next one
 * decides whether it is kept. finish() settles both, so it must follow the last feed().
 */
#include "readinglog.h"

#include "skyquality.h"
#include "wallclock.h"

namespace {

std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// Takes the next line, without its LF, off the front of the text.
std::string_view takeLine(std::string_view &text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a last LF the rest is the line. npos + 1 would wrap to 0, take nothing off and keep
    // readReadingLog() looping.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

} // namespace

LogStart logStartOf(std::string_view firstLine, std::string_view secondLine)
{
    if (isReadingLogHeader(firstLine))
        return LogStart::Header;
    if (parseLogLine(firstLine))
        return LogStart::NoHeader;
    if (parseLogLine(secondLine))
        return LogStart::TornFirstLine;
    return LogStart::NotAReadingLog;
}

LogLineReader::LogLineReader(ReadingSink sink) : sink_(std::move(sink)) {}

void LogLineReader::feed(std::string_view line)
{
    ++lineNumber_;
    if (lineNumber_ == 1) {
        firstLine_ = line;
        return;
    }
    if (!judged_)
        judge(line);
    if (tally_.start != LogStart::NotAReadingLog)
        readLine(line);
}

void LogLineReader::judge(std::string_view secondLine)
{
    judged_ = true;
    tally_.start = logStartOf(firstLine_, secondLine);
    // A first line without a header is read like every other.
    if (tally_.start == LogStart::NoHeader) {
        --lineNumber_;
        readLine(firstLine_);
        ++lineNumber_;
    }
}

void LogLineReader::readLine(std::string_view line)
{
    if (withoutCarriageReturn(line).empty())
        return;
    const auto reading = parseLogLine(line);
    if (!reading) {
        if (tally_.skippedLines++ == 0)
            tally_.firstSkippedLine = lineNumber_;
        return;
    }
    if (reading->mpsas > kDarkestPossibleReading) {
        if (tally_.impossibleReadings++ == 0)
            tally_.firstImpossibleLine = lineNumber_;
        return;
    }
    // The verdict is on the reading held from before, so it is settled before held_ is
    // overwritten.
    settle(stray_.next(wallClockSeconds(reading->moment)));
    held_ = *reading;
    heldLine_ = lineNumber_;
}

void LogLineReader::settle(StrayLineScreen::Verdict verdict)
{
    if (verdict == StrayLineScreen::Verdict::Keep) {
        ++tally_.readings;
        sink_(held_);
    } else if (verdict == StrayLineScreen::Verdict::LeaveOut && tally_.strayLines++ == 0) {
        tally_.firstStrayLine = heldLine_;
    }
}

const LogTally &LogLineReader::finish()
{
    // A log of a single line has had no second one to be judged with; an empty log is not judged
    // at all.
    if (!judged_ && lineNumber_ > 0)
        judge({});
    settle(stray_.finish());
    return tally_;
}

ReadingLogContents readReadingLog(std::string_view text)
{
    ReadingLogContents contents;
    LogLineReader reader([&contents](const LogReading &reading) { contents.readings.push_back(reading); });
    std::string_view rest = text;
    while (!rest.empty())
        reader.feed(takeLine(rest));
    const LogTally &tally = reader.finish();
    contents.start = tally.start;
    contents.skippedLines = tally.skippedLines;
    contents.firstSkippedLine = tally.firstSkippedLine;
    return contents;
}
