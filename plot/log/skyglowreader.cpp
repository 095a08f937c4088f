/*
 * Turns the lines of a community standard skyglow file into readings for a sink, one line at a
 * time. Lines first gather as the header until its end mark or its stated length; the column names
 * found there then fix where a data line holds its local time, its reading and, if named, its UTC
 * time. A header that cannot be used sets a refusal that makes later lines pass unread, and
 * finish() turns that, or a header that never ended, into MalformedSkyglowFile. Lines must
 * therefore be fed in file order from the first, with finish() last.
 */
#include "skyglowreader.h"

#include "textfields.h"
#include "wallclock.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

constexpr std::string_view kFirstLines[] = {
    "# Community Standard Skyglow Data Format 1.0",
    "# Light Pollution Monitoring Data Format 1.0",
};
constexpr std::string_view kHeaderLengthName = "# Number of header lines:";
constexpr std::string_view kZoneName = "# Local timezone:";
constexpr std::string_view kEndOfHeader = "# END OF HEADER";
// More header lines than any variant has: beyond it, no header.
constexpr std::size_t kLongestHeader = 200;

std::string_view withoutCarriageReturn(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string lowered(std::string_view text)
{
    std::string low(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can have.
    std::transform(low.begin(), low.end(), low.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return low;
}

// Empty parts are kept so that a part's index stays its column number: "a;;b" gives "a", "" and
// "b". The parts are views into the text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos; text.remove_prefix(at + 1))
        parts.push_back(text.substr(0, at));
    parts.push_back(text);
    return parts;
}

// The value after "NAME" on a header line that begins with it.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name)
{
    line = withoutCarriageReturn(line);
    if (line.substr(0, name.size()) != name)
        return std::nullopt;
    return trimmedBlanks(line.substr(name.size()));
}

// "YYYY-MM-DDTHH:mm:ss", then optionally a fraction and a "Z".
std::optional<LocalDateTime> isoTime(std::string_view text)
{
    text = trimmedBlanks(text);
    if (!text.empty() && text.back() == 'Z')
        text.remove_suffix(1);
    // The fraction must be a number without a sign and is then dropped, not rounded:
    // "2024-05-01T22:15:30.900Z" loses its "Z", then ".900", and the 19 characters left give
    // second 30.
    if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
        if (!numberFillingField<int>(text.substr(point + 1)) || text[point + 1] == '-'
            || text[point + 1] == '+')
            return std::nullopt;
        text = text.substr(0, point);
    }
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':')
        return std::nullopt;
    const auto field = [&](std::size_t at, std::size_t size) {
        // The digits are checked first so that a sign cannot pass as part of a field, such as "-5"
        // for a month.
        const std::string_view digits = text.substr(at, size);
        return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
                   ? numberFillingField<int>(digits)
                   : std::nullopt;
    };
    const auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const LocalDateTime moment{*year, *month, *day, *hour, *minute, *second};
    return isValidWallClock(moment) ? std::optional(moment) : std::nullopt;
}

bool isUnitsLine(std::string_view line)
{
    return withoutCarriageReturn(line).substr(0, 6) == "# YYYY";
}

} // namespace

bool isSkyglowFirstLine(std::string_view line)
{
    line = trimmedBlanks(withoutCarriageReturn(line));
    return std::find(std::begin(kFirstLines), std::end(kFirstLines), line) != std::end(kFirstLines);
}

SkyglowLineReader::SkyglowLineReader(LogLineReader::ReadingSink sink) : sink_(std::move(sink))
{
    tally_.start = LogStart::SkyglowFile;
}

void SkyglowLineReader::feed(std::string_view line)
{
    ++lineNumber_;
    if (refused_)
        return;
    if (inHeader_)
        readHeaderLine(line);
    else
        readDataLine(line);
}

void SkyglowLineReader::readHeaderLine(std::string_view line)
{
    header_.emplace_back(withoutCarriageReturn(line));
    if (header_.size() == 3) {
        const std::optional<std::string_view> length = valueOf(line, kHeaderLengthName);
        const std::optional<std::size_t> lines =
            length ? numberFillingField<std::size_t>(*length) : std::nullopt;
        // A third line without a length, or with one outside 4 to 200, refuses the file; the upper
        // limit keeps a wrong number from gathering data lines as header.
        if (!lines || *lines < 4 || *lines > kLongestHeader) {
            refused_ = true;
            return;
        }
        headerLength_ = *lines;
    }
    if (const auto zone = valueOf(line, kZoneName))
        zone_ = std::string(*zone);
    // The end mark wins over a longer stated length. The length is compared only once the third
    // line has set it, as 0 means not yet known.
    if (withoutCarriageReturn(line) == kEndOfHeader || (headerLength_ > 0 && header_.size() == headerLength_))
        endHeader();
}

void SkyglowLineReader::endHeader()
{
    inHeader_ = false;
    // Searched from the back, so the last units line counts, and std::next on the reverse iterator
    // is the line before it. A units line that comes first has no names line above it.
    const auto units = std::find_if(header_.rbegin(), header_.rend(), isUnitsLine);
    if (units == header_.rend() || std::next(units) == header_.rend()) {
        refused_ = true;
        return;
    }
    std::string_view names = *std::next(units);
    names.remove_prefix(std::min<std::size_t>(names.size(), 1)); // the "#"
    const std::vector<std::string_view> columns = split(names, ',');
    const auto column = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (lowered(trimmedBlanks(columns[i])) == name)
                return i;
        return std::nullopt;
    };
    const std::optional<std::size_t> local = column("local date & time");
    const std::optional<std::size_t> reading = column("msas");
    if (!local || !reading) {
        refused_ = true;
        return;
    }
    localColumn_ = *local;
    readingColumn_ = *reading;
    utcColumn_ = column("utc date & time");
}

void SkyglowLineReader::readDataLine(std::string_view line)
{
    line = withoutCarriageReturn(line);
    if (trimmedBlanks(line).empty())
        return;
    const std::vector<std::string_view> fields = split(line, ';');
    // With the local time at index 1 and the reading at index 4, a line needs 5 fields. A shorter
    // one gets no time and "?" as its reading, so it is counted as skipped.
    const std::size_t needed = std::max(localColumn_, readingColumn_) + 1;
    const std::optional<LocalDateTime> moment =
        fields.size() >= needed ? isoTime(fields[localColumn_]) : std::nullopt;
    // A blank reading is a measurement the station did not make: no reading,
    // and nothing wrong with the line.
    const std::string_view readingText =
        fields.size() >= needed ? trimmedBlanks(fields[readingColumn_]) : "?";
    if (moment && readingText.empty())
        return;
    const std::optional<double> mpsas = numberFillingField<double>(readingText);
    if (!moment || !mpsas) {
        if (tally_.skippedLines++ == 0)
            tally_.firstSkippedLine = lineNumber_;
        return;
    }
    LogReading read{*moment, *mpsas, 0, std::nullopt};
    // A missing or unreadable UTC time does not cost the reading; it goes on with utc unset.
    if (utcColumn_ && *utcColumn_ < fields.size())
        if (const std::optional<LocalDateTime> utc = isoTime(fields[*utcColumn_]))
            read.utc = wallClockSeconds(*utc); // UTC's wall clock counts from the epoch
    sink_(read);
}

LogTally SkyglowLineReader::finish()
{
    if (inHeader_ || refused_)
        tally_.start = LogStart::MalformedSkyglowFile;
    return tally_;
}

std::optional<std::string> skyglowZoneIn(const std::vector<std::string> &firstLines)
{
    if (firstLines.empty() || !isSkyglowFirstLine(firstLines.front()))
        return std::nullopt;
    // The search stops at the end mark, before any data lines, and passes over a blank zone line
    // to a later one that has a value.
    for (const std::string &line : firstLines) {
        if (withoutCarriageReturn(line) == kEndOfHeader)
            break;
        if (const auto zone = valueOf(line, kZoneName); zone && !zone->empty())
            return std::string(*zone);
    }
    return std::nullopt;
}
