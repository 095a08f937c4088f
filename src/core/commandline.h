#pragma once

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
};

// Applies the arguments after the program name, first to last: an argument
// whose first three characters match a prefix (letter case ignored) sets
// that target to the rest of the argument, the last one winning; anything
// else is ignored.
CommandLineOptions parseCommandLine(const std::vector<std::string> &arguments);
