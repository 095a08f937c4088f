/*
 * Writes a sky snapshot as Prometheus text, metric by metric, each through family(), which takes
 * its value as finished text. Metrics that describe a reading are left out until there is one,
 * while the counters, the history size and the conditions are written every time, the conditions
 * as 1 or 0. The result depends on the snapshot alone, so calls share no state.
 */
#include "metrics.h"

#include "json.h"

namespace {

// Appends three lines: HELP, TYPE, then the name with its value. Nothing is escaped, so the help
// text must hold no line break or backslash, which the format would need escaped.
void family(std::string &out, const char *name, const char *type, const char *help, const std::string &value)
{
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n' + name + ' '
           + value + '\n';
}

} // namespace

std::string metricsText(const SkySnapshot &sky)
{
    std::string out;
    if (sky.hasReading) {
        // Before the first reading these are absent, since a 0 would pass for a measurement.
        family(out, "noxel_zenitor_sky_quality_mpsas", "gauge",
               "Newest accepted reading of the meter in magnitudes per square arcsecond.",
               shortestNumber(sky.reading));
        family(out, "noxel_zenitor_clear_sky_factor", "gauge", "Clear Sky Factor of the reading history.",
               shortestNumber(sky.csf));
        // Dividing by 1000.0 instead of 1000 keeps the fraction: 1500 ms is written as 1.5.
        family(out, "noxel_zenitor_last_reading_timestamp_seconds", "gauge",
               "Unix time of the newest accepted reading.",
               shortestNumber(static_cast<double>(sky.lastReadingUnixMs) / 1000.0));
    }
    // Left out, not 0, while the meter's reply carries no temperature.
    if (sky.hasReading && sky.temperatureCelsius) {
        family(out, "noxel_zenitor_meter_temperature_celsius", "gauge",
               "The meter's own temperature with the newest reading, in degrees Celsius.",
               shortestNumber(*sky.temperatureCelsius));
    }
    family(out, "noxel_zenitor_history_readings", "gauge", "Readings in the history (0 to 10).",
           std::to_string(sky.historyCount));
    family(out, "noxel_zenitor_readings_total", "counter", "Accepted readings since start.",
           std::to_string(sky.readings));
    family(out, "noxel_zenitor_failed_exchanges_total", "counter",
           "Exchanges with the meter that gave no usable reply.", std::to_string(sky.failedExchanges));
    family(out, "noxel_zenitor_log_errors_total", "counter", "Log lines that could not be written.",
           std::to_string(sky.logErrors));
    // Any text in logFailure gives 1; the text itself is not exported.
    family(out, "noxel_zenitor_log_failing", "gauge",
           "1 while readings are not being logged (the newest line could not be written).",
           sky.logFailure.empty() ? "0" : "1");
    family(out, "noxel_zenitor_cloudy", "gauge",
           "1 while the sky is cloudy: a full history whose CSF is above the cloud threshold.",
           sky.cloudy ? "1" : "0");
    family(out, "noxel_zenitor_cloud_alarm_condition", "gauge",
           "1 while the newest reading meets the cloud alarm's condition (cloudy, and the reading fell).",
           sky.cloudAlarmCondition ? "1" : "0");
    family(out, "noxel_zenitor_clear", "gauge",
           "1 while the newest reading meets the clear alarm's condition.", sky.clear ? "1" : "0");
    return out;
}
