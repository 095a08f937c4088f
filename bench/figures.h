#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

double millisecondsSince(BenchClock::time_point start);

// Durations of one repeated step, in milliseconds.
class Samples
{
public:
    void add(double ms) { values_.push_back(ms); }
    std::size_t count() const { return values_.size(); }
    double median() const { return percentile(50); }
    // Nearest rank: the smallest sample that at least `percent` % of all
    // samples do not exceed.
    double percentile(double percent) const;
    double max() const { return percentile(100); }

private:
    std::vector<double> values_;
};

// What the kernel reports about a running process.
long residentKiBOf(pid_t pid);
int openDescriptorsOf(pid_t pid);
// User plus system time, in seconds.
double cpuSecondsOf(pid_t pid);
// Bytes the allocator has handed out and not yet taken back: unlike the
// resident size it does not move with pages the allocator keeps for reuse.
std::size_t heapInUseBytes();

// One line of a report: "  label  value".
void printFigure(const std::string &label, const std::string &value);
std::string msText(double ms);
std::string timingText(const Samples &samples);
std::string verdict(bool met);
