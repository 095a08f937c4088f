/*
 * Splits a meter's reply into fields and decodes the reading, the measurements and a serial number
 * at the end. splitReply walks the text with a ReplyCursor, and the other functions work on the
 * fields it returns. The decoders want exactly kReplyFieldCount fields, so a reply with a serial
 * number after them has to go through readingFields first. Numbers pass through parseMeterNumber;
 * a RunError raised there leaves decodeReading and kindOfReading, but meterMeasurement catches it.
 */
#include "replyfields.h"

#include "lenientparse.h"
#include "runerror.h"

#include <cmath>

namespace {

constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr std::size_t kReadingWidth = 5;

// The meter writes its numbers with a decimal point and no thousands
// separator, whatever the observer's region.
const RegionalSettings kMeterNumberFormat{".", "", ":"};

// Goes through decimalMark, so a region without a separator counts as using the point.
bool usesDecimalPoint(const RegionalSettings &regional)
{
    return regional.decimalMark() == ".";
}

// The space and every control character separate fields like a blank.
bool isBlank(char c)
{
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // blanks.
    return static_cast<unsigned char>(c) <= 32;
}

// A forward-only position in a reply it does not own, so the text must outlive the cursor.
// current() may be called only when atEnd() is false, and takeQuoted() only on an opening quote,
// which it steps over unchecked.
class ReplyCursor
{
public:
    explicit ReplyCursor(std::string_view reply) : reply_(reply) {}

    bool atEnd() const { return at_ >= reply_.size(); }
    char current() const { return reply_[at_]; }

    void skipOneComma()
    {
        if (!atEnd() && current() == kComma)
            ++at_;
    }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(current()))
            ++at_;
    }

    // From an opening quote to the next quote that is not doubled; a pair of
    // quotes stands for one. Without a closing quote the field runs to the end.
    std::string takeQuoted()
    {
        // The text "a""b" in its outer quotes gives a"b, and the cursor is left just after the
        // closing quote.
        std::string field;
        ++at_;
        while (!atEnd()) {
            const char c = current();
            ++at_;
            if (c != kQuote) {
                field += c;
            } else if (!atEnd() && current() == kQuote) {
                field += kQuote;
                ++at_;
            } else {
                break;
            }
        }
        return field;
    }

    // Up to the next blank or comma, which stays under the cursor.
    std::string takeUnquoted()
    {
        // May return an empty field without moving when the cursor is on a comma; the next pass of
        // splitReply then steps over that comma. A quote inside the field is kept as an ordinary
        // character.
        const std::size_t start = at_;
        while (!atEnd() && current() != kComma && !isBlank(current()))
            ++at_;
        return std::string(reply_.substr(start, at_ - start));
    }

private:
    std::string_view reply_;
    std::size_t at_ = 0;
};

} // namespace

ReplyFields splitReply(std::string_view reply)
{
    ReplyFields fields;
    if (reply.empty())
        return fields;
    ReplyCursor cursor(reply);
    // Each pass after the first skips at most one comma and then takes one field. For "a,,b" the
    // second pass stops on the second comma and takes an empty field, so the result is "a", "" and
    // "b". Blanks alone also separate: "a b" gives two fields.
    for (bool firstPass = true;; firstPass = false) {
        if (!firstPass)
            cursor.skipOneComma();
        cursor.skipBlanks();
        if (cursor.atEnd()) {
            // A comma with only blanks after it still opens an empty last field.
            if (!firstPass)
                fields.emplace_back();
        } else if (cursor.current() == kQuote) {
            fields.push_back(cursor.takeQuoted());
        } else {
            fields.push_back(cursor.takeUnquoted());
        }
        // Blanks at the end are dropped before the test, so "a " is one field, while "a," goes
        // round again and gains an empty one.
        cursor.skipBlanks();
        if (cursor.atEnd())
            return fields;
    }
}

std::optional<double> parseMeterNumber(std::string_view text, const RegionalSettings &regional)
{
    // The region's format goes first, and the meter's own is tried only when that finds no number.
    // Text readable both ways therefore takes the regional meaning.
    std::optional<ExtendedReal> value = parseLenient(text, regional);
    if (!value && !usesDecimalPoint(regional))
        value = parseLenient(text, kMeterNumberFormat);
    if (!value)
        return std::nullopt;
    return toDouble(*value);
}

namespace {

std::string_view readingText(const ReplyFields &fields)
{
    // Keeps the first five characters, so "17.60m" gives "17.60" and "-1.00m" gives "-1.00".
    // Callers must check the field count first, and the view is valid only as long as the fields
    // are.
    return std::string_view(fields[1]).substr(0, kReadingWidth);
}

} // namespace

std::optional<double> decodeReading(const ReplyFields &fields, const RegionalSettings &regional)
{
    if (fields.size() != kReplyFieldCount)
        return std::nullopt;
    // Text that is no number decodes as 0; kindOfReading tells that case from a real zero. Only a
    // wrong field count gives no value.
    return parseMeterNumber(readingText(fields), regional).value_or(0);
}

ReadingKind kindOfReading(const ReplyFields &fields, const RegionalSettings &regional)
{
    // A wrong field count is not reported here: Sky is returned, and decodeReading is the one that
    // gives no value for such a reply.
    if (fields.size() != kReplyFieldCount)
        return ReadingKind::Sky;
    const std::optional<double> value = parseMeterNumber(readingText(fields), regional);
    if (!value)
        return ReadingKind::NotANumber;
    // Both limits themselves still count as Sky.
    return *value >= kLowestMeterReading && *value <= kHighestMeterReading ? ReadingKind::Sky
                                                                           : ReadingKind::BeyondTheMeter;
}

namespace {

// Positions in the reply, where 0 is the tag and 1 the reading.
enum MeasurementField : std::size_t {
    kFrequencyField = 2,
    kCountsField = 3,
    kPeriodField = 4,
    kTemperatureField = 5
};

bool isUnitLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes every letter off the end, so a unit of any length goes: "039.4C" becomes "039.4".
std::string_view withoutUnit(std::string_view field)
{
    while (!field.empty() && isUnitLetter(field.back()))
        field.remove_suffix(1);
    return field;
}

// The index is not checked here; decodeMeasurements has already made sure of the field count.
std::optional<double> measurement(const ReplyFields &fields, std::size_t index,
                                  const RegionalSettings &regional)
{
    return meterMeasurement(fields[index], regional);
}

std::optional<std::int64_t> wholeCount(std::optional<double> value)
{
    // 2^63 as a double: the first value an int64 cannot hold.
    constexpr double kBeyondCounts = 9223372036854775808.0;
    // The range is tested before the cast because converting a double that does not fit is
    // undefined. The trunc test refuses fractions, and also NaN, which is unequal to itself.
    if (!value || *value < 0 || *value >= kBeyondCounts || std::trunc(*value) != *value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

} // namespace

// A measurement beyond a double is as unreadable as one that is no number:
// unlike the reading, it must not end the cycle.
std::optional<double> meterMeasurement(std::string_view field, const RegionalSettings &regional)
{
    try {
        return parseMeterNumber(withoutUnit(field), regional);
    } catch (const RunError &) {
        return std::nullopt;
    }
}

// Nineteen digits always fit 64 bits; a serial number is at most ten.
std::optional<std::uint64_t> meterWholeNumber(std::string_view field)
{
    if (field.empty() || field.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        if (!isDigit(c))
            return std::nullopt;
        // Leading zeros count towards the length limit but not the value: "00000413" gives 413.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

MeterMeasurements decodeMeasurements(const ReplyFields &fields, const RegionalSettings &regional)
{
    // With the right count, each member is decoded on its own, so one unreadable field does not
    // cost the others.
    if (fields.size() != kReplyFieldCount)
        return {};
    MeterMeasurements measured;
    measured.frequencyHz = measurement(fields, kFrequencyField, regional);
    measured.counts = wholeCount(measurement(fields, kCountsField, regional));
    measured.periodSeconds = measurement(fields, kPeriodField, regional);
    measured.temperatureCelsius = measurement(fields, kTemperatureField, regional);
    return measured;
}

bool isSerialNumberField(std::string_view field, const std::optional<std::uint64_t> &knownSerial)
{
    const std::optional<std::uint64_t> value = meterWholeNumber(field);
    if (!value)
        return false;
    // A match with the known serial number is enough at any width, so "413" passes when 413 is
    // known. Otherwise the width decides: "00000413" has eight digits and passes, even if another
    // number is known.
    if (knownSerial && *value == *knownSerial)
        return true;
    return field.size() >= 8 && field.size() <= 10;
}

bool endsInSerialNumber(const ReplyFields &fields, const std::optional<std::uint64_t> &knownSerial)
{
    return fields.size() == kReplyFieldCount + 1 && isSerialNumberField(fields.back(), knownSerial);
}

// The fields come in by value, so the caller's copy keeps its serial number. Without
// acceptSerialField the extra field stays, and the decoders then refuse the reply by its count.
ReplyFields readingFields(ReplyFields fields, bool acceptSerialField,
                          const std::optional<std::uint64_t> &knownSerial)
{
    if (acceptSerialField && endsInSerialNumber(fields, knownSerial))
        fields.pop_back();
    return fields;
}

std::string describeReadingKind(ReadingKind kind)
{
    // Sky gives an empty text, meaning there is nothing to report.
    switch (kind) {
    case ReadingKind::Sky:
        return {};
    case ReadingKind::NotANumber:
        return "the meter's last reading was not a number";
    case ReadingKind::BeyondTheMeter:
        return "the meter's last reading was beyond what it can measure";
    }
    return {};
}
