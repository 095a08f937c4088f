// noxel-meter-sim: a simulated Noxel meter on a pseudo-terminal, for trying
// the monitor without a meter. Prints the port name to open, then answers
// until SIGINT or SIGTERM.
#include "metersimulator.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

namespace {

struct Options
{
    Scenario scenario = Scenario::Steady;
    std::uint64_t seed = 1;
    std::string link;
    int replyDelayMs = 0;
};

const char kUsage[] = "usage: noxel-meter-sim [--scenario=steady|clouds|dusk|dawn|soak] [--seed=N]\n"
                      "                       [--link=PATH] [--reply-delay-ms=N]\n";

template <typename Number> bool parseNumber(std::string_view text, Number &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool takeValue(std::string_view argument, std::string_view option, std::string_view &value)
{
    if (argument.substr(0, option.size()) != option)
        return false;
    value = argument.substr(option.size());
    return true;
}

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string_view value;
        bool ok = false;
        if (takeValue(argument, "--scenario=", value)) {
            const auto scenario = scenarioFromName(std::string(value));
            ok = scenario.has_value();
            options.scenario = scenario.value_or(options.scenario);
        } else if (takeValue(argument, "--seed=", value)) {
            ok = parseNumber(value, options.seed);
        } else if (takeValue(argument, "--link=", value)) {
            options.link = std::string(value);
            ok = !options.link.empty();
        } else if (takeValue(argument, "--reply-delay-ms=", value)) {
            ok = parseNumber(value, options.replyDelayMs) && options.replyDelayMs >= 0;
        }
        if (!ok) {
            std::cerr << "noxel-meter-sim: bad argument: " << argument << "\n" << kUsage;
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return 2;

    // Blocked before the simulator's thread starts, so that it inherits the
    // mask and the signals reach only the sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&endSignals, signal);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    MeterSimulator simulator(options->link);
    simulator.setScenario(options->scenario, options->seed, options->replyDelayMs);
    if (!simulator.start()) {
        std::cerr << "noxel-meter-sim: cannot create the pseudo-terminal"
                  << (options->link.empty() ? "" : " or the link " + options->link) << "\n";
        return 1;
    }
    std::cout << simulator.portPath() << std::endl;

    int received = 0;
    sigwait(&endSignals, &received);
    simulator.stop();
    return 0;
}
