#pragma once

#include "hostport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the command line sets; an option not given stays empty.
struct CommandLineOptions
{
    std::optional<std::string> cloudThreshold; // "-t="
    std::optional<std::string> clearThreshold; // "-u="
    std::optional<std::string> cloudSound;     // "-1="
    std::optional<std::string> clearSound;     // "-2="
    std::optional<std::string> portName;       // "-c="

    std::optional<std::string> serve;            // "--serve=", the raw value
    std::optional<std::string> mqtt;             // "--mqtt=", the raw value
    std::optional<std::string> mqttUser;         // "--mqtt-user="
    std::optional<std::string> mqttPasswordFile; // "--mqtt-password-file="
    bool cloudAlarm = false;                     // "--cloud-alarm"
    bool clearAlarm = false;                     // "--clear-alarm"
    bool help = false;                           // "--help"
    bool version = false;                        // "--version"

    // Arguments that look like long options ("--...") and are none, as
    // given: ignored like any other, but worth a word to the user.
    std::vector<std::string> ignoredLongOptions;
};

// Applies the arguments after the program name, first to last: an argument
// whose first three characters match a prefix (letter case ignored) sets
// that target to the rest of the argument, the last one winning; the long
// options match exactly (case kept, as GNU programs do; "--serve" alone
// gives an empty value); anything else is ignored.
CommandLineOptions parseCommandLine(const std::vector<std::string> &arguments);

// The line that tells the user an argument of ignoredLongOptions was
// ignored, and why (an unknown name, with the known one it resembles; a
// value missing or one too many), without a line end.
std::string ignoredOptionNote(const std::string &argument);

// The usage text of noxel-zenitor, ending in a line end.
std::string usageText();
