#pragma once

#include "regional.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The meter's reply split into its comma-separated fields. Double quotes
// group a field (a doubled quote inside stands for one); every byte from 0
// to 32 counts as a blank and ends an unquoted field.
using ReplyFields = std::vector<std::string>;

ReplyFields splitReply(std::string_view reply);

// Only a reply of exactly this many fields carries a reading.
inline constexpr std::size_t kReplyFieldCount = 6;

// The reading of a usable reply: the first five characters of the second
// field, parsed leniently with the regional settings. Where the region's
// decimal separator is not a point and that gives no number, the same
// characters are read once more the meter's own way (a decimal point, no
// thousands separator), so 21.37 is 21.37 in every region; 0 when neither
// gives a number. No value unless the reply has exactly six fields. Throws
// RunError "Floating point overflow" when the number does not fit a double.
std::optional<double> decodeReading(const ReplyFields &fields, const RegionalSettings &regional);

// A number the meter wrote, read as the reading is: with the regional
// settings first and, where their decimal separator is not a point and that
// gives nothing, the meter's own way. No value for anything else. Throws
// RunError "Floating point overflow" when the number does not fit a double.
std::optional<double> parseMeterNumber(std::string_view text, const RegionalSettings &regional);

// A field of the meter's answers read as a number with its unit letters
// after the digits ("0000022921Hz", "039.4C") set aside; no value for one
// that is no number or beyond a double.
std::optional<double> meterMeasurement(std::string_view field, const RegionalSettings &regional);

// A field of the meter's answers that is a run of digits, as its value.
std::optional<std::uint64_t> meterWholeNumber(std::string_view field);

// The reply's other fields, each read from its own field with its unit
// letters after the digits ("0000022921Hz", "039.4C") set aside. A field
// that is missing, not a number or out of range has no value: an output
// shows it as absent, never as 0.
struct MeterMeasurements
{
    std::optional<double> frequencyHz;
    std::optional<std::int64_t> counts;
    std::optional<double> periodSeconds;
    std::optional<double> temperatureCelsius;

    bool operator==(const MeterMeasurements &other) const
    {
        return frequencyHz == other.frequencyHz && counts == other.counts
               && periodSeconds == other.periodSeconds && temperatureCelsius == other.temperatureCelsius;
    }
};

// The measurements of a reply of six fields; nothing for any other reply.
MeterMeasurements decodeMeasurements(const ReplyFields &fields, const RegionalSettings &regional);

// Some units add their serial number to every reply as a seventh field. It
// is taken for one when it is the serial number the unit gave for its
// identity, or a run of eight to ten digits.
bool isSerialNumberField(std::string_view field, const std::optional<std::uint64_t> &knownSerial);

// Whether a reply is six fields followed by a serial number.
bool endsInSerialNumber(const ReplyFields &fields, const std::optional<std::uint64_t> &knownSerial);

// The fields a reading is decoded from: the reply as it is, or, where the
// observer accepts the serial number field and the reply ends in one, its
// first six fields.
ReplyFields readingFields(ReplyFields fields, bool acceptSerialField,
                          const std::optional<std::uint64_t> &knownSerial);

// What the reading of a usable reply is, for whatever else than the
// window, the log and the CSF (which keep the value above whatever it is)
// takes it for the sky: the remote outputs and the safety rule.
enum class ReadingKind {
    Sky,            // a number the meter can write
    NotANumber,     // its five characters are no number, and decode as 0
    BeyondTheMeter, // a number no reading of the meter can be (9e99)
};

// The meter writes its reading in five characters with two decimals, so
// no reading of its own lies beyond these (a minus sign takes one place).
inline constexpr double kLowestMeterReading = -9.99;
inline constexpr double kHighestMeterReading = 99.99;

// Of the fields decodeReading takes a reading from (it throws first for
// one beyond a double); Sky for any other.
ReadingKind kindOfReading(const ReplyFields &fields, const RegionalSettings &regional);

// Why the remote outputs do not take a reading of this kind for the sky, in
// plain words; empty for Sky.
std::string describeReadingKind(ReadingKind kind);
