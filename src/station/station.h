#pragma once

#include "cycleoutcome.h"
#include "meterexchange.h"
#include "portfault.h"
#include "readinglogfile.h"
#include "regional.h"
#include "replyfields.h"
#include "skyhistory.h"
#include "timestamp.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ExchangeWorker;
class MeterPort;
class QObject;
class SnapshotBoard;
struct SkySnapshot;

// What the station needs from outside: the regional settings read at start,
// and the board the server and the MQTT link read, when one of them runs.
struct StationServices
{
    RegionalSettings regional;
    SnapshotBoard *board = nullptr;
};

// What one reading cycle made of its exchange, for the window to show: the
// reply whole and split, and, when it carried a reading, the outcome of that
// reading. A cycle without an outcome changed nothing but the silence.
struct StationCycle
{
    MeterExchange exchange;
    ReplyFields fields;
    std::optional<CycleOutcome> outcome;
    // The log step's error, if the line did not go in: raised once the
    // cycle's later steps (chart, CSF, checks) have been shown.
    std::exception_ptr logFailure;
};

// The monitor's station: the meter's port, the history of accepted
// readings, this run's reading log, the counters and the silence notice, and
// the snapshot it publishes after every cycle. A reading cycle is an
// exchange (on the station's own thread, or at once on the caller's) and
// then completeCycle() on the thread that made the station.
class Station
{
public:
    explicit Station(StationServices services);
    // Waits for a running exchange to end, within the exchange's own bounds;
    // its reply is then dropped.
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Creates this run's reading log in the working folder, named after the
    // local time now, with its header. Throws RunError when it cannot; the
    // header is then owed to the first line that goes in.
    void createReadingLog();

    // The exchange with the named port on the calling thread.
    MeterExchange exchangeNow(const std::string &portName);
    // The same on the station's own thread; `finished` then runs on the
    // thread that made the station, from its event loop, unless the station
    // is gone by then. One at a time: not while exchangeRunning().
    void beginExchange(const std::string &portName, std::function<void(const MeterExchange &)> finished);
    bool exchangeRunning() const { return exchangeRunning_; }

    // The rest of the cycle, in its order: the gate (exactly six fields),
    // the reading decoded, counted and entered into the history, the
    // outcome worked out with `settings` as the window's boxes hold them
    // now, the log line appended and the snapshot published. A reply that
    // carries no reading only counts towards the silence. Throws RunError
    // "Floating point overflow" for a reading beyond range, having counted
    // it as an exchange without a reading (its reason in the silence
    // notice) and changed nothing else. A reading that is no number, or
    // none the meter can give, is the window's, the log's and the CSF's as
    // any other; the snapshot keeps the sky it had, marked with why
    // (SkySnapshot::readingProblem), and the remote outputs' CSF and safety
    // are worked out from the readings that were the sky's.
    StationCycle completeCycle(MeterExchange exchange, const CycleSettings &settings);

    const ReadingHistory &history() const { return history_; }
    const std::string &logFileName() const { return log_.fileName(); }
    // Cycles in a row without an accepted reading; one whose reading
    // overflows is one of them.
    int cyclesWithoutReading() const { return cyclesWithoutReading_; }
    // What to show beside the status line while the meter is silent, in
    // the observer's encoding; none while it answers.
    const std::optional<std::string> &silenceNotice() const { return silenceNotice_; }
    // What to show while readings wait for the log to take them again
    // (waitingLinesNotice); none while the log takes them.
    const std::optional<std::string> &logNotice() const { return logNotice_; }

private:
    double decodeReadingOf(const StationCycle &cycle);
    void countCycleWithoutReading(const MeterExchange &exchange);
    void countCycleWithoutReading(const std::string &portName, const PortFault &fault);
    void countAcceptedReading(const MeterExchange &exchange);
    void updateSilenceNotice(const std::string &portName);
    // The log step: the error, if the line did not go in.
    std::exception_ptr appendToLog(const std::string &line, const LocalDateTime &thisMoment);
    void noteLogFailure(const std::string &message, const LocalDateTime &thisMoment);
    SkySnapshot readingSnapshot(const CycleOutcome &outcome, const std::string &portName,
                                const CycleSettings &settings) const;
    void describeLog(SkySnapshot &sky) const;
    void publishReading(const CycleOutcome &outcome, const std::string &portName,
                        const CycleSettings &settings);
    void publishReadingNotTaken(ReadingKind kind, const std::string &portName);
    void publishSilence(const std::string &portName);
    void republish(const std::string &portName, const std::function<void(SkySnapshot &)> &change);

    StationServices services_;
    // Where the worker's replies come back to: an object of the thread that
    // made the station. Declared first, so it goes last, after the worker
    // has stopped posting to it; its going drops a reply not yet taken.
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<MeterPort> port_;
    ReadingHistory history_;
    // The same, but for the readings that were the sky's: the remote
    // outputs' history.
    ReadingHistory skyHistory_;
    ReadingLogFile log_;

    PortFault latestFault_;
    int cyclesWithoutReading_ = 0;
    std::optional<LocalDateTime> lastReadingTime_;
    std::optional<std::string> silenceNotice_;
    std::optional<std::string> logNotice_;

    // For the snapshot: what the window does not show itself.
    std::uint64_t acceptedReadings_ = 0;
    std::uint64_t failedExchanges_ = 0;
    std::uint64_t logErrors_ = 0;
    // Since the first line the log lost, and why the latest one failed; none
    // while the log takes the readings.
    struct LogFailure
    {
        LocalDateTime since;
        std::int64_t sinceUnixMs = 0;
        std::string message;
    };
    std::optional<LogFailure> logFailure_;

    bool exchangeRunning_ = false;
    std::unique_ptr<ExchangeWorker> worker_; // last: stops first
};
