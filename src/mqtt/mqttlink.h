#pragma once

// Publishes every snapshot the cycle puts on the board to an MQTT broker,
// with Home Assistant discovery, through libmosquitto. The cycle never
// waits for it: a thread of its own follows the board, and the library's
// own thread keeps the connection, reconnecting with a growing pause. The
// broker marks the monitor offline through the MQTT will when the
// connection ends without a goodbye (the monitor killed, the link lost).

#include "hostport.h"
#include "skysnapshot.h"

#include <memory>
#include <optional>
#include <string>

struct CommandLineOptions;

struct MqttSettings
{
    HostAndPort broker;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string nodeId;
    int keepAliveS = 10;
};

// The settings from the command line: the password from the file named by
// --mqtt-password-file (its first line, read no further than the 65535
// bytes MQTT carries; a longer one is refused) or else `environmentPassword`
// (NOXEL_MQTT_PASSWORD), never from the command line itself. On a bad
// value, no settings and `problem` says why.
std::optional<MqttSettings> mqttSettings(const CommandLineOptions &options,
                                         const std::optional<std::string> &environmentPassword,
                                         std::string &problem);

class MqttLink
{
public:
    MqttLink(SnapshotBoard &board, MqttSettings settings);
    ~MqttLink();
    MqttLink(const MqttLink &) = delete;
    MqttLink &operator=(const MqttLink &) = delete;

    // Starts connecting on the link's own thread, where the broker's name
    // is looked up too; "" or why it cannot start at all.
    std::string start();
    // "" while the broker takes the readings, else a short note for the
    // status bar: the broker unreachable or refusing, or a message the
    // library would not send, in mosquitto_strerror's words.
    std::string problem() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
