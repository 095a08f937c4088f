// How long the window's event loop keeps an event waiting while it reads
// the meter: an event posted every few milliseconds from another thread,
// the delay until it runs, with the real window (the exchange on the
// station's thread) beside the same station asked on the window's own
// thread, as the window once did, in the same run.

#include "benches.h"
#include "benchwindow.h"
#include "figures.h"
#include "fulllistener.h"
#include "meterprocess.h"
#include "station.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr auto kProbeEvery = std::chrono::milliseconds(5);

// Posts an event to this thread every kProbeEvery from a thread of its own
// and keeps how long each waited before it ran.
class LoopProbe
{
public:
    LoopProbe()
        : thread_([this] {
              while (!stopping_) {
                  const auto posted = BenchClock::now();
                  QMetaObject::invokeMethod(
                      &receiver_, [this, posted] { delays.add(millisecondsSince(posted)); },
                      Qt::QueuedConnection);
                  std::this_thread::sleep_for(kProbeEvery);
              }
          })
    {}
    ~LoopProbe()
    {
        stopping_ = true;
        thread_.join();
        // What is still queued belongs to no measurement.
        QCoreApplication::removePostedEvents(&receiver_);
    }
    LoopProbe(const LoopProbe &) = delete;
    LoopProbe &operator=(const LoopProbe &) = delete;

    Samples delays;

private:
    QObject receiver_;
    std::atomic<bool> stopping_{false};
    std::thread thread_; // last: runs once the rest exists
};

// Runs this thread's event loop for `ms`.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real window, its own timer ticking every `intervalMs`.
Samples windowDelays(const QString &portName, long cycles, int intervalMs)
{
    QTemporaryDir parent;
    BenchWindow window(portName, parent.path());
    window.show();
    window.mainWindow().readingTimer()->start(intervalMs);
    LoopProbe probe;
    runEventLoopFor(static_cast<int>(cycles) * intervalMs);
    window.mainWindow().readingTimer()->stop();
    return probe.delays;
}

// The same station asked on this thread at every tick: the wait for the
// meter holds the loop, as the window's synchronous cycle did.
Samples synchronousDelays(const QString &portName, long cycles, int intervalMs)
{
    QTemporaryDir folder;
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(folder.path());
    Samples delays;
    {
        Station station(StationServices{});
        station.createReadingLog();
        const std::string port = portName.toStdString();
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&station, &port] {
            station.completeCycle(station.exchangeNow(port), {"2", "19"});
        });
        ticks.start(intervalMs);
        LoopProbe probe;
        runEventLoopFor(static_cast<int>(cycles) * intervalMs);
        delays = probe.delays;
    }
    QDir::setCurrent(previousFolder);
    return delays;
}

std::string delaysText(const Samples &delays)
{
    char text[96];
    std::snprintf(text, sizeof text, "%7.2f %7.2f %7.1f", delays.median(), delays.percentile(99),
                  delays.max());
    return text;
}

} // namespace

int benchLatency(const BenchOptions &options)
{
    const long cycles = options.number("cycles", 8);
    const int intervalMs = static_cast<int>(options.number("interval-ms", 1000));
    std::printf("latency: delay of an event posted every %lld ms to the window's thread, while it reads\n"
                "         the meter %ld times, one reading every %d ms (the window offscreen);\n"
                "         p50, p99 and max in ms\n",
                static_cast<long long>(kProbeEvery.count()), cycles, intervalMs);
    std::printf("  %-44s %-25s %s\n", "meter", "window (station's thread)", "reference (window's thread)");

    QTemporaryDir linkFolder;
    const auto tcpMeter = [&](const QString &fault) {
        return MeterProcess::overTcp(options.meterSim(), linkFolder.path(), fault);
    };
    struct Case
    {
        const char *label;
        std::function<QString()> port; // empty when the meter could not be made
    };
    std::unique_ptr<MeterProcess> meter;
    std::unique_ptr<FullListener> dropping;
    const Case cases[] = {
        {"serial meter on a pty",
         [&] {
             meter = std::make_unique<MeterProcess>(options.meterSim(),
                                                    linkFolder.filePath(QStringLiteral("meter")));
             return meter->isReady() ? meter->portPath() : QString();
         }},
        {"network meter that answers",
         [&] {
             meter = tcpMeter({});
             return meter->isReady() ? meter->portPath() : QString();
         }},
        {"network link dropping every packet",
         [&] {
             meter.reset();
             dropping = std::make_unique<FullListener>();
             return dropping->port() > 0 ? QStringLiteral("127.0.0.1:%1").arg(dropping->port()) : QString();
         }},
        {"network meter accepting, never answering",
         [&] {
             meter = tcpMeter(QStringLiteral("silent"));
             return meter->isReady() ? meter->portPath() : QString();
         }},
        {"network meter answering byte by byte, 60 ms",
         [&] {
             meter = tcpMeter(QStringLiteral("slow:60"));
             return meter->isReady() ? meter->portPath() : QString();
         }},
    };
    double worstMax = 0;
    for (const Case &c : cases) {
        const QString port = c.port();
        if (port.isEmpty()) {
            std::fprintf(stderr, "noxel-bench: could not make the meter for \"%s\"\n", c.label);
            return 1;
        }
        const Samples window = windowDelays(port, cycles, intervalMs);
        const Samples reference = synchronousDelays(port, cycles, intervalMs);
        if (window.count() == 0 || reference.count() == 0) {
            std::fprintf(stderr, "noxel-bench: no event ran for \"%s\"\n", c.label);
            return 1;
        }
        std::printf("  %-44s %-25s %s\n", c.label, delaysText(window).c_str(), delaysText(reference).c_str());
        worstMax = std::max(worstMax, window.max());
    }
    printFigure("target max < 50 ms for the window in every case", verdict(worstMax < 50));
    return 0;
}
