#include "readinglog.h"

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
    // Without a final LF the whole rest is the line; npos + 1 would wrap to 0, remove nothing and
    // leave the reading loop without an end.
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

ReadingLogContents readReadingLog(std::string_view text)
{
    ReadingLogContents contents;
    std::string_view rest = text;
    const std::string_view firstLine = takeLine(rest);
    // The second line is only peeked at through this copy, so the loop still reads it.
    std::string_view afterSecond = rest;
    contents.start = logStartOf(firstLine, takeLine(afterSecond));
    if (contents.start == LogStart::NotAReadingLog)
        return contents;
    // A first line without a header is read like every other.
    if (contents.start == LogStart::NoHeader)
        rest = text;

    // Holds the number of the line last taken, so the loop's first line becomes 1 or 2.
    int lineNumber = contents.start == LogStart::NoHeader ? 0 : 1;
    while (!rest.empty()) {
        const std::string_view line = takeLine(rest);
        ++lineNumber;
        if (withoutCarriageReturn(line).empty())
            continue;
        if (const auto reading = parseLogLine(line)) {
            contents.readings.push_back(*reading);
        } else if (contents.skippedLines++ == 0) {
            contents.firstSkippedLine = lineNumber;
        }
    }
    return contents;
}
