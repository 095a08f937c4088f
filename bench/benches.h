#pragma once

#include <QString>

#include <map>
#include <string>

// The options of one sub-command, "--name=value", with the executables it
// may start.
class BenchOptions
{
public:
    BenchOptions(std::map<std::string, std::string> values, QString zenitor, QString meterSim)
        : values_(std::move(values)), zenitor_(std::move(zenitor)), meterSim_(std::move(meterSim))
    {}

    long number(const std::string &name, long fallback) const;
    QString text(const std::string &name, const QString &fallback) const;
    const QString &zenitor() const { return zenitor_; }
    const QString &meterSim() const { return meterSim_; }

private:
    std::map<std::string, std::string> values_;
    QString zenitor_;
    QString meterSim_;
};

// Where a benchmark's window keeps its log: --folder, else `fallback`.
QString workingFolderParent(const BenchOptions &options, const QString &fallback);
// "/tmp (ext4)", for the report.
QString folderDescription(const QString &folder);

// Each prints its figures and returns the process exit code: 0 when it
// could measure (a missed target is a figure, not a failure), 1 otherwise.
int benchCycles(const BenchOptions &options);
int benchWeek(const BenchOptions &options);
int benchLogGrowth(const BenchOptions &options);
int benchStartup(const BenchOptions &options);
int benchIdle(const BenchOptions &options);
// Two monitors on one network meter that takes one connection at a time,
// started at every offset within a cycle: the share of readings each logs.
int benchTwoMonitors(const BenchOptions &options);
// The window's event loop while it reads a serial, an answering and a dead
// network meter, beside the exchange on the window's own thread.
int benchLatency(const BenchOptions &options);
// The network meter: each fault's cost to the window, names measured only in
// a network of the process's own (`privateNetworkProblem` empty).
int benchNetwork(const BenchOptions &options, const std::string &privateNetworkProblem);
// Enters that network, with its own hosts file and resolver set up in
// `folder`; first thing in main, before any thread. Why not, or empty.
std::string enterBenchNetwork(const std::string &folder);
