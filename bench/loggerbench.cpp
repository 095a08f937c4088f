// noxel-logger-bench: noxel-zenitor-logger downloading the simulated logging
// meter on a pty, in one run beside its references:
//   - the line's floor: the bytes of one record asked for and answered at
//     115,200 baud, ten bits a byte;
//   - a bare client on the same paced line (a write, a read to CR LF, no
//     retries, no files): what the line and the simulator allow;
//   - the logger on that paced line, as records a second against the floor;
//   - the logger on the pty's own speed, a whole meter of --records, its
//     standard file counted back.
//
//   noxel-logger-bench [--records=50000] [--line-records=3000]

#include "loggingmeter.h"
#include "loggingmeterserver.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr int kLineBaud = 115200;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string recordRequest(std::uint64_t index)
{
    char text[32];
    std::snprintf(text, sizeof text, "L4%010llux", static_cast<unsigned long long>(index));
    return text;
}

// Records a second of a client that only writes and reads: the reference.
// The bytes of one exchange come back in `bytesPerRecord`.
double bareClientRate(const std::string &port, std::uint64_t records, double &bytesPerRecord)
{
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    long long bytes = 0;
    const auto start = Clock::now();
    for (std::uint64_t i = 0; i < records; ++i) {
        const std::string request = recordRequest(i);
        if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            break;
        bytes += static_cast<long long>(request.size());
        std::string line;
        char byte = 0;
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            if (::read(fd, &byte, 1) != 1)
                break;
            line += byte;
        }
        bytes += static_cast<long long>(line.size());
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    bytesPerRecord = static_cast<double>(bytes) / static_cast<double>(records);
    return static_cast<double>(records) / seconds;
}

// Seconds the logger took to download, or below 0 when it failed.
double timeLogger(const std::string &logger, const std::string &port, const std::string &base)
{
    for (const char *extension : {".dat", ".csv", ".journal", ".state"})
        std::remove((base + extension).c_str());
    std::vector<std::string> command = {logger, "download", "-c=" + port, "--output=" + base};
    std::vector<char *> argv;
    for (std::string &part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::uint64_t dataLinesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t lines = 0;
    for (std::string line; std::getline(in, line);)
        lines += !line.empty() && line[0] != '#';
    return lines;
}

std::uint64_t option(int argc, char **argv, const std::string &name, std::uint64_t fallback)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const std::uint64_t records = option(argc, argv, "records", 50000);
    const std::uint64_t lineRecords = option(argc, argv, "line-records", 3000);
    const std::string logger = NOXEL_LOGGER_EXE;
    char folderTemplate[] = "/tmp/noxel-logger-bench-XXXXXX";
    const char *folder = ::mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    const std::string base = std::string(folder) + "/meter";

    LoggingMeterSetup setup;
    setup.records = lineRecords;
    LoggingMeter pacedMeter(setup);
    LoggingMeterServer paced(pacedMeter);
    paced.setLineBaud(kLineBaud);
    if (!paced.startOnPty())
        return 1;
    double bytesPerRecord = 0;
    const double bare = bareClientRate(paced.portName(), lineRecords, bytesPerRecord);
    const double floor = kLineBaud / 10.0 / bytesPerRecord;
    const double pacedSeconds = timeLogger(logger, paced.portName(), base);
    paced.stop();

    setup.records = records;
    LoggingMeter wholeMeter(setup);
    LoggingMeterServer unpaced(wholeMeter);
    if (!unpaced.startOnPty())
        return 1;
    const double wholeSeconds = timeLogger(logger, unpaced.portName(), base);
    const std::uint64_t readBack = dataLinesOf(base + ".dat");
    unpaced.stop();

    std::printf("one record asked for and answered: %.1f bytes\n", bytesPerRecord);
    std::printf("line floor at %d baud:              %7.1f records/s (1,000,000 in %.0f min)\n", kLineBaud,
                floor, 1e6 / floor / 60);
    std::printf("bare client, paced line, %llu:       %7.1f records/s (%.2fx the floor's time)\n",
                static_cast<unsigned long long>(lineRecords), bare, floor / bare);
    if (pacedSeconds > 0) {
        const double rate = static_cast<double>(lineRecords) / pacedSeconds;
        std::printf(
            "logger, paced line, %llu, whole run: %7.1f records/s (%.2fx the floor's time; aim 1.30x)\n",
            static_cast<unsigned long long>(lineRecords), rate, floor / rate);
    } else {
        std::printf("logger, paced line: failed\n");
    }
    if (wholeSeconds > 0)
        std::printf("logger, pty speed, %llu, whole run:  %7.1f records/s, %.1f s, %llu lines read back\n",
                    static_cast<unsigned long long>(records), static_cast<double>(records) / wholeSeconds,
                    wholeSeconds, static_cast<unsigned long long>(readBack));
    else
        std::printf("logger, pty speed: failed\n");
    for (const char *extension : {".dat", ".csv", ".journal", ".state"})
        std::remove((base + extension).c_str());
    ::rmdir(folder);
    return 0;
}
