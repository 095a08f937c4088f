#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data-logging model of the meter, as its answers: records stored in
// flash, a clock that drifts, the trigger mode, intervals and threshold, an
// erase that keeps the flash busy for a while. It knows nothing of ports;
// LoggingMeterServer carries its answers over a pty or TCP. Every member may
// be called from any thread.
//
// The records are generated skies with a known truth: truthOf(i) is what
// the sky and the true UTC were when record i was taken, and the record
// itself carries that moment on the meter's drifting clock.
struct LoggingMeterSetup
{
    std::uint64_t records = 0;
    std::uint64_t seed = 1;
    std::uint64_t capacity = 1000000;
    std::int64_t serial = 413;
    int feature = 56;
    // How far the meter's clock is ahead of UTC now, and how fast it runs
    // away: parts per million of elapsed time.
    double clockOffsetSeconds = 0;
    double driftPpm = 0;
    // Seconds between stored records.
    int recordIntervalSeconds = 300;
    // How long an erase keeps the flash busy (a real unit takes up to ~40 s).
    int eraseMs = 1500;
};

// How the meter misbehaves at one record: the first answer to it stops
// mid-line, it never answers, its flash holds nothing, or the cable is
// pulled as it is asked for (the first time), coming back after `pulledMs`
// (never, when negative, until the server is plugged in again).
struct LoggingFaults
{
    std::optional<std::uint64_t> cutAt;
    std::optional<std::uint64_t> silentAt;
    std::optional<std::uint64_t> unwrittenAt;
    std::optional<std::uint64_t> pullAt;
    int pulledMs = -1;
};

// What to send back for one request.
struct MeterAnswer
{
    std::string bytes; // empty: no answer
    bool pullCable = false;
};

class LoggingMeter
{
public:
    using SystemClock = std::chrono::system_clock;

    explicit LoggingMeter(const LoggingMeterSetup &setup, const LoggingFaults &faults = {});

    // `request` without its final "x".
    MeterAnswer answer(std::string_view request);

    struct Truth
    {
        std::int64_t utcMs = 0;  // when the meter's clock showed the record's stamp
        std::int64_t stamp = 0;  // the meter's clock then: a whole second, since 1970
        double mpsas = 0;        // two decimals, as the record carries it
        double temperatureC = 0; // one decimal
        int batteryAdc = 0;
    };
    Truth truthOf(std::uint64_t index) const;

    std::uint64_t recordCount() const;
    // The meter's clock minus true UTC, now, in seconds.
    double clockOffsetSeconds() const;
    // Requests received, by their first two characters ("L4", "L2", "Ls").
    int requestCount(std::string_view tag) const;
    int pulledMs() const { return faults_.pulledMs; }
    const LoggingMeterSetup &setup() const { return setup_; }

private:
    using Lock = std::lock_guard<std::mutex>;

    double meterSecondsAt(SystemClock::time_point when) const; // the meter's clock, in seconds since 1970
    std::string stampAt(double meterSeconds) const;
    std::string recordAnswer(std::uint64_t index);
    std::string intervalsAnswer() const;
    std::string answerLocked(std::string_view request, bool &pullCable);
    bool busyLocked() const;

    const LoggingMeterSetup setup_;
    const LoggingFaults faults_;
    const SystemClock::time_point createdAt_;
    // The newest generated record's stamp on the meter's clock.
    const std::int64_t lastStamp_;

    mutable std::mutex mutex_;
    std::uint64_t records_;
    // Records logged since the simulation began (L3), after the generated ones.
    std::vector<std::string> loggedNow_;
    bool generatedErased_ = false;
    // The clock: meter = UTC + offset + drift * (UTC - setAt).
    double offsetSeconds_;
    SystemClock::time_point clockSetAt_;
    SystemClock::time_point busyUntil_{};
    int triggerMode_ = 1;
    std::uint64_t intervalSeconds_ = 300;
    std::uint64_t intervalMinutes_ = 5;
    long thresholdHundredths_ = 0;
    bool cutDone_ = false;
    bool pullDone_ = false;
    bool asleep_ = false;
    std::map<std::string, int, std::less<>> requests_;
};
