// Two real monitors on one simulated network meter that takes one
// connection at a time (noxel-meter-sim --tcp), the second started a given
// offset after the first, for every offset of a 2 s cycle: the share of the
// readings each logs. Beside them, in the same run, a monitor alone on a
// meter of its own: what the machine lets one monitor log meanwhile.

#include "benches.h"
#include "meterprocess.h"
#include "zenitorprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCycleMs = 2000;
// From the second monitor's start until counting begins: both windows up,
// their first readings taken.
constexpr int kSettleMs = 8000;

// Waits `ms` while the benchmark's own events (the processes' output) flow.
void pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

struct Pair
{
    int offsetMs = 0;
    std::unique_ptr<MeterProcess> meter;
    std::unique_ptr<ZenitorProcess> first;
    std::unique_ptr<ZenitorProcess> second;
    int firstAtStart = 0;
    int secondAtStart = 0;
};

std::unique_ptr<MeterProcess> startMeter(const BenchOptions &options, const QTemporaryDir &folder, int n)
{
    const QStringList extra{QStringLiteral("--tcp=127.0.0.1:0"),
                            QStringLiteral("--reply-delay-ms=%1").arg(options.number("reply-delay-ms", 100))};
    return std::make_unique<MeterProcess>(options.meterSim(),
                                          folder.filePath(QStringLiteral("meter%1").arg(n)), extra);
}

double percent(int logged, int expected)
{
    return expected > 0 ? 100.0 * logged / expected : 0.0;
}

} // namespace

int benchTwoMonitors(const BenchOptions &options)
{
    const long seconds = options.number("seconds", 600);
    const long stepMs = std::max(1L, options.number("step-ms", 100));
    const long parallel = std::max(1L, options.number("parallel", 4));
    const int expected = static_cast<int>(seconds * 1000 / kCycleMs);
    QTemporaryDir folder;
    std::printf("two monitors on one network meter (one connection at a time, %ld ms reply delay), "
                "%ld s counted per offset, %d readings expected per monitor\n",
                options.number("reply-delay-ms", 100), seconds, expected);
    std::printf("%10s %8s %8s %14s\n", "offset s", "first", "second", "alone (ref.)");
    long totalLogged = 0;
    long totalExpected = 0;
    double worst = 100.0;
    int meters = 0;
    for (long batchStart = 0; batchStart < kCycleMs; batchStart += stepMs * parallel) {
        std::vector<Pair> pairs;
        for (long offset = batchStart; offset < std::min<long>(kCycleMs, batchStart + stepMs * parallel);
             offset += stepMs) {
            Pair pair;
            pair.offsetMs = static_cast<int>(offset);
            pair.meter = startMeter(options, folder, meters++);
            if (!pair.meter->isReady()) {
                std::fprintf(stderr, "noxel-bench: the simulated meter did not start\n");
                return 1;
            }
            pairs.push_back(std::move(pair));
        }
        const std::unique_ptr<MeterProcess> loneMeter = startMeter(options, folder, meters++);
        ZenitorProcess alone(options.zenitor(), {}, loneMeter->portPath());
        alone.start();
        for (Pair &pair : pairs) {
            pair.first =
                std::make_unique<ZenitorProcess>(options.zenitor(), QString(), pair.meter->portPath());
            pair.second =
                std::make_unique<ZenitorProcess>(options.zenitor(), QString(), pair.meter->portPath());
        }
        // The first monitors together, then each second one at its offset.
        for (Pair &pair : pairs)
            pair.first->start();
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        for (Pair &pair : pairs) {
            pause(static_cast<int>(std::max<qint64>(0, pair.offsetMs - sinceFirst.elapsed())));
            pair.second->start();
        }
        pause(kSettleMs);
        const int aloneAtStart = alone.loggedReadings();
        for (Pair &pair : pairs) {
            pair.firstAtStart = pair.first->loggedReadings();
            pair.secondAtStart = pair.second->loggedReadings();
        }
        pause(static_cast<int>(seconds * 1000));
        const int aloneLogged = alone.loggedReadings() - aloneAtStart;
        for (const Pair &pair : pairs) {
            const int first = pair.first->loggedReadings() - pair.firstAtStart;
            const int second = pair.second->loggedReadings() - pair.secondAtStart;
            std::printf("%10.1f %7.1f%% %7.1f%% %13.1f%%\n", pair.offsetMs / 1000.0, percent(first, expected),
                        percent(second, expected), percent(aloneLogged, expected));
            std::fflush(stdout);
            totalLogged += first + second;
            totalExpected += 2L * expected;
            worst = std::min({worst, percent(first, expected), percent(second, expected)});
        }
    }
    std::printf("all offsets: %.1f%% of the readings logged by both, the worst monitor %.1f%%\n",
                percent(static_cast<int>(totalLogged), static_cast<int>(totalExpected)), worst);
    return 0;
}
