#pragma once

#include "timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The community standard file for skyglow observations, version 1.0: the
// file that dark-sky networks and their archives take. A fixed header of
// metadata, then one line per measurement; ASCII only, CR LF line ends, no
// tab, no blank line, numbers with a decimal point in every region.

inline constexpr int kSkyglowHeaderLines = 35;
inline constexpr std::string_view kSkyglowLineEnd = "\r\n";
inline constexpr std::string_view kSkyglowFirstLine = "# Community Standard Skyglow Data Format 1.0";
inline constexpr std::string_view kSkyglowHeaderEnd = "# END OF HEADER";

// Where the meter stands: degrees north and east, metres above the sea.
struct SkyglowPosition
{
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
};

// The header's values. Texts are written as they stand; an empty one (or a
// missing number) leaves its value blank, as networks accept.
struct SkyglowHeader
{
    std::string licence;
    std::string deviceType;
    std::string instrumentId;
    std::string dataSupplier;
    std::string locationName;
    std::optional<SkyglowPosition> position;
    std::string timeZone; // an IANA name, "Europe/Berlin"
    std::string timeSynchronization;
    std::string filter;
    std::string fieldOfView; // degrees, as the owner gives them

    std::string serialNumber;
    std::string firmware;
    std::optional<double> coverOffset; // mag/arcsec^2, added to the readings shown, not to the data
    std::string identityAnswer;        // the unit's answers, verbatim, as a readout test
    std::string readingAnswer;
    std::string calibrationAnswer;

    // Free lines such as a clock-drift correction, at most
    // kSkyglowCommentLines, each written as "# Comment: TEXT".
    std::vector<std::string> comments;
};

inline constexpr std::size_t kSkyglowCommentLines = 8;

// Whether a text may stand in the file: printable ASCII only (no tab, no line
// end, no byte above 126).
bool isSkyglowText(std::string_view text);

// The header's 35 lines, each ending in CR LF. Throws std::invalid_argument
// for a text that is not isSkyglowText, a line other than a comment longer
// than 150 characters, or more comments than the header has room for.
std::string skyglowHeader(const SkyglowHeader &header);

// One measurement. It carries its own instant and the local clock's offset
// from UTC at that instant, so the local column follows the zone's changes
// of clocks while UTC runs on.
struct SkyglowRecord
{
    std::int64_t utcMilliseconds = 0; // since 1970-01-01 00:00:00 UTC
    std::int32_t localOffsetSeconds = 0;
    std::optional<double> temperatureCelsius;
    std::optional<std::int64_t> counts;
    std::optional<double> frequencyHz;
    std::optional<double> reading; // mag/arcsec^2, the meter's own
};

// "2026-03-18T21:04:48.000;2026-03-18T22:04:48.000;3.4;145;0.71;21.43" and
// CR LF: temperature with one decimal, frequency and reading with two; a
// value that is missing or not finite is left blank.
std::string skyglowDataLine(const SkyglowRecord &record);

// The night a local time belongs to runs from local noon to local noon and is
// named by the date it begins on: 03:00 on the 19th is the night of the 18th.
LocalDateTime skyglowNight(const LocalDateTime &local);

// "<instrument id>_YYYY-MM-DD.dat" for the night; "YYYY-MM-DD.dat" when the
// instrument has no id.
std::string skyglowFileName(std::string_view instrumentId, const LocalDateTime &night);
