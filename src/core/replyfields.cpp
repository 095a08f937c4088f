#include "replyfields.h"

#include "lenientparse.h"

namespace {

constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr std::size_t kReadingWidth = 5;

// The meter writes its numbers with a decimal point and no thousands
// separator, whatever the observer's region.
const RegionalSettings kMeterNumberFormat{".", "", ":"};

bool usesDecimalPoint(const RegionalSettings &regional)
{
    return regional.decimalMark() == ".";
}

// The space and every control character separate fields like a blank.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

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
        cursor.skipBlanks();
        if (cursor.atEnd())
            return fields;
    }
}

namespace {

// The second field's first five characters as a number, read the region's
// way and then the meter's own; none when neither gives one.
std::optional<ExtendedReal> readingNumber(const ReplyFields &fields, const RegionalSettings &regional)
{
    const std::string_view reading = std::string_view(fields[1]).substr(0, kReadingWidth);
    std::optional<ExtendedReal> value = parseLenient(reading, regional);
    if (!value && !usesDecimalPoint(regional))
        value = parseLenient(reading, kMeterNumberFormat);
    return value;
}

} // namespace

std::optional<double> decodeReading(const ReplyFields &fields, const RegionalSettings &regional)
{
    if (fields.size() != kReplyFieldCount)
        return std::nullopt;
    return toDouble(readingNumber(fields, regional).value_or(0));
}

ReadingKind kindOfReading(const ReplyFields &fields, const RegionalSettings &regional)
{
    if (fields.size() != kReplyFieldCount)
        return ReadingKind::Sky;
    const std::optional<ExtendedReal> value = readingNumber(fields, regional);
    if (!value)
        return ReadingKind::NotANumber;
    return *value >= kLowestMeterReading && *value <= kHighestMeterReading ? ReadingKind::Sky
                                                                           : ReadingKind::BeyondTheMeter;
}
