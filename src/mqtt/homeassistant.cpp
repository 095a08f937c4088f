/*
 * Builds the MQTT topics and JSON payloads that let Home Assistant find the monitor and read its
 * values. discoveryMessages() makes one retained configuration per entity, and each points to the
 * state topic and picks one field out of its JSON; stateMessage() fills those fields. The node id
 * ties it together: it is part of the topics, the entity ids and the device block. The two sides
 * agree only by spelling, so a key renamed in one must be renamed in the other.
 */
#include "homeassistant.h"

#include "noxelversion.h"
#include "numberformat.h"
#include "safetyrule.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>

namespace {

using nlohmann::json;

// The node id as the only identifier makes Home Assistant group the entities under one device.
// With an empty snapshot the program's own version stands in for the meter's firmware, and the
// serial number and model are left out.
json deviceOf(const std::string &nodeId, const SkySnapshot &sky)
{
    json device = {
        {"identifiers", json::array({nodeId})},
        {"name", "Noxel Zenitor"},
        {"manufacturer", "Noxel Zenitor"},
        {"model", "Sky-brightness monitor"},
        {"sw_version", sky.meterFirmware.empty() ? std::string(NOXEL_VERSION) : sky.meterFirmware}};
    if (sky.meterSerialNumber)
        device["serial_number"] = std::to_string(*sky.meterSerialNumber);
    if (sky.meterModel)
        device["model_id"] = std::to_string(*sky.meterModel);
    return device;
}

// One entity: `component` is "sensor" or "binary_sensor", `key` its field
// in the state's JSON.
MqttMessage entity(const std::string &nodeId, const SkySnapshot &sky, const char *component, const char *key,
                   const char *name, json extra)
{
    // The key serves three ends: the entity's unique id, its discovery topic and the field its
    // template reads. For key "csf" the template is "{{ value_json.csf }}". A changed key
    // therefore appears to Home Assistant as a new entity, while the retained configuration under
    // the old topic stays on the broker.
    json config = {{"name", name},
                   {"unique_id", nodeId + "_" + key},
                   {"object_id", nodeId + "_" + key},
                   {"state_topic", stateTopic(nodeId)},
                   {"value_template", std::string("{{ value_json.") + key + " }}"},
                   {"availability_topic", availabilityTopic(nodeId)},
                   {"payload_available", "online"},
                   {"payload_not_available", "offline"},
                   {"device", deviceOf(nodeId, sky)}};
    // Merged last, so a field in `extra` replaces a common one of the same name.
    config.update(extra);
    return {std::string("homeassistant/") + component + "/" + nodeId + "/" + key + "/config", config.dump(),
            true};
}

// The CSF as the window shows it, two decimals (0.02, not the
// 0.019999999999999574 the sum of steps leaves), as a number; null when it
// is not finite.
json asShown(double csf)
{
    // Default regional settings, not the user's, because from_chars reads only a point as the
    // decimal sign.
    const std::string text = formatFixed2(csf, RegionalSettings{});
    double shown = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), shown);
    // The whole text must be a number. Without the check of the end pointer, a text such as "1,25"
    // would be read as 1 instead of giving null.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return nullptr;
    return shown;
}

} // namespace

std::string mqttNodeId(const std::string &hostName)
{
    std::string id = "noxel_zenitor";
    // An empty host name gives plain "noxel_zenitor", with no underscore at the end.
    if (!hostName.empty())
        id += '_';
    for (const char c : hostName) {
        // isalnum() and tolower() are undefined for negative values, which a plain char may hold
        // for bytes above 127.
        const auto byte = static_cast<unsigned char>(c);
        // The limit of 128 keeps out letters that the locale may add, so only ASCII remains.
        // "Obs-1" becomes "noxel_zenitor_obs_1", and a letter of two bytes in UTF-8 becomes two
        // underscores.
        id += std::isalnum(byte) && byte < 128 ? static_cast<char>(std::tolower(byte)) : '_';
    }
    return id;
}

std::string availabilityTopic(const std::string &nodeId)
{
    return "noxel-zenitor/" + nodeId + "/availability";
}

std::string stateTopic(const std::string &nodeId)
{
    return "noxel-zenitor/" + nodeId + "/state";
}

bool sameMeter(const SkySnapshot &a, const SkySnapshot &b)
{
    // A serial number or model absent from both snapshots counts as equal; one that is known on
    // one side only makes them differ.
    return a.meterSerialNumber == b.meterSerialNumber && a.meterModel == b.meterModel
           && a.meterFirmware == b.meterFirmware;
}

std::vector<MqttMessage> discoveryMessages(const std::string &nodeId, const SkySnapshot &sky)
{
    // The sky quality has no device class of Home Assistant's: it is a
    // measurement with its own unit.
    return {entity(nodeId, sky, "sensor", "sky_quality", "Sky quality",
                   {{"unit_of_measurement", "mag/arcsec²"},
                    {"state_class", "measurement"},
                    {"icon", "mdi:weather-night"},
                    {"suggested_display_precision", 2}}),
            entity(nodeId, sky, "sensor", "temperature", "Meter temperature",
                   {{"unit_of_measurement", "°C"},
                    {"device_class", "temperature"},
                    {"state_class", "measurement"},
                    {"entity_category", "diagnostic"},
                    {"suggested_display_precision", 1}}),
            entity(nodeId, sky, "sensor", "csf", "Clear Sky Factor",
                   {{"state_class", "measurement"},
                    {"icon", "mdi:weather-cloudy"},
                    {"suggested_display_precision", 2}}),
            // No device class: Home Assistant's "safety" class means unsafe when on.
            entity(nodeId, sky, "binary_sensor", "safe", "Safe to observe",
                   {{"payload_on", "ON"}, {"payload_off", "OFF"}, {"icon", "mdi:telescope"}}),
            entity(nodeId, sky, "binary_sensor", "cloudy", "Cloudy",
                   {{"payload_on", "ON"}, {"payload_off", "OFF"}, {"icon", "mdi:cloud"}}),
            // On while readings are not being logged; the state's "log" says
            // since when and why.
            entity(nodeId, sky, "binary_sensor", "log_problem", "Reading log",
                   {{"payload_on", "ON"},
                    {"payload_off", "OFF"},
                    {"device_class", "problem"},
                    {"entity_category", "diagnostic"},
                    {"json_attributes_topic", stateTopic(nodeId)},
                    {"json_attributes_template", "{{ {'log': value_json.log} | tojson }}"}})};
}

MqttMessage stateMessage(const std::string &nodeId, const SkySnapshot &sky, std::int64_t nowSteadyMs)
{
    // The three measured values start as null so that their fields exist before the first reading
    // and the templates find them. "log" and "log_problem" come from two separate fields of the
    // snapshot, the notice and the failure. `nowSteadyMs` has to come from the steady clock, not
    // from UTC.
    json state = {{"sky_quality", nullptr},
                  {"csf", nullptr},
                  {"temperature", nullptr},
                  {"safe", isSafe(sky, true, nowSteadyMs) ? "ON" : "OFF"},
                  {"cloudy", sky.cloudy ? "ON" : "OFF"},
                  {"log", sky.logNotice.empty() ? "writing" : sky.logNotice},
                  {"log_problem", sky.logFailure.empty() ? "OFF" : "ON"},
                  {"readings", sky.readings}};
    // "time" is added only here, so it is absent, not null, until there is a reading.
    if (sky.hasReading) {
        state["sky_quality"] = sky.reading;
        state["csf"] = asShown(sky.csf);
        state["time"] = sky.lastReadingUnixMs;
        // A reading without a temperature leaves the null in place, so an earlier value is not
        // carried on.
        if (sky.temperatureCelsius)
            state["temperature"] = *sky.temperatureCelsius;
    }
    return {stateTopic(nodeId), state.dump(), true};
}
