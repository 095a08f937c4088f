/*
 * Builds the text of a skyglow file: its name, a header of fixed length and the line for each
 * measurement. Numbers and times go through pointFixed and isoTime, which use fixed separators, so
 * the observer's region does not show. HeaderLines counts the lines as they are added and
 * addComments pads by that count, so the order of calls in skyglowHeader sets each line's place.
 * Nothing here opens a file: the functions return strings.
 */
#include "skyglowfile.h"

#include "wallclock.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace {

constexpr std::size_t kLongestHeaderLine = 150;
constexpr int kFirstCommentLine = 25;
constexpr int kFirstPlaceholderLine = 29;
constexpr std::string_view kCommentPrefix = "# Comment: ";

const RegionalSettings kIsoTime{".", "", ":"};

// Fixed point with a decimal point whatever the region; no "-0.0".
std::string pointFixed(double value, int decimals)
{
    // Even the largest double fits: 309 digits, a sign, the point and the few decimals asked for
    // here.
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    std::string text(buffer.data(), result.ptr);
    // Text of only a minus, zeros and a point is a negative rounded away: -0.04 with one decimal
    // comes out as "-0.0" and is kept as "0.0", while "-0.1" keeps its sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string optionalFixed(const std::optional<double> &value, int decimals)
{
    if (!value || !std::isfinite(*value))
        return {};
    return pointFixed(*value, decimals);
}

std::string positionText(const std::optional<SkyglowPosition> &position)
{
    if (!position)
        return {};
    return pointFixed(position->latitude, 5) + ", " + pointFixed(position->longitude, 5) + ", "
           + pointFixed(position->elevation, 0);
}

class HeaderLines
{
public:
    void add(std::string_view name, std::string_view value, bool isComment = false)
    {
        std::string line = std::string(name) + std::string(value);
        // Both checks come before the text and the count change, so a refused line leaves neither
        // altered. The length is taken without the CR LF.
        if (!isSkyglowText(line))
            throw std::invalid_argument("The skyglow header takes printable ASCII only: "
                                        + std::string(name));
        if (!isComment && line.size() > kLongestHeaderLine)
            throw std::invalid_argument("A skyglow header line is longer than 150 characters: "
                                        + std::string(name));
        text_ += line;
        text_ += kSkyglowLineEnd;
        ++count_;
    }

    int next() const { return count_ + 1; }
    const std::string &text() const { return text_; }

private:
    std::string text_;
    int count_ = 0;
};

void addComments(HeaderLines &lines, const std::vector<std::string> &comments)
{
    if (comments.size() > kSkyglowCommentLines)
        throw std::invalid_argument("The skyglow header has room for 8 comments");
    for (const std::string &comment : comments)
        lines.add(kCommentPrefix, comment, true);
    while (lines.next() < kFirstPlaceholderLine)
        lines.add(kCommentPrefix, "");
    while (lines.next() < kSkyglowHeaderLines - 2)
        lines.add("# blank line ", std::to_string(lines.next()));
}

std::string isoTime(std::int64_t milliseconds)
{
    // The digits below need a fraction from 0 to 999, so the seconds must be rounded down, also
    // before 1970: -1 ms is second -1 and 999 ms. A fraction of 48 gives ".048".
    const std::int64_t seconds = floorDiv(milliseconds, 1000);
    const auto fraction = static_cast<int>(milliseconds - seconds * 1000);
    std::array<char, 8> millis{};
    millis[0] = '.';
    millis[1] = static_cast<char>('0' + fraction / 100);
    millis[2] = static_cast<char>('0' + fraction / 10 % 10);
    millis[3] = static_cast<char>('0' + fraction % 10);
    return formatTimestamp("YYYY-MM-DDThh:nn:ss", wallClockAt(seconds), kIsoTime) + millis.data();
}

} // namespace

bool isSkyglowText(std::string_view text)
{
    for (const char c : text) {
        // Bytes above 127 fail whether char is signed or not: they are either negative, so below
        // 32, or above 126.
        if (c < 32 || c > 126)
            return false;
    }
    return true;
}

std::string skyglowHeader(const SkyglowHeader &header)
{
    HeaderLines lines;
    lines.add(kSkyglowFirstLine, "");
    lines.add("# URL: ", "http://www.darksky.org/NSBM/sdf1.0.pdf");
    lines.add("# Number of header lines: ", std::to_string(kSkyglowHeaderLines));
    lines.add("# This data is released under the following license: ", header.licence);
    lines.add("# Device type: ", header.deviceType);
    lines.add("# Instrument ID: ", header.instrumentId);
    lines.add("# Data supplier: ", header.dataSupplier);
    lines.add("# Location name: ", header.locationName);
    lines.add("# Position (lat, lon, elev(m)): ", positionText(header.position));
    lines.add("# Local timezone: ", header.timeZone);
    lines.add("# Time Synchronization: ", header.timeSynchronization);
    lines.add("# Moving / Stationary position: ", "STATIONARY");
    lines.add("# Moving / Fixed look direction: ", "FIXED");
    lines.add("# Number of channels: ", "1");
    lines.add("# Filters per channel: ", header.filter);
    lines.add("# Measurement direction per channel: ", "0., 0.");
    lines.add("# Field of view (degrees): ", header.fieldOfView);
    lines.add("# Number of fields per line: ", "6");
    lines.add("# Meter serial number: ", header.serialNumber);
    lines.add("# Meter firmware: ", header.firmware);
    lines.add("# Cover offset value: ", optionalFixed(header.coverOffset, 2));
    lines.add("# Meter readout test ix: ", header.identityAnswer);
    lines.add("# Meter readout test rx: ", header.readingAnswer);
    lines.add("# Meter readout test cx: ", header.calibrationAnswer);
    addComments(lines, header.comments);
    lines.add("# UTC Date & Time, Local Date & Time, Temperature, Counts, Frequency, MSAS", "");
    lines.add("# YYYY-MM-DDTHH:mm:ss.fff;YYYY-MM-DDTHH:mm:ss.fff;Celsius;number;Hz;mag/arcsec^2", "");
    lines.add(kSkyglowHeaderEnd, "");
    return lines.text();
}

std::string skyglowDataLine(const SkyglowRecord &record)
{
    // The offset is widened before it is multiplied, so the product is not limited to 32 bits.
    const std::int64_t local = record.utcMilliseconds + std::int64_t{record.localOffsetSeconds} * 1000;
    std::string line = isoTime(record.utcMilliseconds);
    line += ';';
    line += isoTime(local);
    line += ';';
    line += optionalFixed(record.temperatureCelsius, 1);
    line += ';';
    // The semicolons stand outside the condition, so a missing count leaves its column empty and
    // the line keeps six columns.
    if (record.counts)
        line += std::to_string(*record.counts);
    line += ';';
    line += optionalFixed(record.frequencyHz, 2);
    line += ';';
    line += optionalFixed(record.reading, 2);
    line += kSkyglowLineEnd;
    return line;
}

LocalDateTime skyglowNight(const LocalDateTime &local)
{
    constexpr std::int64_t kDay = 24 * 60 * 60;
    constexpr int kNoon = 12;
    LocalDateTime date = local;
    // Going back 24 hours on the wall clock carries over months and years: 03:00 on 1 March 2026
    // gives 28 February. 12:00 itself already belongs to the new night.
    if (local.hour < kNoon)
        date = wallClockAt(wallClockSeconds(local) - kDay);
    date.hour = date.minute = date.second = 0;
    return date;
}

std::string skyglowFileName(std::string_view instrumentId, const LocalDateTime &night)
{
    const std::string date = formatTimestamp("YYYY-MM-DD", night, kIsoTime);
    if (instrumentId.empty())
        return date + ".dat";
    return std::string(instrumentId) + "_" + date + ".dat";
}
