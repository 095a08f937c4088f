/*
 * Turns the JSON state a monitor sends into a snapshot dated by this host's steady clock, and the
 * snapshot into the texts and the verdict a weather device shows. A state goes through
 * snapshotFromState() first; dateByTheStream() may then replace the age worked out from the wall
 * clocks, given the state before it. weatherReport() and meterTexts() only read the result and
 * accept having no snapshot. Nothing is kept between calls.
 */
#include "weatherreport.h"

#include "numberformat.h"
#include "safetyrule.h"
#include "snapshotjson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>

std::optional<MonitorAddress> parseMonitorAddress(const std::string &text)
{
    return parseHostAndPort(text);
}

std::optional<SkySnapshot> snapshotFromState(const std::string &json, std::int64_t receivedUnixMs,
                                             std::int64_t receivedSteadyMs)
{
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of
    // throwing.
    std::optional<SkySnapshot> sky = snapshotFromJson(nlohmann::json::parse(json, nullptr, false));
    if (!sky)
        return std::nullopt;
    // A reading dated after its arrival counts as age 0, so it is never placed in the steady
    // clock's future. Received at 10000 with a reading of 7000, the age is 3000, and a steady
    // 50000 becomes 47000.
    const std::int64_t age = std::max<std::int64_t>(0, receivedUnixMs - sky->lastReadingUnixMs);
    sky->lastReadingSteadyMs = receivedSteadyMs - age;
    return sky;
}

void dateByTheStream(SkySnapshot &next, const SkySnapshot &previous, std::int64_t receivedSteadyMs)
{
    if (!next.hasReading)
        return;
    // The reading's wall-clock time serves only as its identity here. Dating a repeated reading by
    // its new arrival would make an old value look fresh.
    const bool sameReading = previous.hasReading && previous.lastReadingUnixMs == next.lastReadingUnixMs;
    next.lastReadingSteadyMs = sameReading ? previous.lastReadingSteadyMs : receivedSteadyMs;
}

namespace {

std::string numberText(const std::optional<std::uint64_t> &value)
{
    return value ? std::to_string(*value) : std::string();
}

// One decimal and a point in every region, as the meter gives it.
std::string oneDecimal(double value)
{
    std::array<char, 32> text{};
    const auto written =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
    // to_chars writes no terminator, so the text ends at written.ptr; a value too long for the
    // buffer gives an empty text.
    return written.ec == std::errc() ? std::string(text.data(), written.ptr) : std::string();
}

} // namespace

MeterTexts meterTexts(const std::optional<SkySnapshot> &sky)
{
    MeterTexts texts;
    if (!sky)
        return texts;
    texts.serialNumber = numberText(sky->meterSerialNumber);
    texts.model = numberText(sky->meterModel);
    texts.featureLevel = numberText(sky->meterFeatureLevel);
    texts.firmware = sky->meterFirmware;
    if (sky->meterCalibrationOffset) {
        texts.calibration = formatFixed2(*sky->meterCalibrationOffset, RegionalSettings{}) + " mag/arcsec²";
        if (sky->meterCalibrationTemperature)
            texts.calibration += " at " + oneDecimal(*sky->meterCalibrationTemperature) + " °C";
    }
    if (sky->hasReading && sky->temperatureCelsius)
        texts.temperature = oneDecimal(*sky->temperatureCelsius) + " °C";
    return texts;
}

WeatherReport weatherReport(const std::optional<SkySnapshot> &sky, bool followed, const std::string &problem,
                            std::int64_t nowSteadyMs)
{
    WeatherReport report;
    if (sky && sky->hasReading) {
        report.hasValues = true;
        report.skyQuality = sky->reading;
        report.csf = sky->csf;
        report.meterTemperature = sky->temperatureCelsius;
    }
    report.safe = sky && isSafe(*sky, followed, nowSteadyMs);
    // The first cause that applies is the one told, and the order also guards the access:
    // isFresh() is reached only with a snapshot that has a reading.
    if (!followed)
        report.why = problem.empty() ? "the monitor is not reachable" : problem;
    else if (!sky || !sky->hasReading)
        report.why = "the monitor has no reading yet";
    else if (!isFresh(*sky, nowSteadyMs))
        report.why = sky->portState.empty()
                         ? "no new reading for "
                               + std::to_string((nowSteadyMs - sky->lastReadingSteadyMs) / 1000) + " s"
                         : "the meter is silent: " + sky->portState;
    // Staleness is read off the text, so each cause above must give a non-empty one; that is why
    // an empty `problem` gets a wording of its own.
    report.stale = !report.why.empty();
    return report;
}
