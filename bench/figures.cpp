#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <malloc.h>
#include <unistd.h>

namespace {

std::string procPath(pid_t pid, const char *entry)
{
    return "/proc/" + std::to_string(pid) + "/" + entry;
}

} // namespace

double millisecondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

double Samples::percentile(double percent) const
{
    if (values_.empty())
        return 0;
    std::vector<double> sorted = values_;
    std::sort(sorted.begin(), sorted.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

long residentKiBOf(pid_t pid)
{
    std::ifstream status(procPath(pid, "status"));
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

int openDescriptorsOf(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(procPath(pid, "fd"), error);
    if (error)
        return -1;
    // Listing the folder of our own process opens one descriptor for it.
    const int listing = pid == ::getpid() ? 1 : 0;
    return static_cast<int>(std::distance(entries, std::filesystem::directory_iterator())) - listing;
}

namespace {

// From the clock ticks the system charges: coarse, 10 ms a tick.
double tickedCpuSecondsOf(pid_t pid)
{
    std::ifstream statFile(procPath(pid, "stat"));
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses; the fields after
    // its closing parenthesis start with the state (field 3).
    const std::size_t afterName = stat.rfind(')');
    if (afterName == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    for (int number = 3; number < 14; ++number)
        fields >> field;
    unsigned long long userTicks = 0;
    unsigned long long systemTicks = 0;
    fields >> userTicks >> systemTicks;
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The scheduler's own running time of every thread, in nanoseconds: a
// program that wakes for 2 ms every 2 s is too short for tick sampling.
// Threads that ended before the call are not counted.
double scheduledCpuSecondsOf(pid_t pid)
{
    std::error_code error;
    std::filesystem::directory_iterator tasks(procPath(pid, "task"), error);
    if (error)
        return -1;
    unsigned long long nanoseconds = 0;
    for (const auto &task : tasks) {
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long running = 0;
        if (!(schedstat >> running))
            return -1;
        nanoseconds += running;
    }
    return static_cast<double>(nanoseconds) / 1e9;
}

} // namespace

double cpuSecondsOf(pid_t pid)
{
    const double scheduled = scheduledCpuSecondsOf(pid);
    return scheduled >= 0 ? scheduled : tickedCpuSecondsOf(pid);
}

std::size_t heapInUseBytes()
{
    return mallinfo2().uordblks;
}

void printFigure(const std::string &label, const std::string &value)
{
    std::printf("  %-38s %s\n", label.c_str(), value.c_str());
    std::fflush(stdout);
}

std::string msText(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", ms);
    return text;
}

std::string timingText(const Samples &samples)
{
    return "median " + msText(samples.median()) + "   p99 " + msText(samples.percentile(99)) + "   max "
           + msText(samples.max());
}

std::string verdict(bool met)
{
    return met ? "met" : "MISSED";
}
