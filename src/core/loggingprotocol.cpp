/*
 * Translates between the meter's one-line text protocol and typed values. Replies pass through
 * taggedFields, which splits at the commas and checks the tag; the parse functions then check the
 * number of fields, convert them, and reject the reply if a field they need fails. Requests are
 * built the other way round: a tag, a formatted value and a closing "x". Nothing is sent or
 * remembered here, and the split fields are views into the caller's line, which must outlive them.
 */
#include "loggingprotocol.h"

#include "numberformat.h"
#include "textfields.h"
#include "wallclock.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Empty pieces are kept, so positions stay reliable: "a,,b" gives three fields, a trailing comma
// adds an empty one, and an empty line gives one empty field.
std::vector<std::string_view> splitByCommas(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        line.remove_prefix(comma + 1);
    }
}

// The fields after the reply's tag, or nothing when the tag differs.
std::optional<std::vector<std::string_view>> taggedFields(std::string_view line, std::string_view tag)
{
    std::vector<std::string_view> fields = splitByCommas(line);
    // A line without a comma has only its tag and counts as no reply. Once the tag is erased, at
    // least one field is left, so callers may use front().
    if (fields.size() < 2 || fields.front() != tag)
        return std::nullopt;
    fields.erase(fields.begin());
    return fields;
}

// A decimal with an optional unit letter after it ("023.8C", "17.60m",
// "-873.4C"), the meter's own way: a point, whatever the region.
std::optional<double> decimalWithUnit(std::string_view text, char unit)
{
    // from_chars skips no leading blanks, so the padding in " 023.8C" has to go first. The unit is
    // dropped only if it is there; a different letter stays and fails the check that the number
    // fills the text.
    text = trimmedBlanks(text);
    if (!text.empty() && text.back() == unit)
        text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which the finiteness test turns away.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Unlike decimalWithUnit, this insists on the unit: "0000000360s" is cut to "0000000360" and
// converted, while the same digits without the "s" give no value.
std::optional<std::uint64_t> countWithUnit(std::string_view text, char unit)
{
    text = trimmedBlanks(text);
    if (text.empty() || text.back() != unit)
        return std::nullopt;
    text.remove_suffix(1);
    return numberFillingField<std::uint64_t>(text);
}

// Pads but does not shorten: 360 at width 10 becomes "0000000360", while a number longer than the
// width is kept whole.
std::string zeroPadded(std::uint64_t value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

// Two digits at `at` of `text`, or -1.
int twoDigits(std::string_view text, std::size_t at)
{
    // The caller must make sure that two characters exist at this position. A leading blank or
    // sign gives -1, so " 5" or "-5" does not pass for two digits.
    const auto value = numberFillingField<int>(text.substr(at, 2));
    return value && text[at] != ' ' && text[at] != '-' && text[at] != '+' ? *value : -1;
}

LocalDateTime asWallClock(const MeterDateTime &moment)
{
    return {moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second};
}

// 1 for Sunday: 1970-01-01 was a Thursday.
int weekdayOf(const MeterDateTime &moment)
{
    // For 2011-01-06, day 14980, adding 4 gives 14984, which leaves 4 when divided by 7; the final
    // 1 makes it 5, a Thursday.
    const std::int64_t days = floorDiv(secondsSinceEpoch(moment), 86400);
    return static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7) + 1;
}

// Both tables are indexed by the numeric value of TriggerMode, which is also the number sent and
// received after "LM". Their order must follow the enum, and a new mode needs an entry in each.
constexpr std::array<std::string_view, 8> kTriggerNames = {"off",   "seconds", "minutes", "5min",
                                                           "10min", "15min",   "30min",   "60min"};
constexpr std::array<std::string_view, 8> kTriggerDescriptions = {"off",
                                                                  "every interval in seconds",
                                                                  "every interval in minutes",
                                                                  "every 5 minutes on the clock",
                                                                  "every 10 minutes on the clock",
                                                                  "every 15 minutes on the clock",
                                                                  "every 30 minutes on the clock",
                                                                  "every hour on the clock"};

// The meter's own way, a point whatever the region or the C locale.
const RegionalSettings kMeterNumbers{".", "", ":"};

} // namespace

int recordIndexDigits(int feature)
{
    return feature >= 27 ? 10 : 6;
}

std::optional<std::uint64_t> parseRecordCount(std::string_view line, std::string_view tag)
{
    const auto fields = taggedFields(line, tag);
    if (!fields || fields->size() != 1)
        return std::nullopt;
    return numberFillingField<std::uint64_t>(fields->front());
}

std::optional<MeterDateTime> parseMeterDateTime(std::string_view text)
{
    text = trimmedBlanks(text);
    // YY-MM-DD W HH:MM:SS
    if (text.size() != 19 || text[2] != '-' || text[5] != '-' || text[8] != ' ' || text[10] != ' '
        || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // The fixed length and the separators have been checked, so these offsets are in range. Index
    // 9, the weekday, is not read.
    const int parts[] = {twoDigits(text, 0),  twoDigits(text, 3),  twoDigits(text, 6),
                         twoDigits(text, 11), twoDigits(text, 14), twoDigits(text, 17)};
    for (int part : parts)
        if (part < 0)
            return std::nullopt;
    const MeterDateTime moment{2000 + parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
    // Two digits limit a part only to 0 to 99, so a month 13 gets this far; the date and time have
    // to be checked together.
    if (!isValidWallClock(asWallClock(moment)))
        return std::nullopt;
    return moment; // the weekday is the meter's own business; the date decides
}

std::string formatMeterDateTime(const MeterDateTime &moment)
{
    char text[32];
    // The weekday is worked out from the date, since MeterDateTime does not carry one. The year
    // loses its century, which parseMeterDateTime puts back as 2000.
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %d %02d:%02d:%02d", moment.year % 100, moment.month,
                  moment.day, weekdayOf(moment), moment.hour, moment.minute, moment.second);
    return text;
}

std::int64_t secondsSinceEpoch(const MeterDateTime &moment)
{
    return wallClockSeconds(asWallClock(moment));
}

MeterDateTime meterDateTimeAt(std::int64_t seconds)
{
    const LocalDateTime wall = wallClockAt(seconds);
    return {wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second};
}

std::optional<MeterDateTime> parseClock(std::string_view line)
{
    // "Lc" answers a reading of the clock and "LC" a setting of it; both carry the same single
    // stamp.
    auto fields = taggedFields(line, "Lc");
    if (!fields)
        fields = taggedFields(line, "LC");
    if (!fields || fields->size() != 1)
        return std::nullopt;
    return parseMeterDateTime(fields->front());
}

std::string setClockRequest(const MeterDateTime &moment)
{
    return "LC" + formatMeterDateTime(moment) + "x";
}

ParsedRecord parseRecord(std::string_view line)
{
    // The state starts as Unreadable, so each early return below reports that unless it sets
    // another state first.
    ParsedRecord parsed;
    const auto fields = taggedFields(line, "L4");
    if (!fields || fields->size() < 4)
        return parsed;
    // The fives have to be recognised before the stamp is parsed: 55 is no month, so an empty
    // record would otherwise come back as Unreadable.
    if (trimmedBlanks((*fields)[0]).substr(0, 8) == "55-55-55") {
        parsed.state = RecordState::Unwritten;
        return parsed;
    }
    const auto stamp = parseMeterDateTime((*fields)[0]);
    const auto mpsas = decimalWithUnit((*fields)[1], 'm');
    const auto temperature = decimalWithUnit((*fields)[2], 'C');
    const auto battery = numberFillingField<int>((*fields)[3]);
    if (!stamp || !mpsas || !temperature || !battery)
        return parsed;
    parsed.record = {*stamp, *mpsas, *temperature, *battery, std::nullopt};
    // The flag is optional, but one that is present must be a number. If it is not, the record is
    // already filled in while the state stays Unreadable, so callers must go by the state. Fields
    // after the fifth are ignored.
    if (fields->size() >= 5) {
        parsed.record.flag = numberFillingField<int>((*fields)[4]);
        if (!parsed.record.flag)
            return parsed;
    }
    parsed.state = RecordState::Written;
    return parsed;
}

std::string recordRequest(std::uint64_t index, int feature)
{
    // The width depends on the feature level: index 5 gives "L40000000005x" at level 27 and
    // "L4000005x" at level 26.
    return "L4" + zeroPadded(index, recordIndexDigits(feature)) + "x";
}

std::optional<bool> parseFlashBusy(std::string_view line)
{
    const auto fields = taggedFields(line, "L6");
    if (!fields || fields->size() != 1)
        return std::nullopt;
    const auto status = numberFillingField<unsigned>(fields->front());
    if (!status)
        return std::nullopt;
    // Only bit 0 counts; the other status bits may have any value.
    return (*status & 1U) != 0;
}

std::optional<int> parseBatteryAdc(std::string_view line)
{
    const auto fields = taggedFields(line, "L5");
    if (!fields || fields->size() != 1)
        return std::nullopt;
    return numberFillingField<int>(fields->front());
}

double batteryVolts(int adc)
{
    // A reading of 238 gives 2.048 + 3.3 * 238 / 256, about 5.12 V.
    return 2.048 + 3.3 * adc / 256.0;
}

std::optional<TriggerMode> parseTriggerMode(std::string_view line)
{
    const auto fields = taggedFields(line, "LM");
    if (!fields || fields->size() != 1)
        return std::nullopt;
    const auto mode = numberFillingField<int>(fields->front());
    // The range check must come before the cast, because describeTriggerMode uses the mode as an
    // unchecked table index.
    if (!mode || *mode < 0 || *mode >= static_cast<int>(kTriggerNames.size()))
        return std::nullopt;
    return static_cast<TriggerMode>(*mode);
}

std::string triggerModeRequest(TriggerMode mode)
{
    return "LM" + std::to_string(static_cast<int>(mode)) + "x";
}

std::string describeTriggerMode(TriggerMode mode)
{
    return std::string(kTriggerDescriptions[static_cast<std::size_t>(mode)]);
}

std::optional<TriggerMode> triggerModeFromName(std::string_view name)
{
    // The match is exact, including case, and the position found is the mode's number: "5min" is
    // at index 3, which is Every5Min.
    for (std::size_t i = 0; i < kTriggerNames.size(); ++i)
        if (kTriggerNames[i] == name)
            return static_cast<TriggerMode>(i);
    return std::nullopt;
}

std::optional<LoggingIntervals> parseIntervals(std::string_view line)
{
    const auto fields = taggedFields(line, "LI");
    if (!fields || fields->size() != 5)
        return std::nullopt;
    // The saved pair comes before the pair in use, and each pair has seconds before minutes. The
    // units "s" and "m" are required, so swapped fields are refused.
    const auto savedSeconds = countWithUnit((*fields)[0], 's');
    const auto savedMinutes = countWithUnit((*fields)[1], 'm');
    const auto seconds = countWithUnit((*fields)[2], 's');
    const auto minutes = countWithUnit((*fields)[3], 'm');
    const auto threshold = decimalWithUnit((*fields)[4], 'm');
    if (!savedSeconds || !savedMinutes || !seconds || !minutes || !threshold)
        return std::nullopt;
    // The threshold is kept as text with two decimals and a point: "00000017.60m" is read as 17.6
    // and stored as "17.60".
    return LoggingIntervals{*savedSeconds, *savedMinutes, *seconds, *minutes,
                            formatFixed2(*threshold, kMeterNumbers)};
}

std::string intervalSecondsRequest(std::uint64_t seconds)
{
    return "LPS" + zeroPadded(seconds, 10) + "x";
}

std::string intervalMinutesRequest(std::uint64_t minutes)
{
    return "LPM" + zeroPadded(minutes, 10) + "x";
}

std::optional<std::string> thresholdRequest(double mpsas)
{
    if (!std::isfinite(mpsas) || mpsas < 0 || mpsas >= 1e8)
        return std::nullopt;
    // Rounding to whole hundredths first lets the two halves be printed as integers, free of any
    // locale: 17.6 becomes 1760, then 17 and 60, so "LT00000017.60x".
    const auto hundredths = static_cast<std::uint64_t>(std::llround(mpsas * 100.0));
    return "LT" + zeroPadded(hundredths / 100, 8) + "." + zeroPadded(hundredths % 100, 2) + "x";
}
