// noxel-meter-sim: a simulated Noxel meter on a pseudo-terminal, or on a TCP
// port as the network model, for trying the monitor without a meter. Prints
// the port name to open, then answers until SIGINT or SIGTERM.
#include "hostport.h"
#include "loggingmain.h"
#include "metersimulator.h"
#include "networkmetersimulator.h"
#include "noxelversion.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

namespace {

// The result of a successful parse. The defaults here hold for each option the command line leaves
// out.
struct Options
{
    Scenario scenario = Scenario::Steady;
    std::uint64_t seed = 1;
    std::string link;
    int replyDelayMs = 0;
    std::optional<HostAndPort> tcp; // the network model instead of a pty
    TcpBehaviour behaviour;
    bool serialField = false;
    bool silentIdentity = false;
};

const char kUsage[] = "usage: noxel-meter-sim [--scenario=steady|clouds|dusk|dawn|soak] [--seed=N]\n"
                      "                       [--link=PATH] [--reply-delay-ms=N]\n"
                      "                       [--tcp=[ADDRESS:]PORT [--tcp-fault=FAULT]]\n"
                      "                       [--serial-field] [--silent-identity]\n"
                      "       noxel-meter-sim --help | --version\n";

const char kHelp[] =
    "A simulated Noxel meter on a pseudo-terminal, for trying noxel-zenitor without a\n"
    "meter. Prints the port to open, then answers every request until interrupted.\n"
    "\n"
    "Options:\n"
    "  --scenario=NAME       the sky to simulate (default steady):\n"
    "                          steady  a dark, clear sky near 21.20 mpsas\n"
    "                          clouds  clear spells and passing clouds; the cloud alarm fires\n"
    "                          dusk    twilight darkening from 16 to 21.3 in 10 minutes\n"
    "                          dawn    the reverse, from 21.3 to 16\n"
    "                          soak    good replies mixed with every kind of fault\n"
    "  --seed=N              start of the random sequence; the same seed, the same sky\n"
    "  --link=PATH           keep a symbolic link at PATH pointing at the port, and\n"
    "                        print PATH instead of the /dev/pts name\n"
    "  --reply-delay-ms=N    wait N ms before each reply (default 0)\n"
    "  --tcp=[ADDRESS:]PORT  the network model: listen on TCP instead of a pty, one\n"
    "                        connection at a time (a second one is refused), and\n"
    "                        print ADDRESS:PORT; ADDRESS 127.0.0.1 by default, PORT 0\n"
    "                        for any free one, [::1]:PORT for IPv6\n"
    "  --tcp-fault=FAULT     how the network model misbehaves:\n"
    "                          silent     take the connection and say nothing\n"
    "                          close      close the connection right after taking it\n"
    "                          pieces:MS  answer in pieces of 8 bytes, MS apart\n"
    "                          slow:MS    answer byte by byte, MS apart\n"
    "  --serial-field        end every reading with the serial number as a seventh\n"
    "                        field, as some units do\n"
    "  --silent-identity     answer neither \"ix\" (identity) nor \"cx\" (calibration),\n"
    "                        as an older unit\n"
    "  -h, --help            show this help and exit\n"
    "  -v, --version         show the version and exit\n";

// What the command line asks for besides running.
enum class Request { Run, Help, Version };

// Accepts the text only if the number fills it to the end: "12" passes, while "12a" stops at the
// "a" and fails. Empty text, a leading blank or plus sign and a number too large for the type fail
// as well, as does a minus sign for an unsigned type such as the seed. The value may already be
// changed when this returns false, as "12a" leaves 12 in it.
template <typename Number> bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// On a match, value is a view into the argument, not a copy, so it lasts only as long as the
// argument's own text. "--seed=" with nothing after it still matches and gives an empty value;
// refusing that is left to the caller.
bool takeValue(std::string_view argument, std::string_view option, std::string_view &value)
{
    if (argument.substr(0, option.size()) != option)
        return false;
    value = argument.substr(option.size());
    return true;
}

// Turns one fault name into settings: "pieces:50" sets pieces of 8 bytes with 50 ms between them,
// and "slow:50" the same gap with single bytes. A missing, malformed or negative gap gives false,
// though pieceBytes is set by then; parseOptions() then gives up the whole command line.
bool parseTcpFault(std::string_view text, TcpBehaviour &behaviour)
{
    std::string_view gap;
    if (text == "silent") {
        behaviour.connection = TcpBehaviour::Connection::Silent;
        return true;
    }
    if (text == "close") {
        behaviour.connection = TcpBehaviour::Connection::CloseAtOnce;
        return true;
    }
    if (takeValue(text, "pieces:", gap)) {
        behaviour.pieceBytes = 8;
        return parseNumber(gap, behaviour.gapMs) && behaviour.gapMs >= 0;
    }
    if (takeValue(text, "slow:", gap)) {
        behaviour.pieceBytes = 1;
        return parseNumber(gap, behaviour.gapMs) && behaviour.gapMs >= 0;
    }
    return false;
}

// The unit's identity and its habit with the serial number, on either model.
template <typename Simulator> void describeUnit(const Options &options, Simulator &simulator)
{
    simulator.setSerialField(options.serialField);
    if (options.silentIdentity) {
        // No value makes the unit stay silent on that request, unlike an empty string, which is
        // still an answer.
        simulator.setIdentity(std::nullopt);
        simulator.setCalibration(std::nullopt);
    }
}

// Needs options.tcp to be set and endSignals to be blocked already, because start() brings up the
// answering side and sigwait() takes only signals that are held pending.
int runOnTcp(const Options &options, sigset_t &endSignals)
{
    NetworkMeterSimulator simulator;
    // The script and the faults are set before start(), so that even the first client meets them.
    simulator.setScenario(options.scenario, options.seed, options.replyDelayMs);
    simulator.setBehaviour(options.behaviour);
    describeUnit(options, simulator);
    if (!simulator.start(options.tcp->host, options.tcp->port)) {
        std::cerr << "noxel-meter-sim: cannot listen on TCP " << hostWithBrackets(options.tcp->host) << ":"
                  << options.tcp->port << "\n";
        return 1;
    }
    // std::endl flushes, so a program reading this through a pipe gets the name now and not when
    // the simulator ends.
    std::cout << simulator.endpoint() << std::endl;
    int received = 0;
    sigwait(&endSignals, &received);
    simulator.stop();
    return 0;
}

// Goes through the arguments from left to right, so a repeated option keeps its last value. It
// stops at the first bad one, after printing it with the usage, and returns nothing. Help and
// version only set the request and parsing goes on: "--help --version" ends as Version, and a bad
// argument after either is still an error.
std::optional<Options> parseOptions(int argc, char **argv, Request &request)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string_view value;
        // Stays false unless a branch below accepts the argument, so an unknown option is refused
        // in the same way as a bad value.
        bool ok = false;
        if (argument == "--help" || argument == "-h") {
            request = Request::Help;
            ok = true;
        } else if (argument == "--version" || argument == "-v") {
            request = Request::Version;
            ok = true;
        } else if (takeValue(argument, "--scenario=", value)) {
            const auto scenario = scenarioFromName(std::string(value));
            ok = scenario.has_value();
            options.scenario = scenario.value_or(options.scenario);
        } else if (takeValue(argument, "--seed=", value)) {
            ok = parseNumber(value, options.seed);
        } else if (takeValue(argument, "--link=", value)) {
            options.link = std::string(value);
            ok = !options.link.empty();
        } else if (takeValue(argument, "--reply-delay-ms=", value)) {
            // A minus sign parses for an int, so "-5" has to be refused by the range check.
            ok = parseNumber(value, options.replyDelayMs) && options.replyDelayMs >= 0;
        } else if (takeValue(argument, "--tcp=", value)) {
            options.tcp = parseListenAddress(std::string(value));
            ok = options.tcp.has_value();
        } else if (argument == "--serial-field") {
            // Sets the option and marks the argument as accepted in one step.
            options.serialField = ok = true;
        } else if (argument == "--silent-identity") {
            options.silentIdentity = ok = true;
        } else if (takeValue(argument, "--tcp-fault=", value)) {
            ok = parseTcpFault(value, options.behaviour);
        }
        if (!ok) {
            std::cerr << "noxel-meter-sim: bad argument: " << argument << "\n" << kUsage;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

// Exits with 2 for a bad command line, 1 when the port cannot be opened, and 0 after help, version
// or an ending signal. The logging model has a command line of its own, so it is asked for first;
// parseOptions() would refuse options it does not know.
int main(int argc, char **argv)
{
    if (asksForLoggingModel(argc, argv))
        return runLoggingModel(argc, argv);
    Request request = Request::Run;
    const std::optional<Options> options = parseOptions(argc, argv, request);
    if (!options)
        return 2;
    if (request == Request::Help) {
        std::cout << kUsage << "\n" << kHelp << "\n" << kLoggingHelp;
        return 0;
    }
    if (request == Request::Version) {
        std::cout << "noxel-meter-sim " << NOXEL_VERSION << "\n";
        return 0;
    }

    // Blocked before the simulator's thread starts, so that it inherits the
    // mask and the signals reach only the sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    // SIGHUP is included so that closing the terminal also ends in stop(), which removes the link,
    // instead of killing the process on the spot.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&endSignals, signal);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    if (options->tcp)
        return runOnTcp(*options, endSignals);

    MeterSimulator simulator(options->link);
    // Set up before start(), so that the first request is already answered from the chosen
    // scenario and identity.
    simulator.setScenario(options->scenario, options->seed, options->replyDelayMs);
    describeUnit(*options, simulator);
    if (!simulator.start()) {
        std::cerr << "noxel-meter-sim: cannot create the pseudo-terminal"
                  << (options->link.empty() ? "" : " or the link " + options->link) << "\n";
        return 1;
    }
    // Printed only once the port exists, so a reader may open the name as soon as the line
    // arrives.
    std::cout << simulator.portPath() << std::endl;

    int received = 0;
    // The main thread sleeps here while the simulator answers on its own thread; which of the
    // signals arrived makes no difference.
    sigwait(&endSignals, &received);
    simulator.stop();
    return 0;
}
