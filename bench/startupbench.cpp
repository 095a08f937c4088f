// Start-up and idle cost of the real program under Xvfb, seen from outside:
// the window counts as shown when the X server maps it.

#include "benches.h"
#include "exchangetiming.h"
#include "figures.h"
#include "meterprocess.h"
#include "xdisplay.h"
#include "zenitorprocess.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Compared for equality with the full title of a mapped window, so a title with anything added
// would not match.
const char kWindowTitle[] = "Noxel Zenitor";
constexpr int kShowTimeoutMs = 30000;

// Member order matters: the meter's path is built from the folder, so the folder is declared
// first, and on destruction the meter goes before the folder.
struct Stage
{
    explicit Stage(const BenchOptions &options)
        : meter(options.meterSim(), folder.filePath(QStringLiteral("meter")))
    {}

    bool isReady() const
    {
        // Both parts are tested before returning, so a single run reports both failures.
        if (!display.isReady())
            std::fprintf(stderr, "noxel-bench: cannot start Xvfb\n");
        if (!meter.isReady())
            std::fprintf(stderr, "noxel-bench: cannot start noxel-meter-sim\n");
        return display.isReady() && meter.isReady();
    }

    VirtualDisplay display;
    QTemporaryDir folder;
    MeterProcess meter;
};

// Percentage of one core: 1.2 s of CPU over 600 s gives 0.2. Several busy threads can take it past
// 100.
double cpuShare(double cpuSeconds, double wallSeconds)
{
    return 100.0 * cpuSeconds / wallSeconds;
}

std::string percentText(double percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f %%", percent);
    return text;
}

} // namespace

// Each run times one exchange on its own, then launches a fresh monitor and waits for its window;
// the difference estimates start-up without the meter's share. A failed run ends the benchmark
// before any figure is printed.
int benchStartup(const BenchOptions &options)
{
    const long runs = options.number("runs", 10);
    Stage stage(options);
    if (!stage.isReady())
        return 1;
    std::printf("startup: %ld starts of noxel-zenitor under Xvfb against noxel-meter-sim\n", runs);

    Samples shown, exchange, net;
    double first = 0;
    for (long run = 0; run < runs; ++run) {
        const double exchangeTime = timeExchanges(stage.meter.portPath(), 1).whole.median();
        // Created before the launch, because a window mapped before the watcher subscribes would
        // go unseen.
        MapWatcher watcher(stage.display.name());
        ZenitorProcess zenitor(options.zenitor(), stage.display.name(), stage.meter.portPath());
        if (!watcher.isReady())
            return 1;
        const auto start = BenchClock::now();
        zenitor.start();
        const auto seen = watcher.waitForWindow(kWindowTitle, kShowTimeoutMs);
        if (!seen) {
            std::fprintf(stderr, "noxel-bench: the window was not shown within %d ms\n", kShowTimeoutMs);
            return 1;
        }
        const double shownMs = std::chrono::duration<double, std::milli>(*seen - start).count();
        // Exactly one reading has to be logged by now, since the subtraction below takes one
        // exchange out of the shown time.
        if (zenitor.loggedReadings() != 1) {
            std::fprintf(stderr, "noxel-bench: the first cycle took no reading\n");
            return 1;
        }
        // The first start is printed separately but also stays among the samples.
        if (run == 0)
            first = shownMs;
        shown.add(shownMs);
        exchange.add(exchangeTime);
        net.add(shownMs - exchangeTime);
    }
    printFigure("start -> window mapped", timingText(shown));
    printFigure("first start (colder caches)", msText(first));
    printFigure("one exchange, timed separately", timingText(exchange));
    printFigure("start-up minus the first exchange", timingText(net));
    // The target applies to the net time: a window after 320 ms with a 40 ms exchange counts as
    // 280 ms and passes.
    printFigure("target <= 300 ms (median)", verdict(net.median() <= 300));
    return 0;
}

// Lets the monitor settle, notes the CPU counters of all three processes, sleeps, and reports the
// differences, so start-up work stays out of the shares.
int benchIdle(const BenchOptions &options)
{
    const long minutes = options.number("minutes", 10);
    const long settleSeconds = options.number("settle-s", 5);
    Stage stage(options);
    if (!stage.isReady())
        return 1;
    MapWatcher watcher(stage.display.name());
    ZenitorProcess zenitor(options.zenitor(), stage.display.name(), stage.meter.portPath());
    zenitor.start();
    // The order of the two tests keeps waitForWindow from running on a watcher without a
    // connection.
    if (!watcher.isReady() || !watcher.waitForWindow(kWindowTitle, kShowTimeoutMs)) {
        std::fprintf(stderr, "noxel-bench: the window was not shown\n");
        return 1;
    }
    std::printf("idle: noxel-zenitor under Xvfb at its own 2 s cadence for %ld min\n", minutes);
    std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));

    const auto zenitorPid = static_cast<pid_t>(zenitor.processId());
    const auto meterPid = static_cast<pid_t>(stage.meter.processId());
    const pid_t serverPid = stage.display.processId();
    const double zenitorCpu = cpuSecondsOf(zenitorPid);
    const double meterCpu = cpuSecondsOf(meterPid);
    const double serverCpu = cpuSecondsOf(serverPid);
    const long residentBefore = residentKiBOf(zenitorPid);
    const int readingsBefore = zenitor.loggedReadings();
    const auto start = BenchClock::now();
    std::this_thread::sleep_for(std::chrono::minutes(minutes));
    // The measured time is the divisor, as a sleep may last longer than asked.
    const double wall = millisecondsSince(start) / 1000;

    // Checked before the final counters are read, since a process that has ended can no longer
    // supply them.
    if (!zenitor.isRunning()) {
        std::fprintf(stderr, "noxel-bench: noxel-zenitor ended during the run\n");
        return 1;
    }
    const double share = cpuShare(cpuSecondsOf(zenitorPid) - zenitorCpu, wall);
    printFigure("cycles during the run", std::to_string(zenitor.loggedReadings() - readingsBefore));
    printFigure("noxel-zenitor CPU / wall", percentText(share));
    printFigure("  noxel-meter-sim CPU / wall",
                percentText(cpuShare(cpuSecondsOf(meterPid) - meterCpu, wall)));
    printFigure("  Xvfb CPU / wall", percentText(cpuShare(cpuSecondsOf(serverPid) - serverCpu, wall)));
    printFigure("noxel-zenitor RSS before, after", std::to_string(residentBefore) + " KiB, "
                                                       + std::to_string(residentKiBOf(zenitorPid)) + " KiB");
    // Only the monitor's own share is judged. Over 10 minutes 0.2 % is 1.2 s of CPU, or about 4 ms
    // for each of some 300 cycles.
    printFigure("target <= 0.2 %", verdict(share <= 0.2));
    return 0;
}
