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
