// noxel-server-bench: the monitor's server under load on loopback. Runs the
// real monitor against the simulated meter with --serve on a free loopback
// port, then prints, side by side:
//   - requests per second for skyquality from 8 concurrent keep-alive clients
//     (reference: /management/apiversions, which reads no snapshot);
//   - the reading cycle's interval (mean and largest step between readings)
//     with no load (reference) and under that load.
// The load threads run at nice 10, standing in for clients on other machines.
// Every loop is bounded in count and time; only 127.0.0.1 is contacted.
#include "metersimulator.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;
constexpr int kLoadSeconds = 5;

struct Interval
{
    double meanMs = 0;
    double largestMs = 0;
    int steps = 0;
};

// Steps between the readings of the run after index `from`.
Interval readingInterval(httplib::Client &client, std::size_t from)
{
    Interval interval;
    const auto result = client.Get("/series");
    if (!result)
        return interval;
    std::vector<long long> times;
    const std::string &body = result->body;
    for (std::size_t at = body.find("[["); at != std::string::npos; at = body.find(",[", at + 1))
        times.push_back(std::atoll(body.c_str() + at + 2));
    for (std::size_t i = from + 1; i < times.size(); ++i) {
        const double step = static_cast<double>(times[i] - times[i - 1]);
        interval.meanMs += step;
        interval.largestMs = std::max(interval.largestMs, step);
        ++interval.steps;
    }
    if (interval.steps)
        interval.meanMs /= interval.steps;
    return interval;
}

double requestsPerSecond(int port, const char *path)
{
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            // The clients stand in for other computers: on this two-core
            // machine they must not take the monitor's own share.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            while (!stop) {
                if (client.Get(path))
                    ++done;
            }
        });
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kLoadSeconds));
    stop = true;
    for (std::thread &client : clients)
        client.join();
    return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t readingCount(httplib::Client &client)
{
    const auto result = client.Get("/state");
    if (!result)
        return 0;
    const std::size_t at = result->body.find("\"seriesEnd\":");
    return at == std::string::npos ? 0 : std::strtoull(result->body.c_str() + at + 12, nullptr, 10);
}

} // namespace

int main()
{
    char folder[] = "/tmp/noxel-server-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string link = std::string(folder) + "/meter";
    MeterSimulator meter(link);
    meter.start();
    const int port = 20000 + static_cast<int>(getpid() % 20000);
    const pid_t monitor = fork();
    if (monitor == 0) {
        if (chdir(folder) != 0)
            _exit(1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string portArg = "-c=" + link;
        const std::string serveArg = "--serve=127.0.0.1:" + std::to_string(port);
        execl(NOXEL_ZENITOR_EXE, "noxel-zenitor", portArg.c_str(), serveArg.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    httplib::Client client("127.0.0.1", port);
    for (int i = 0; i < 100 && readingCount(client) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const std::size_t quietFrom = readingCount(client);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    const Interval quiet = readingInterval(client, quietFrom - 1);

    const std::size_t loadedFrom = readingCount(client);
    const double reference = requestsPerSecond(port, "/management/apiversions");
    const double sky =
        requestsPerSecond(port, "/api/v1/observingconditions/0/skyquality?ClientTransactionID=1");
    const Interval loaded = readingInterval(client, loadedFrom - 1);

    std::printf("%-44s %12s %12s\n", "", "reference", "measured");
    std::printf("%-44s %12.0f %12.0f\n", "requests/s, 8 clients (apiversions | skyquality)", reference, sky);
    std::printf("%-44s %12.1f %12.1f\n", "reading interval mean ms (no load | load)", quiet.meanMs,
                loaded.meanMs);
    std::printf("%-44s %12.1f %12.1f\n", "reading interval largest ms (no load | load)", quiet.largestMs,
                loaded.largestMs);
    std::printf("%-44s %12d %12d\n", "intervals measured", quiet.steps, loaded.steps);

    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    meter.stop();
    std::system(("rm -rf " + std::string(folder)).c_str());
    return 0;
}
