// noxel-zenitor-logger: reads the records that the meter's data-logging
// model stored away from any computer, and sets its clock and its logging.
#include "clocks.h"
#include "commandline.h"
#include "loggercommands.h"
#include "noxelversion.h"
#include "skyglowsettings.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Follows the message for a bad argument, a missing command or a missing port, and stands above
// the full help.
const char kUsage[] = "usage: noxel-zenitor-logger COMMAND -c=PORT [OPTIONS]\n"
                      "       noxel-zenitor-logger --help | --version\n";

// The default name given for --output has to agree with baseFor, and the command names with those
// runLoggerRequest compares.
const char kHelp[] = "Reads and sets the data-logging model of the Noxel meter.\n"
                     "\n"
                     "Commands:\n"
                     "  info         identity, records stored and capacity, trigger mode, intervals,\n"
                     "               threshold, battery, and the meter's clock against UTC\n"
                     "  download     every stored record to BASE.dat (the community standard file) and\n"
                     "               BASE.csv; run it again after an interruption to go on from there\n"
                     "  set-clock    set the meter's clock to UTC; shows its error before and after\n"
                     "  set          --trigger=MODE, --interval-seconds=N, --interval-minutes=N,\n"
                     "               --threshold=MPSAS (MODE: off, seconds, minutes, 5min, 10min,\n"
                     "               15min, 30min, 60min)\n"
                     "  erase        erase every record, once a download of them went through whole\n"
                     "  sleep        put the meter to sleep until its power is cycled\n"
                     "\n"
                     "Options:\n"
                     "  -c=PORT, --port=PORT   the meter's port, named as for noxel-zenitor: a serial\n"
                     "                         device, COMn, or a network meter's HOST:PORT\n"
                     "  --output=BASE          the download's files without extension (default\n"
                     "                         meter-SERIAL in the current folder)\n"
                     "  --instrument-id=ID, --data-supplier=TEXT, --location-name=TEXT,\n"
                     "  --device-type=TEXT, --field-of-view=DEGREES, --filter=TEXT, --time-sync=TEXT,\n"
                     "  --licence=TEXT, --site=LAT,LON[,ELEVATION], --offset=MAG\n"
                     "                         the standard file's header, as for noxel-zenitor\n"
                     "  --tz=ZONE              the station's zone by its IANA name, for the local\n"
                     "                         times (default: this computer's)\n"
                     "  --yes                  erase or sleep without asking\n"
                     "  --force                erase records not downloaded whole\n"
                     "  -h, --help             show this help and exit\n"
                     "  -v, --version          show the version and exit\n";

// The option is passed with its equals sign: "--port=COM3" against "--port=" gives "COM3", while a
// bare "--port" does not match. The value is a view into the argument, not a copy, and is left
// alone when there is no match.
bool takeValue(std::string_view argument, std::string_view option, std::string_view &value)
{
    if (argument.substr(0, option.size()) != option)
        return false;
    value = argument.substr(option.size());
    return true;
}

// Gives nothing unless the whole text is a number in range: "5s", "+5" and an empty text are
// refused, and so is "-1" for an unsigned number.
template <typename Number> std::optional<Number> numberIn(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A threshold as typed: a decimal point, or the comma of a region that
// writes one.
std::optional<double> thresholdIn(std::string_view text)
{
    // Works on a copy, as the view cannot be changed. "18,5" becomes "18.5"; "1,234.5" becomes
    // "1.234.5" and is refused, since the number ends at the second point.
    std::string typed(text);
    for (char &c : typed)
        if (c == ',')
            c = '.';
    return numberIn<double>(typed);
}

// True when the argument was taken. False covers both an argument not known here and a bad value
// for one that is; main then tries it as a shared option before it calls it bad.
bool parseArgument(std::string_view argument, LoggerRequest &request)
{
    std::string_view value;
    // The comma stores the value first and returns the check after it, so an empty port or output
    // counts as not taken.
    if (takeValue(argument, "--port=", value))
        return request.portName = std::string(value), !request.portName.empty();
    if (takeValue(argument, "--output=", value))
        return request.output = std::string(value), !request.output.empty();
    if (argument == "--yes")
        return request.yes = true;
    if (argument == "--force")
        return request.force = true;
    // Any text is accepted here; the mode's name is looked up in setSettings, once the meter is
    // open.
    if (takeValue(argument, "--trigger=", value))
        return request.trigger = std::string(value), true;
    // The result of the parse is stored even when it is empty, and has_value then reports the bad
    // number to main.
    if (takeValue(argument, "--interval-seconds=", value))
        return (request.intervalSeconds = numberIn<std::uint64_t>(value)).has_value();
    if (takeValue(argument, "--interval-minutes=", value))
        return (request.intervalMinutes = numberIn<std::uint64_t>(value)).has_value();
    if (takeValue(argument, "--threshold=", value))
        return (request.threshold = thresholdIn(value)).has_value();
    // The first word without a dash is the command, whatever it says; runLoggerRequest judges the
    // name. A second such word is not taken, because the command is no longer empty.
    if (request.command.empty() && !argument.empty() && argument[0] != '-')
        return request.command = std::string(argument), true;
    return false;
}

// The options the logger shares with the monitor, each read by the
// monitor's own rules: the port ("-c=", any letter case) and what the
// monitor's skyglow file says of the station. Any other argument of the
// monitor's is an error here.
constexpr std::optional<std::string> CommandLineOptions::*kSharedOptions[] = {
    &CommandLineOptions::portName,     &CommandLineOptions::instrumentId, &CommandLineOptions::dataSupplier,
    &CommandLineOptions::locationName, &CommandLineOptions::deviceType,   &CommandLineOptions::fieldOfView,
    &CommandLineOptions::filter,       &CommandLineOptions::timeSync,     &CommandLineOptions::licence,
    &CommandLineOptions::site,         &CommandLineOptions::timeZone,     &CommandLineOptions::offset,
};

// Tells whether the monitor's parser knows the argument and whether it sets one of the shared
// fields. It does not judge the value; that is left to takeSharedOptions.
bool isSharedOption(const std::string &argument)
{
    // Parsed on its own, so that a field found set can only come from this argument.
    const CommandLineOptions one = parseCommandLine({argument});
    if (!one.ignoredLongOptions.empty())
        return false;
    // An option of the monitor's that is not in the list leaves all these fields unset and falls
    // through to false. A new shared option therefore has to be added to the list.
    for (const auto option : kSharedOptions)
        if (one.*option)
            return true;
    return false;
}

// Takes the shared options together, as the monitor does (the last of each
// wins); false, after a line on `err`, for a value the header cannot carry
// or a zone this machine does not know.
bool takeSharedOptions(const std::vector<std::string> &arguments, LoggerRequest &request, std::FILE *err)
{
    const CommandLineOptions shared = parseCommandLine(arguments);
    std::string problem;
    std::optional<SkyglowSettings> settings = skyglowSettings(shared, problem);
    // A zone is tried only when the other settings were good. Dropping the settings for an unknown
    // one lets both kinds of failure go through the one report below.
    if (settings && settings->timeZone && !followZone(*settings->timeZone)) {
        problem = "bad --tz value \"" + *settings->timeZone + "\": this machine knows no such zone";
        settings.reset();
    }
    if (!settings) {
        std::fprintf(err, "noxel-zenitor-logger: %s\n", problem.c_str());
        return false;
    }
    // This runs after main's loop, so a port given as -c= replaces one given as --port=, whichever
    // came first.
    if (shared.portName)
        request.portName = *shared.portName;
    request.header = settings->header;
    // Has to follow the line above, which replaces the whole header. An empty zone stands for none
    // given; download then puts in this computer's.
    request.header.timeZone = settings->timeZone.value_or("");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    LoggerRequest request;
    std::vector<std::string> shared;
    // Sorts the arguments into those of the logger, stored in the request at once, and the shared
    // ones, gathered to be read together after the loop.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help and version end the program where they stand: a bad argument ahead of them is
        // reported first, one after them is never looked at.
        if (argument == "--help" || argument == "-h") {
            std::printf("%s\n%s", kUsage, kHelp);
            return kExitDone;
        }
        if (argument == "--version" || argument == "-v") {
            std::printf("noxel-zenitor-logger %s\n", NOXEL_VERSION);
            return kExitDone;
        }
        // The logger's own options come first, so an argument taken here does not reach the
        // monitor's parser.
        if (parseArgument(argument, request))
            continue;
        if (!isSharedOption(argv[i])) {
            std::fprintf(stderr, "noxel-zenitor-logger: bad argument: %s\n%s", argv[i], kUsage);
            return kExitUsage;
        }
        shared.emplace_back(argv[i]);
    }
    // Called even when no shared option was given, since it also fills the request's header.
    if (!takeSharedOptions(shared, request, stderr))
        return kExitUsage;
    // Can be checked only now, because a port given as -c= reaches the request through
    // takeSharedOptions.
    if (request.command.empty() || request.portName.empty()) {
        std::fprintf(stderr, "noxel-zenitor-logger: %s\n%s",
                     request.command.empty() ? "no command given" : "no port given (-c=PORT)", kUsage);
        return kExitUsage;
    }
    // Without this check setSettings would find nothing to do and report success, so an empty set
    // is turned away before the port is opened.
    if (request.command == "set" && !request.trigger && !request.intervalSeconds && !request.intervalMinutes
        && !request.threshold) {
        std::fprintf(stderr, "noxel-zenitor-logger: set what? --trigger, --interval-seconds, "
                             "--interval-minutes or --threshold\n");
        return kExitUsage;
    }
    return runLoggerRequest(request, stdout, stderr, stdin);
}
