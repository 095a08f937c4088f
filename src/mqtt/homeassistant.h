#pragma once

// What the monitor publishes over MQTT, as Home Assistant's MQTT discovery
// reads it: one device with the sky quality, the CSF and binary sensors for
// safe, cloudy and a log that fails, all read from one JSON state topic. Pure: topics and
// payloads only, no connection.

#include "skysnapshot.h"

#include <cstdint>
#include <string>
#include <vector>

struct MqttMessage
{
    std::string topic;
    std::string payload;
    bool retain = true;
};

inline constexpr const char *kHomeAssistantStatusTopic = "homeassistant/status";

// A node id from the host's name: lower-case letters, digits and "_", so
// two stations on one broker do not share topics.
std::string mqttNodeId(const std::string &hostName);

std::string availabilityTopic(const std::string &nodeId);
std::string stateTopic(const std::string &nodeId);

// The retained discovery configurations of the device; the meter's serial
// number, model and firmware in its device block once the snapshot has them.
std::vector<MqttMessage> discoveryMessages(const std::string &nodeId, const SkySnapshot &sky = {});

// Whether two snapshots describe the meter alike, so that the discovery
// published for one still holds for the other.
bool sameMeter(const SkySnapshot &a, const SkySnapshot &b);

// The state after a cycle: the reading and CSF (null before the first
// reading; the CSF rounded as the window shows it), safe by the Alpaca
// SafetyMonitor's rule at `nowSteadyMs`, cloudy as the CSF box's highlight
// has it, the meter's temperature (null when its reply carries none), and
// the log's state ("writing", or why readings are not being
// logged, with log_problem ON). Retained, so a Home Assistant that starts
// later sees the newest reading at once.
MqttMessage stateMessage(const std::string &nodeId, const SkySnapshot &sky, std::int64_t nowSteadyMs);
