#pragma once

#include "regional.h"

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
// In extended precision, as the reading's number is worked out.
inline constexpr long double kLowestMeterReading = -9.99L;
inline constexpr long double kHighestMeterReading = 99.99L;

// Of a reply decodeReading takes a reading from (it throws first for one
// beyond a double); Sky for any other.
ReadingKind kindOfReading(const ReplyFields &fields, const RegionalSettings &regional);
