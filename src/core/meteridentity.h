#pragma once

#include "regional.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The requests a unit answers besides the reading: who it is and how it was
// calibrated. A unit that does not know one answers nothing.
inline constexpr std::string_view kIdentityRequest = "ix";
inline constexpr std::string_view kCalibrationRequest = "cx";

// The answer to the identity request, "i,00000002,00000003,00000001,00000413":
// protocol revision, model number, feature level, serial number. A field that
// is missing or not a whole number has no value; the line is kept as it came
// for the standard file's readout test.
struct MeterIdentity
{
    std::string answer;
    std::optional<std::uint64_t> protocol;
    std::optional<std::uint64_t> model;
    std::optional<std::uint64_t> featureLevel;
    std::optional<std::uint64_t> serialNumber;
};

// No value unless the answer is the identity's (its first field "i").
std::optional<MeterIdentity> parseIdentity(std::string_view answer);

// The firmware as files of this meter's kind write it: protocol, model and
// feature level joined by "-" ("2-3-1"); empty when one of them is missing.
std::string firmwareText(const MeterIdentity &identity);

// The answer to the calibration request,
// "c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C": the light
// calibration offset (mag/arcsec^2), the dark calibration period (s), the
// temperature at light calibration (°C), the unit's own offset
// (mag/arcsec^2) and the temperature at dark calibration (°C), each read as
// the reply's measurements are.
struct MeterCalibration
{
    std::string answer;
    std::optional<double> lightOffset;
    std::optional<double> darkPeriodSeconds;
    std::optional<double> lightTemperatureCelsius;
    std::optional<double> meterOffset;
    std::optional<double> darkTemperatureCelsius;
};

// No value unless the answer is the calibration's (its first field "c").
std::optional<MeterCalibration> parseCalibration(std::string_view answer, const RegionalSettings &regional);
