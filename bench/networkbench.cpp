// What a network meter costs the window per cycle, fault by fault: the real
// main window, offscreen, reading noxel-meter-sim --tcp on loopback, beside
// the serial exchange on a pty measured in the same run.

#include "benches.h"
#include "benchwindow.h"
#include "figures.h"
#include "fulllistener.h"
#include "loopbacknameserver.h"
#include "meterport.h"
#include "meterprocess.h"
#include "privatenetwork.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The simulated bridge, like a real one, listens again only once it has
// seen the last connection close; cycles back to back would mostly measure
// its refusal. The real cadence leaves it 2 s.
constexpr auto kBetweenCycles = std::chrono::milliseconds(100);

// `cycles` cycles of the real window reading `portName`; what each cost.
bool timeCycles(const QString &portName, long cycles, Samples &samples)
{
    // Declared before the window, so it is destroyed after it: the folder outlasts the window that
    // was given its path.
    QTemporaryDir parent;
    BenchWindow window(portName, parent.path());
    window.show();
    for (long i = 0; i < cycles; ++i) {
        // Only runCycle() is timed. Settling and the pause come after the sample is taken, so the
        // 100 ms between cycles never shows in the figures.
        const auto start = BenchClock::now();
        if (!window.runCycle())
            return false;
        samples.add(millisecondsSince(start));
        BenchWindow::settle();
        std::this_thread::sleep_for(kBetweenCycles);
    }
    return true;
}

void report(const char *label, const Samples &samples)
{
    printFigure(label, timingText(samples));
}

} // namespace

// Returns why names cannot be measured, or an empty string when they can; benchNetwork decides by
// that whether to run its last three cases. main() calls this before Qt exists.
std::string enterBenchNetwork(const std::string &folder)
{
    // The line given here is what lets "meter.test" lead to the simulator on loopback later on.
    const PrivateNetwork isolation =
        enterPrivateNetworkWithNames(folder, "127.0.0.1 localhost meter.test\n", 1);
    // What is bound stays bound without its name in the folder.
    for (const char *name : {"hosts", "resolv.conf", "nsswitch.conf"})
        std::remove((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
    return isolation.namesProblem;
}

// Measures the cases that need no names first, so they are reported even where no private network
// could be entered. Returns 1 at the first case that cannot be measured; the cases before it are
// already printed.
int benchNetwork(const BenchOptions &options, const std::string &privateNetworkProblem)
{
    const long cycles = options.number("cycles", 10);
    std::printf(
        "network: %ld cycles of the window per case against noxel-meter-sim, 100 ms apart, the\n"
        "         window offscreen; bounds: connect %d ms, first byte %d ms, line %d ms, name wait %d ms\n",
        cycles, MeterPort::kConnectOverNetworkMs, MeterPort::kFirstByteOverNetworkMs, MeterPort::kMaxLineMs,
        MeterPort::kNameLookUpWaitMs);

    QTemporaryDir linkFolder;
    const auto tcpMeter = [&](const QString &fault) {
        return MeterProcess::overTcp(options.meterSim(), linkFolder.path(), fault);
    };
    // One row of the table: run sets up its own peer, keeps it alive while the cycles go on, and
    // returns false when the peer or a cycle fails.
    struct Case
    {
        const char *label;
        std::function<bool(Samples &)> run;
    };
    const Case cases[] = {
        {"reference: serial exchange on a pty",
         [&](Samples &s) {
             MeterProcess serial(options.meterSim(), linkFolder.filePath(QStringLiteral("meter")));
             return serial.isReady() && timeCycles(serial.portPath(), cycles, s);
         }},
        {"a reading over TCP",
         [&](Samples &s) {
             const auto meter = tcpMeter({});
             return meter->isReady() && timeCycles(meter->portPath(), cycles, s);
         }},
        {"connection refused (nobody listens)",
         [&](Samples &s) {
             // A simulator is started only to learn a port that was free a moment ago. The inner
             // block ends it before the cycles begin, so the window meets a port where nobody
             // listens; without the block it would still be answering.
             QString endpoint;
             {
                 const auto meter = tcpMeter({});
                 endpoint = meter->portPath();
             }
             return !endpoint.isEmpty() && timeCycles(endpoint, cycles, s);
         }},
        {"closed at once after the accept",
         [&](Samples &s) {
             const auto meter = tcpMeter(QStringLiteral("close"));
             return meter->isReady() && timeCycles(meter->portPath(), cycles, s);
         }},
        {"no answer to the connection",
         [&](Samples &s) {
             // The listener must stay in scope until timeCycles returns, because its port is the
             // address the window tries.
             FullListener full;
             return full.port() > 0 && timeCycles(QStringLiteral("127.0.0.1:%1").arg(full.port()), cycles, s);
         }},
        {"accepted, never answers",
         [&](Samples &s) {
             const auto meter = tcpMeter(QStringLiteral("silent"));
             return meter->isReady() && timeCycles(meter->portPath(), cycles, s);
         }},
        {"answers in pieces 60 ms apart",
         [&](Samples &s) {
             const auto meter = tcpMeter(QStringLiteral("pieces:60"));
             return meter->isReady() && timeCycles(meter->portPath(), cycles, s);
         }},
        {"answers byte by byte, 60 ms apart",
         [&](Samples &s) {
             const auto meter = tcpMeter(QStringLiteral("slow:60"));
             return meter->isReady() && timeCycles(meter->portPath(), cycles, s);
         }},
    };
    // Each case gets fresh samples, so no figure mixes two faults.
    for (const Case &c : cases) {
        Samples samples;
        if (!c.run(samples)) {
            std::fprintf(stderr, "noxel-bench: could not measure \"%s\"\n", c.label);
            return 1;
        }
        report(c.label, samples);
    }
    // Still a success: the cases above were measured, and only the names are left out, with the
    // reason printed.
    if (!privateNetworkProblem.empty()) {
        std::printf("  names not measured (%s): a look-up here could ask a real name server\n",
                    privateNetworkProblem.c_str());
        return 0;
    }
    Samples named, unknown, slowServer;
    const auto meter = tcpMeter({});
    const QString port = meter->portPath().section(QLatin1Char(':'), -1);
    // isReady() is tested first, since a meter that did not start leaves the port empty. The
    // unknown name ends in .invalid, a domain reserved so that it never resolves.
    if (!meter->isReady() || !timeCycles(QStringLiteral("meter.test:") + port, cycles, named)
        || !timeCycles(QStringLiteral("no-such-meter.invalid:10001"), cycles, unknown))
        return 1;
    report("a name from the hosts file", named);
    report("a name not known (name server refuses)", unknown);
    // Created only after the unknown name has been timed. Listening earlier, it would take that
    // case's query and leave it without an answer, where the case is meant to show a refusal.
    const LoopbackNameServer mute; // never told to answer
    if (!mute.listening() || !timeCycles(QStringLiteral("slow-name.example:10001"), cycles, slowServer))
        return 1;
    report("a name server that never answers", slowServer);
    return 0;
}
