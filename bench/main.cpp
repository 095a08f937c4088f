// noxel-bench: figures for the monitor's unattended nights. Each
// sub-command measures one thing and prints it; README's performance
// section says what the figures were on the reference machine.

#include "benches.h"

#include <QApplication>
#include <QDir>
#include <QStorageInfo>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <stdlib.h>

namespace {

// Printed to stderr, with exit status 2, when the sub-command is missing or unknown or an option
// does not parse. The defaults quoted here are only text: benchLogGrowth, for one, passes its own
// 2000 and 200 to number(), so a new default has to be set in both places.
const char kUsage[] =
    "usage: noxel-bench SUB-COMMAND [--name=value ...]\n"
    "  cycles    [--cycles=2000] [--reply-delay-ms=0]  cycle overhead\n"
    "            [--pause-ms=0]                        (a pause before each cycle)\n"
    "  week      [--cycles=302400] [--early=1000]      memory and descriptors\n"
    "            [--report-every=50400]\n"
    "  loggrowth [--lines=2000] [--large-mib=200]      append cost, small and large log\n"
    "  startup   [--runs=10]                           start to window shown (Xvfb)\n"
    "  idle      [--minutes=10] [--settle-s=5]         CPU share at the real cadence (Xvfb)\n"
    "  network   [--cycles=10]                         window time per cycle, network faults\n"
    "            (names too when run as root, in a network of its own)\n"
    "  twomonitors [--seconds=600] [--step-ms=100]     two monitors on one network meter,\n"
    "            [--reply-delay-ms=100] [--parallel=4] every start offset: readings logged\n"
    "  latency   [--cycles=8] [--interval-ms=1000]     the window's event loop while it reads\n"
    "  cycles, week and loggrowth take --folder=PATH, where the window keeps its log\n"
    "  (default: the temporary folder; for week /dev/shm, which syncs without a disk)\n"
    "  every sub-command also takes --zenitor=PATH and --meter-sim=PATH\n";

// What main() must know before a benchmark starts: whether its window lives in this process, and
// which option names it accepts besides the two paths that every sub-command takes.
struct SubCommand
{
    std::function<int(const BenchOptions &)> run;
    bool needsWindows;
    std::set<std::string> options;
};

// main() compares the iterator from find() with end() of a second call, so both calls must reach
// the same map. The static inside and the returned reference see to that, and keep the found entry
// valid until the run ends.
const std::map<std::string, SubCommand> &subCommands()
{
    // The network entry has no function because benchNetwork takes a second argument. main() picks
    // it out by name before it would reach run, since calling an empty std::function throws.
    static const std::map<std::string, SubCommand> commands{
        {"cycles", {benchCycles, true, {"cycles", "reply-delay-ms", "pause-ms", "folder"}}},
        {"week", {benchWeek, true, {"cycles", "early", "report-every", "folder"}}},
        {"loggrowth", {benchLogGrowth, false, {"lines", "large-mib", "folder"}}},
        {"startup", {benchStartup, false, {"runs"}}},
        {"idle", {benchIdle, false, {"minutes", "settle-s"}}},
        {"network", {nullptr, true, {"cycles"}}},
        {"twomonitors", {benchTwoMonitors, false, {"seconds", "step-ms", "reply-delay-ms", "parallel"}}},
        {"latency", {benchLatency, true, {"cycles", "interval-ms"}}},
    };
    return commands;
}

// Starts at argv[2], after the sub-command. One bad argument rejects the whole command line, so a
// mistyped option cannot quietly run with the default; a name given twice keeps its last value.
std::optional<std::map<std::string, std::string>> parseOptions(int argc, char **argv,
                                                               const std::set<std::string> &known)
{
    std::map<std::string, std::string> values;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=');
        if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
            return std::nullopt;
        // In "--cycles=50" the '=' is at index 8, so six characters from index 2 give "cycles" and
        // the rest is "50". Only the first '=' splits, so a path may contain more of them.
        const std::string name = argument.substr(2, equals - 2);
        if (!known.count(name) && name != "zenitor" && name != "meter-sim")
            return std::nullopt;
        values[name] = argument.substr(equals + 1);
    }
    return values;
}

// Erases the entry it finds, so the map that later goes into BenchOptions holds only the
// sub-command's own options.
QString takePath(std::map<std::string, std::string> &values, const std::string &name, const char *fallback)
{
    const auto found = values.find(name);
    if (found == values.end())
        return QString::fromLocal8Bit(fallback);
    const QString path = QString::fromStdString(found->second);
    values.erase(found);
    return path;
}

} // namespace

long BenchOptions::number(const std::string &name, long fallback) const
{
    const auto found = values_.find(name);
    if (found == values_.end())
        return fallback;
    long value = 0;
    const std::string &text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit: "1e3" reads as 1 with the end
    // short of the text, and is refused. So are an empty value, one too large for a long and a
    // negative one.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        std::fprintf(stderr, "noxel-bench: --%s needs a whole number, not \"%s\"\n", name.c_str(),
                     text.c_str());
        std::exit(2);
    }
    return value;
}

QString BenchOptions::text(const std::string &name, const QString &fallback) const
{
    const auto found = values_.find(name);
    return found == values_.end() ? fallback : QString::fromStdString(found->second);
}

QString workingFolderParent(const BenchOptions &options, const QString &fallback)
{
    return options.text("folder", fallback);
}

// Names the file system beside the folder, since the cost of syncing depends on it: /dev/shm on
// Linux reads "/dev/shm (tmpfs)".
QString folderDescription(const QString &folder)
{
    return folder + QStringLiteral(" (") + QString::fromLatin1(QStorageInfo(folder).fileSystemType())
           + QStringLiteral(")");
}

int main(int argc, char **argv)
{
    // A network of its own must be entered while the process has one thread.
    std::string privateNetworkProblem = "not asked for";
    char privateFolder[] = "/tmp/noxel-bench-net-XXXXXX";
    // Looks at argv[1] itself, ahead of the table and of Qt. mkdtemp fills in the X's in place, so
    // privateFolder holds the real name when it is passed on.
    if (argc > 1 && std::string(argv[1]) == "network" && ::mkdtemp(privateFolder))
        privateNetworkProblem = enterBenchNetwork(privateFolder);
    const auto command = argc > 1 ? subCommands().find(argv[1]) : subCommands().end();
    if (command == subCommands().end()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto values = parseOptions(argc, argv, command->second.options);
    if (!values) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Both paths have to be taken before the map is moved into the options.
    const QString zenitor = takePath(*values, "zenitor", NOXEL_ZENITOR_EXE);
    const QString meterSim = takePath(*values, "meter-sim", NOXEL_METER_SIM_EXE);
    const BenchOptions options(std::move(*values), zenitor, meterSim);

    // The in-process window runs offscreen; the programs started under Xvfb
    // get their display from the benchmark.
    if (command->second.needsWindows && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (command->second.needsWindows)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (command->first == "network")
        return benchNetwork(options, privateNetworkProblem);
    return command->second.run(options);
}
