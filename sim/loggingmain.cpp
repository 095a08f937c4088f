// noxel-meter-sim --logging: the data-logging model on a pty or TCP, with
// stored records, a drifting clock and the faults a download must survive.
#include "loggingmain.h"

#include "hostport.h"
#include "loggingmeter.h"
#include "loggingmeterserver.h"

#include <charconv>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

// The header's extern declaration gives this const array external linkage; on its own the name
// would stay local to this file. The defaults quoted in the text are typed by hand and have to
// follow those in LoggingMeterSetup.
const char kLoggingHelp[] =
    "The data-logging model (noxel-meter-sim --logging=RECORDS[,SEED] ...):\n"
    "  --logging=RECORDS[,SEED]  a logging meter holding RECORDS generated records\n"
    "  --link=PATH               as above; --tcp=[ADDRESS:]PORT serves it over TCP\n"
    "  --capacity=N              records the flash holds (default 1000000)\n"
    "  --serial=N, --feature=N   its identity (default 413, feature level 56)\n"
    "  --clock-offset=SECONDS    its clock ahead of UTC by this much (may be negative)\n"
    "  --drift-ppm=PPM           and running away at this rate\n"
    "  --erase-ms=N              how long an erase keeps it busy (default 1500)\n"
    "  --line-baud=N             pace every exchange as a serial line of N baud would\n"
    "  --logging-fault=FAULT     cut:N     the first answer to record N stops mid-line\n"
    "                            silent:N  record N never answers\n"
    "                            unwritten:N  record N holds nothing\n"
    "                            pull:N[:MS]  the cable is pulled as record N is asked\n"
    "                                      for, back after MS ms (never without)\n";

namespace {

// Succeeds only if the whole text is one number: "12x" fails because from_chars stops before the
// end, and leading blanks or a plus sign fail too. An unsigned Number refuses a minus sign, and a
// value too large for the type is an error, not a wrapped number.
template <typename Number> bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseDecimal(std::string_view text, double &value)
{
    // from_chars for double reads the point whatever the locale says.
    return parseNumber(text, value);
}

// Matches by prefix and leaves `value` alone when it does not match, so calls can be chained. The
// result is a view into the argument, not a copy; "--link=" alone matches with an empty value.
bool takeValue(std::string_view argument, std::string_view option, std::string_view &value)
{
    if (argument.substr(0, option.size()) != option)
        return false;
    value = argument.substr(option.size());
    return true;
}

struct LoggingOptions
{
    LoggingMeterSetup setup;
    LoggingFaults faults;
    std::string link;
    std::optional<HostAndPort> tcp;
    int lineBaud = 0;
};

bool parseRecordsAndSeed(std::string_view value, LoggingMeterSetup &setup)
{
    // "1000,7" gives 1000 records and seed 7. Without a comma, substr(0, npos) takes the whole
    // text and the seed keeps its default; "1000," is refused, as an empty seed is no number.
    const std::size_t comma = value.find(',');
    return parseNumber(value.substr(0, comma), setup.records)
           && (comma == std::string_view::npos || parseNumber(value.substr(comma + 1), setup.seed));
}

// Each kind of fault sets a field of its own, so several --logging-fault options add up. A known
// word with a bad number falls through the remaining tests and ends as false.
bool parseFault(std::string_view value, LoggingFaults &faults)
{
    std::string_view index;
    std::uint64_t at = 0;
    if (takeValue(value, "cut:", index) && parseNumber(index, at))
        return faults.cutAt = at, true;
    if (takeValue(value, "silent:", index) && parseNumber(index, at))
        return faults.silentAt = at, true;
    if (takeValue(value, "unwritten:", index) && parseNumber(index, at))
        return faults.unwrittenAt = at, true;
    if (!takeValue(value, "pull:", index))
        return false;
    // "pull:12:500" pulls the cable at record 12 for 500 ms. "pull:12" leaves pulledMs at -1,
    // which means never back; a negative time written out is refused, so leaving it out is the
    // only way to ask for that here.
    const std::size_t colon = index.find(':');
    if (!parseNumber(index.substr(0, colon), at))
        return false;
    faults.pullAt = at;
    return colon == std::string_view::npos
           || (parseNumber(index.substr(colon + 1), faults.pulledMs) && faults.pulledMs >= 0);
}

// Returns false for an unknown option as well as for a bad value. The comma expressions store
// first and then test what was stored. When an option is repeated, the last value wins.
bool parseArgument(std::string_view argument, LoggingOptions &options)
{
    std::string_view value;
    if (takeValue(argument, "--logging=", value))
        return parseRecordsAndSeed(value, options.setup);
    if (takeValue(argument, "--link=", value))
        return options.link = std::string(value), !options.link.empty();
    if (takeValue(argument, "--tcp=", value))
        return options.tcp = parseListenAddress(std::string(value)), options.tcp.has_value();
    if (takeValue(argument, "--capacity=", value))
        return parseNumber(value, options.setup.capacity);
    if (takeValue(argument, "--serial=", value))
        return parseNumber(value, options.setup.serial);
    if (takeValue(argument, "--feature=", value))
        return parseNumber(value, options.setup.feature);
    if (takeValue(argument, "--clock-offset=", value))
        return parseDecimal(value, options.setup.clockOffsetSeconds);
    if (takeValue(argument, "--drift-ppm=", value))
        return parseDecimal(value, options.setup.driftPpm);
    if (takeValue(argument, "--erase-ms=", value))
        return parseNumber(value, options.setup.eraseMs) && options.setup.eraseMs >= 0;
    if (takeValue(argument, "--line-baud=", value))
        return parseNumber(value, options.lineBaud) && options.lineBaud >= 0;
    if (takeValue(argument, "--logging-fault=", value))
        return parseFault(value, options.faults);
    return false;
}

} // namespace

// Ten characters take in the equals sign, so "--logging-fault=" alone does not choose this model.
bool asksForLoggingModel(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).substr(0, 10) == "--logging=")
            return true;
    return false;
}

// Runs until a signal ends it. Returns 0 after that, 1 if the port cannot be opened and 2 for bad
// arguments.
int runLoggingModel(int argc, char **argv)
{
    LoggingOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!parseArgument(argv[i], options)) {
            std::cerr << "noxel-meter-sim: bad argument: " << argv[i] << "\n" << kLoggingHelp;
            return 2;
        }
    }
    // Compared only after the loop, because --capacity may come after --logging on the command
    // line.
    if (options.setup.records > options.setup.capacity) {
        std::cerr << "noxel-meter-sim: more records than the flash holds\n";
        return 2;
    }
    // Blocked before the server's thread starts, which inherits the mask.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&endSignals, signal);
    // sigwait below needs these signals blocked: otherwise their default action would end the
    // process before server.stop() runs.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // Declared before the server, so it is destroyed after it.
    LoggingMeter meter(options.setup, options.faults);
    LoggingMeterServer server(meter);
    server.setLineBaud(options.lineBaud);
    // With both options given, TCP wins and the link path is not used.
    const bool started = options.tcp ? server.startOnTcp(options.tcp->host, options.tcp->port)
                                     : server.startOnPty(options.link);
    if (!started) {
        std::cerr << "noxel-meter-sim: cannot "
                  << (options.tcp ? "listen on TCP " + hostWithBrackets(options.tcp->host) + ":"
                                        + std::to_string(options.tcp->port)
                                  : std::string("create the pseudo-terminal"))
                  << "\n";
        return 1;
    }
    // std::endl flushes, so a program reading this through a pipe learns the port name before the
    // wait below.
    std::cout << server.portName() << std::endl;
    int received = 0;
    sigwait(&endSignals, &received);
    server.stop();
    return 0;
}
