#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One accepted reading of the run, for the page's chart.
struct SeriesPoint
{
    std::int64_t unixMs = 0;
    float reading = 0;
    float csf = 0;
};

// What the monitor shows after a cycle, copied out for the server's thread:
// it never touches a widget. Texts are UTF-8.
struct SkySnapshot
{
    bool hasReading = false;
    double reading = 0; // the newest accepted reading in mpsas, as logged
    double csf = 0;
    std::string readingText; // both exactly as the window shows them
    std::string csfText;
    std::string statusLine;
    std::string portName;
    std::string portState; // "" while the meter answers, else the silence text
    // "" unless the newest reading was not taken for the sky: then why (no
    // number, beyond the meter), and the reading and everything worked out
    // from it stay as they were before it.
    std::string readingProblem;
    std::int32_t historyCount = 0;
    std::string cloudThresholdText;
    std::string clearThresholdText;
    std::string thresholdNotice; // "" while both thresholds are numbers, else the sign
    bool cloudAlarmTicked = false;
    bool clearAlarmTicked = false;
    bool csfAboveCloudThreshold = false; // the cloud check's comparison
    bool cloudy = false;                 // the sky's state, as the CSF box's highlight shows it
    bool cloudAlarmCondition = false;    // cloudy, and the reading fell: the cloud sound's condition
    bool clear = false;                  // the clear alarm's condition
    std::uint64_t readings = 0;
    std::uint64_t failedExchanges = 0;
    std::uint64_t logErrors = 0; // log lines that could not be written
    std::string logFailure;      // "" while the log takes the readings, else the error box's message
    std::int64_t logFailingSinceUnixMs = 0; // wall clock of the first line lost; 0 while logging
    std::string logNotice;                // "" while logging, else "Readings are not being logged since …"
    std::int64_t lastReadingUnixMs = 0;   // wall clock, for display
    std::int64_t lastReadingSteadyMs = 0; // monotonic (steadyNowMs), for the age
    std::uint64_t sequence = 0;           // set by the board, 1 and up
};

// The readings of the whole run; the oldest are dropped beyond kCapacity
// (four weeks at one reading every 2 s), so memory stays bounded.
class RunSeries
{
public:
    static constexpr std::size_t kCapacity = 4 * 302400;

    // `point.unixMs` is the wall clock at the reading and `steadyMs` the
    // monotonic clock; the series' own times never run back (see there).
    void append(SeriesPoint point, std::int64_t steadyMs);
    // At most `limit` points with a run index at or above `from`, and the
    // index after the last of them; indices count from the first reading of
    // the run.
    std::vector<SeriesPoint> copyFrom(std::uint64_t from, std::uint64_t &end,
                                      std::size_t limit = kCapacity) const;
    // The index after the last point.
    std::uint64_t end() const;

private:
    mutable std::mutex mutex_;
    std::deque<SeriesPoint> points_;
    std::uint64_t dropped_ = 0;
    std::int64_t newestSteadyMs_ = 0;
};

// Where the cycle publishes and the server reads: an immutable snapshot
// swapped under a mutex, and a wait for the next one.
class SnapshotBoard
{
public:
    SnapshotBoard();

    void publish(SkySnapshot snapshot);
    std::shared_ptr<const SkySnapshot> latest() const;
    // The newest snapshot once its sequence is beyond `seen`, or the
    // current one after `timeoutMs` or a stop.
    std::shared_ptr<const SkySnapshot> waitBeyond(std::uint64_t seen, int timeoutMs) const;
    void stopWaiting();

    RunSeries series;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const SkySnapshot> latest_;
    bool stopped_ = false;
};
