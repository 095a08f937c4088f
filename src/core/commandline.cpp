/*
 * Sorts the program's arguments into CommandLineOptions by tables that pair an option's spelling
 * with the member it sets. Long options are tried first, unmatched arguments with two dashes are
 * collected, and what remains is held against the short prefixes. ignoredOptionNote searches the
 * same long-option tables to explain a collected argument, so a new row serves both. The usage
 * text is written out separately and has to be kept in step by hand.
 */
#include "commandline.h"

#include "hostport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace {

using Target = std::optional<std::string> CommandLineOptions::*;

// A short option: the text an argument has to begin with, and the member that receives the rest.
struct Option
{
    std::string_view prefix;
    Target target;
};

// Tested in this order for every argument; they differ in their second
// character, so an argument matches at most one.
constexpr std::array<Option, 5> kOptions{{
    {"-t=", &CommandLineOptions::cloudThreshold},
    {"-u=", &CommandLineOptions::clearThreshold},
    {"-1=", &CommandLineOptions::cloudSound},
    {"-2=", &CommandLineOptions::clearSound},
    {"-c=", &CommandLineOptions::portName},
}};

// Both sides are lowered, so "-C=COM3" matches "-c=", while the value after the prefix keeps its
// case.
bool startsWithIgnoringCase(const std::string &argument, std::string_view prefix)
{
    if (argument.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char can
        // give for bytes beyond ASCII.
        const auto a = static_cast<unsigned char>(argument[i]);
        const auto p = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(p))
            return false;
    }
    return true;
}

// The long options that take a value after "=".
struct ValueOption
{
    std::string_view name;
    Target target;
};

constexpr std::array<ValueOption, 4> kValueOptions{{
    {"--serve", &CommandLineOptions::serve},
    {"--mqtt", &CommandLineOptions::mqtt},
    {"--mqtt-user", &CommandLineOptions::mqttUser},
    {"--mqtt-password-file", &CommandLineOptions::mqttPasswordFile},
}};

using Flag = bool CommandLineOptions::*;

// A long option that stands alone: its presence sets the member to true, and no argument sets it
// back.
struct FlagOption
{
    std::string_view name;
    Flag target;
};

constexpr std::array<FlagOption, 4> kFlags{{
    {"--cloud-alarm", &CommandLineOptions::cloudAlarm},
    {"--clear-alarm", &CommandLineOptions::clearAlarm},
    {"--help", &CommandLineOptions::help},
    {"--version", &CommandLineOptions::version},
}};

// Returns whether the argument was taken. On false the options are untouched, and the caller can
// go on trying.
bool applyLongOption(const std::string &argument, CommandLineOptions &options)
{
    for (const FlagOption &flag : kFlags) {
        if (argument == flag.name) {
            options.*flag.target = true;
            return true;
        }
    }
    // "--serve" alone serves on the default port.
    if (argument == "--serve") {
        // An empty text, not an empty optional: the option was given, but without a value.
        // "--serve=" ends up the same through the table below.
        options.serve = std::string();
        return true;
    }
    for (const ValueOption &option : kValueOptions) {
        const std::size_t size = option.name.size();
        // The "=" has to follow the name directly, so "--mqtt-user=me" does not match "--mqtt",
        // whatever the order of the table.
        if (argument.size() > size && argument[size] == '=' && argument.compare(0, size, option.name) == 0) {
            options.*option.target = argument.substr(size + 1);
            return true;
        }
    }
    return false;
}

} // namespace

CommandLineOptions parseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLineOptions options;
    for (const std::string &argument : arguments) {
        if (applyLongOption(argument, options))
            continue;
        // No short option starts with two dashes.
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            // A bare "--" fails the size test above, matches no short prefix and is dropped
            // without a note.
            options.ignoredLongOptions.push_back(argument);
            continue;
        }
        for (const Option &option : kOptions) {
            // "-t=" with nothing after it sets an empty text, which still differs from an option
            // not given.
            if (startsWithIgnoringCase(argument, option.prefix))
                options.*option.target = argument.substr(option.prefix.size());
        }
    }
    return options;
}

// Goes from the certain to the vague: a value option without its value, a flag with one, and last
// a name that merely resembles a known one. It expects an argument that parseCommandLine has
// turned down; for an accepted one the reason would be wrong.
std::string ignoredOptionNote(const std::string &argument)
{
    // Without "=", find gives npos and the name is the whole argument.
    const std::string_view name = std::string_view(argument).substr(0, argument.find('='));
    const bool hasValue = name.size() < argument.size();
    const std::string quoted = "\"" + argument + "\"";
    // A value option with "=" was taken by the parser, so a name found here came without one.
    for (const ValueOption &option : kValueOptions)
        if (name == option.name)
            return "ignoring " + quoted + ": it needs a value, as in " + std::string(option.name) + "=...";
    for (const FlagOption &flag : kFlags)
        if (name == flag.name && hasValue)
            return "ignoring " + quoted + ": " + std::string(flag.name) + " takes no value";
    // The known name it resembles: one that begins the other, the longest
    // such when several do ("--mqtt-pass": --mqtt-password-file).
    std::string_view resembled;
    // Calling rfind from position 0 tests for a beginning. For "--mqtt-pass", "--mqtt" shares 6
    // characters and is taken first; "--mqtt-password-file" then shares all 11 and replaces it. A
    // tie keeps the earlier one, so "--cl" suggests "--cloud-alarm". Names of three characters or
    // fewer, such as "--c", get no suggestion.
    const auto consider = [&](std::string_view known) {
        const bool begins = known.rfind(name, 0) == 0 || name.rfind(known, 0) == 0;
        const std::size_t shared = std::min(known.size(), name.size());
        if (name.size() > 3 && begins && shared > std::min(resembled.size(), name.size()))
            resembled = known;
    };
    for (const FlagOption &flag : kFlags)
        consider(flag.name);
    for (const ValueOption &option : kValueOptions)
        consider(option.name);
    return "ignoring unknown option " + quoted
           + (resembled.empty() ? std::string() : " (did you mean " + std::string(resembled) + "?)");
}

std::string usageText()
{
    // The default ports and addresses named here are plain text, not taken from any constant, so a
    // changed default has to be changed here as well.
    return "usage: noxel-zenitor [-c=PORT] [-t=CLOUD] [-u=CLEAR] [-1=CLOUD.wav] [-2=CLEAR.wav]\n"
           "                     [--cloud-alarm] [--clear-alarm] [--serve=[ADDRESS:]PORT]\n"
           "                     [--mqtt=HOST[:PORT] [--mqtt-user=NAME] [--mqtt-password-file=FILE]]\n"
           "                     [--help] [--version]\n"
           "  -c=PORT          the meter's serial port, or a network meter's\n"
           "                   HOST:PORT, [IPV6]:PORT or tcp://HOST[:PORT] (port 10001)\n"
           "  -t=CLOUD         cloud threshold (CSF)\n"
           "  -u=CLEAR         clear threshold (mpsas)\n"
           "  -1=, -2=         cloud and clear alarm sounds\n"
           "  --cloud-alarm    tick the cloud alarm at start\n"
           "  --clear-alarm    tick the clear alarm at start\n"
           "  --serve=PORT     share the readings over HTTP on 127.0.0.1:PORT (Alpaca,\n"
           "                   /metrics and a live page); ADDRESS:PORT or [IPV6]:PORT\n"
           "                   to listen elsewhere, 0.0.0.0:PORT for the whole network\n"
           "  --mqtt=HOST[:PORT]  publish the readings to an MQTT broker (port 1883 by\n"
           "                   default) with Home Assistant discovery\n"
           "  --mqtt-user=NAME the broker's user name; the password comes from\n"
           "                   --mqtt-password-file=FILE or NOXEL_MQTT_PASSWORD\n"
           "  --help           print this text and exit\n"
           "  --version        print the version and exit\n";
}
