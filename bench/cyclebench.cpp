// Cycle overhead and a week of cycles: the real main window, offscreen,
// reading noxel-meter-sim, with its reading cycles driven back to back.

#include "benches.h"
#include "benchwindow.h"
#include "exchangetiming.h"
#include "figures.h"
#include "floorcycle.h"
#include "meterprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <time.h>

#include <unistd.h>

namespace {

// Member order matters: folder has to exist before process, whose port path lies in it, and is
// removed only after process has been destroyed.
struct Meter
{
    explicit Meter(const BenchOptions &options, int replyDelayMs = 0)
        : process(options.meterSim(), folder.filePath(QStringLiteral("meter")),
                  {QStringLiteral("--reply-delay-ms=") + QString::number(replyDelayMs)})
    {}

    QTemporaryDir folder;
    MeterProcess process;
};

// This process's CPU time; cheap enough to take around every cycle, so the
// floor's share stays out of the monitor's.
double processCpuSeconds()
{
    // The process clock adds up all threads, so work done off the window's thread is counted as
    // well.
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times one cycle from the tick to its end signal. `ms` is set only on success; after false it
// keeps its old value.
bool runCycle(BenchWindow &window, double &ms)
{
    const auto start = BenchClock::now();
    if (!window.runCycle())
        return false;
    ms = millisecondsSince(start);
    return true;
}

std::size_t logBytes(const BenchWindow &window)
{
    return static_cast<std::size_t>(QFileInfo(window.logPath()).size());
}

void printProcessFigures(const char *when, long cycles, double elapsedMs)
{
    char label[64];
    std::snprintf(label, sizeof label, "%s %ld cycles", when, cycles);
    char value[160];
    std::snprintf(value, sizeof value, "RSS %ld KiB   heap in use %zu KiB   descriptors %d   (%.0f s)",
                  residentKiBOf(::getpid()), heapInUseBytes() / 1024, openDescriptorsOf(::getpid()),
                  elapsedMs / 1000);
    printFigure(label, value);
}

} // namespace

// Each round times a cycle, its redraw and a floor cycle against the same simulated meter, and the
// bare exchange is timed step by step after the loop. A failed cycle or floor ends the run with 1
// before any figure is printed.
int benchCycles(const BenchOptions &options)
{
    const long cycles = options.number("cycles", 2000);
    const int replyDelayMs = static_cast<int>(options.number("reply-delay-ms", 0));
    // A pause before each cycle, as the real cadence has: the cycle then
    // starts with caches that other programs have had in between.
    const long pauseMs = options.number("pause-ms", 0);
    Meter meter(options, replyDelayMs);
    if (!meter.process.isReady())
        return 1;
    const QString folder = workingFolderParent(options, QDir::tempPath());
    BenchWindow window(meter.process.portPath(), folder);
    // Showing the window ahead of the loop keeps its first paint out of the first cycle's figures.
    window.show();

    // The floor runs interleaved with the monitor's cycles, one after each,
    // so that both see the same machine at the same moments.
    const std::string portPath = meter.process.portPath().toStdString();
    // The process id keeps runs that share a folder apart. The file sits beside the window's own
    // folder, so both logs are appended to under the same parent.
    const QString floorLog = QDir(folder).filePath(QStringLiteral("noxel-floor-%1.csv").arg(::getpid()));
    const std::string floorLogPath = QFile::encodeName(floorLog).toStdString();
    Samples cycle, overhead, repaint, floor;
    double cpuSeconds = 0;
    for (long i = 0; i < cycles; ++i) {
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        // The CPU reading starts after the pause and is closed before the floor runs, so it spans
        // just the cycle and its redraw.
        const double cpuBefore = processCpuSeconds();
        double ms = 0;
        if (!runCycle(window, ms))
            return 1;
        cycle.add(ms);
        // The meter's deliberate delay is taken off: a cycle of 20.25 ms with a reply delay of 20
        // ms leaves 0.25 ms of overhead.
        overhead.add(ms - replyDelayMs);
        const auto paintStart = BenchClock::now();
        // Handles the events the cycle left pending, which is where the new points get painted;
        // timed apart from the cycle, but inside the CPU figure.
        BenchWindow::settle();
        repaint.add(millisecondsSince(paintStart));
        cpuSeconds += processCpuSeconds() - cpuBefore;

        const auto floorStart = BenchClock::now();
        // floorCycle asks for the port's lock without waiting and fails if another holder has it,
        // so it must follow a finished cycle and never overlap one.
        if (floorCycle(portPath.c_str(), floorLogPath.c_str()) != 0) {
            std::fprintf(stderr, "noxel-bench: the floor's exchange failed\n");
            return 1;
        }
        // Loses the same reply delay as the overhead, or the ratio of the two would be pulled
        // towards 1 by the waiting they share.
        floor.add(millisecondsSince(floorStart) - replyDelayMs);
    }
    QFile::remove(floorLog);
    const ExchangeSteps steps = timeExchanges(meter.process.portPath(), cycles);

    std::printf("cycles: %ld cycles against noxel-meter-sim (reply delay %d ms, pause %ld ms), window\n"
                "        shown on the %s platform, log in %s\n",
                cycles, replyDelayMs, pauseMs, qPrintable(QGuiApplication::platformName()),
                qPrintable(folderDescription(folder)));
    printFigure("cycle (a tick to its end)", timingText(cycle));
    printFigure("floor (same exchange and append, in C)", timingText(floor));
    printFigure("redraw after a cycle", timingText(repaint));
    printFigure("CPU time per cycle and its redraw", msText(1000 * cpuSeconds / static_cast<double>(cycles)));
    std::printf("  the exchange alone, step by step, as SendGet makes it:\n");
    printFigure("  open the port", timingText(steps.open));
    printFigure("  configure", timingText(steps.configure));
    printFigure("  send \"rx\"", timingText(steps.send));
    printFigure("  wait for the reply line", timingText(steps.receive));
    printFigure("  close the port", timingText(steps.close));
    printFigure("  whole exchange", timingText(steps.whole));
    // A difference of two medians, not a median of differences: the exchanges were timed in a
    // separate loop, so no cycle has a matching one.
    printFigure("cycle beyond the exchange (medians)", msText(cycle.median() - steps.whole.median()));
    printFigure("cycle overhead (cycle - reply delay)", timingText(overhead));
    // Medians of 0.24 ms and 0.08 ms give 3.0 x. The lower bound keeps the divisor above zero when
    // the floor's median, less the reply delay, comes out at zero or below.
    const double ratio = overhead.median() / std::max(floor.median(), 1e-6);
    char ratioText[32];
    std::snprintf(ratioText, sizeof ratioText, "%.1f x", ratio);
    printFigure("cycle overhead / floor (medians)", ratioText);
    // All three limits must hold: an overhead of 0.35 ms misses even at 3 x the floor.
    printFigure("target median <= 4 x floor and <= 0.3 ms, p99 <= 1 ms",
                verdict(ratio <= 4.0 && overhead.median() <= 0.3 && overhead.percentile(99) <= 1.0));
    return 0;
}

// Drives the cycles without pauses, takes a baseline after the early ones and compares the process
// with it at the end. Growth is judged by resident size and descriptors; heap growth is printed
// but has no part in the verdict.
int benchWeek(const BenchOptions &options)
{
    const long cycles = options.number("cycles", 302400);
    // Capped at the number of cycles, so a short run still takes its baseline: 500 cycles put it
    // at cycle 500, and growth then covers only what follows the last cycle.
    const long early = std::min(cycles, options.number("early", 1000));
    // At least 1, since it is the divisor of the remainder in the loop.
    const long reportEvery = std::max(1L, options.number("report-every", 50400)); // a day
    Meter meter(options);
    if (!meter.process.isReady())
        return 1;
    // Where the log lives plays no part in memory and descriptors; off the
    // disk the week takes a fraction of the time.
    const QString shm = QStringLiteral("/dev/shm");
    const QString folder = workingFolderParent(options, QFileInfo(shm).isDir() ? shm : QDir::tempPath());
    BenchWindow window(meter.process.portPath(), folder);
    window.show();

    std::printf("week: %ld cycles against noxel-meter-sim, window shown on the %s platform and\n"
                "      repainted after each cycle, log in %s\n",
                cycles, qPrintable(QGuiApplication::platformName()), qPrintable(folderDescription(folder)));
    const auto start = BenchClock::now();
    long earlyResident = 0;
    std::size_t earlyHeap = 0;
    int earlyDescriptors = 0;
    // Counts from 1, so `i` is the number of cycles completed when the figures are taken.
    for (long i = 1; i <= cycles; ++i) {
        double ms = 0;
        if (!runCycle(window, ms))
            return 1;
        BenchWindow::settle();
        // Memory that the first cycles and paints take up once is already in the baseline and does
        // not count as growth.
        if (i == early) {
            earlyResident = residentKiBOf(::getpid());
            earlyHeap = heapInUseBytes();
            earlyDescriptors = openDescriptorsOf(::getpid());
        }
        // One condition for three reasons, so a cycle that meets several prints once: by default
        // after 1000, 50400, 100800 and so on, with the last at 302400.
        if (i == early || i % reportEvery == 0 || i == cycles)
            printProcessFigures("after", i, millisecondsSince(start));
    }
    const long residentGrowth = residentKiBOf(::getpid()) - earlyResident;
    // Both sides become signed before the subtraction; as std::size_t, a heap that had shrunk
    // would wrap round to a huge growth.
    const long heapGrowth = static_cast<long>(heapInUseBytes()) - static_cast<long>(earlyHeap);
    const int descriptorGrowth = openDescriptorsOf(::getpid()) - earlyDescriptors;
    printFigure("log size", std::to_string(logBytes(window) / 1024) + " KiB");
    printFigure("RSS growth since cycle " + std::to_string(early), std::to_string(residentGrowth) + " KiB");
    printFigure("heap growth since cycle " + std::to_string(early),
                std::to_string(heapGrowth / 1024) + " KiB");
    printFigure("descriptor growth", std::to_string(descriptorGrowth));
    // Descriptors must match the baseline exactly, so a drop misses the target just as a rise
    // does.
    printFigure("target growth <= 256 KiB, 0 descriptors",
                verdict(residentGrowth <= 256 && descriptorGrowth == 0));
    printFigure("wall time of the run",
                std::to_string(static_cast<long>(millisecondsSince(start) / 1000)) + " s");
    return 0;
}
