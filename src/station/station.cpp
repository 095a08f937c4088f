#include "station.h"

#include "clocks.h"
#include "exchangeworker.h"
#include "meterport.h"
#include "readinglogformat.h"
#include "runerror.h"
#include "silencenotice.h"
#include "skysnapshot.h"

#include <QObject>
#include <QString>

#include <limits>
#include <utility>

namespace {

// The snapshot's texts are UTF-8 whatever the observer's encoding.
std::string utf8Of(const std::string &localText)
{
    return QString::fromLocal8Bit(localText).toUtf8().toStdString();
}

} // namespace

Station::Station(StationServices services)
    : services_(std::move(services)), owner_(std::make_unique<QObject>()),
      port_(std::make_unique<MeterPort>())
{}

Station::~Station() = default;

void Station::createReadingLog()
{
    try {
        log_.create(
            [this] { return formatTimestamp(kFileNamePattern, localNow(), services_.regional) + ".csv"; },
            kReadingLogHeader);
    } catch (const std::exception &error) {
        // The readers hear of it with the first reading the log then loses.
        noteLogFailure(error.what(), localNow());
        throw;
    }
}

MeterExchange Station::exchangeNow(const std::string &portName)
{
    return exchangeWithMeter(*port_, portName);
}

void Station::beginExchange(const std::string &portName, std::function<void(const MeterExchange &)> finished)
{
    if (!worker_)
        worker_ = std::make_unique<ExchangeWorker>(*port_);
    exchangeRunning_ = true;
    QObject *owner = owner_.get();
    worker_->begin(portName, [this, owner, finished = std::move(finished)](MeterExchange exchange) {
        // Queued to the owner's thread: the rest of the cycle never runs on
        // the worker's, and a station gone by then takes nothing.
        QMetaObject::invokeMethod(
            owner,
            [this, finished, exchange = std::move(exchange)] {
                exchangeRunning_ = false;
                finished(exchange);
            },
            Qt::QueuedConnection);
    });
}

StationCycle Station::completeCycle(MeterExchange exchange, const CycleSettings &settings)
{
    StationCycle cycle;
    cycle.fields = splitReply(exchange.reply);
    cycle.exchange = std::move(exchange);
    const MeterExchange &asked = cycle.exchange;
    if (cycle.fields.size() != kReplyFieldCount) {
        countCycleWithoutReading(asked);
        publishSilence(asked.portName);
        return cycle;
    }

    const double reading = decodeReadingOf(cycle);
    const ReadingKind kind = kindOfReading(cycle.fields, services_.regional);
    countAcceptedReading(asked);
    history_.enter(reading);
    if (kind == ReadingKind::Sky)
        skyHistory_.enter(reading);
    cycle.outcome = cycleOutcome(asked.finishedAt, history_, settings, services_.regional);
    // A line the log cannot take costs that line alone: the reading is still
    // published, and shown and checked by the window.
    cycle.logFailure = appendToLog(cycle.outcome->logLine, asked.finishedAt);
    ++acceptedReadings_;
    if (kind == ReadingKind::Sky)
        publishReading(cycleOutcome(asked.finishedAt, skyHistory_, settings, services_.regional),
                       asked.portName, settings);
    else
        publishReadingNotTaken(kind, asked.portName);
    return cycle;
}

// A reading beyond a double ends the cycle with its error box, and counts
// as an exchange that gave none, with its reason.
double Station::decodeReadingOf(const StationCycle &cycle)
{
    try {
        return decodeReading(cycle.fields, services_.regional).value_or(0);
    } catch (const RunError &) {
        countCycleWithoutReading(cycle.exchange.portName, {PortFaultKind::ReadingOverflow, {}});
        publishSilence(cycle.exchange.portName);
        throw;
    }
}

void Station::countCycleWithoutReading(const MeterExchange &exchange)
{
    // A line came whose fields are no reading, or the exchange says why none came.
    countCycleWithoutReading(exchange.portName,
                             !exchange.reply.empty() || exchange.fault.kind == PortFaultKind::None
                                 ? PortFault{PortFaultKind::NotAReading, {}}
                                 : exchange.fault);
}

void Station::countCycleWithoutReading(const std::string &portName, const PortFault &fault)
{
    ++failedExchanges_;
    latestFault_ = fault;
    if (cyclesWithoutReading_ < std::numeric_limits<int>::max())
        ++cyclesWithoutReading_;
    updateSilenceNotice(portName);
}

void Station::countAcceptedReading(const MeterExchange &exchange)
{
    cyclesWithoutReading_ = 0;
    lastReadingTime_ = exchange.finishedAt;
    updateSilenceNotice(exchange.portName);
}

void Station::updateSilenceNotice(const std::string &portName)
{
    silenceNotice_ =
        ::silenceNotice(cyclesWithoutReading_, lastReadingTime_, portName, services_.regional, latestFault_);
}

std::exception_ptr Station::appendToLog(const std::string &line, const LocalDateTime &thisMoment)
{
    try {
        log_.appendLine(line);
    } catch (const std::exception &error) {
        noteLogFailure(error.what(), thisMoment);
        logNotice_ = waitingLinesNotice(log_.waitingLines(), error.what());
        return std::current_exception();
    }
    logFailure_.reset();
    logNotice_.reset();
    return nullptr;
}

void Station::noteLogFailure(const std::string &message, const LocalDateTime &thisMoment)
{
    ++logErrors_;
    if (!logFailure_)
        logFailure_ = LogFailure{thisMoment, unixNowMs(), {}};
    logFailure_->message = message;
}

SkySnapshot Station::readingSnapshot(const CycleOutcome &outcome, const std::string &portName,
                                     const CycleSettings &settings) const
{
    SkySnapshot sky;
    sky.hasReading = true;
    sky.reading = outcome.reading;
    sky.csf = outcome.csf;
    sky.readingText = utf8Of(outcome.readingText);
    sky.csfText = utf8Of(outcome.csfText);
    sky.statusLine = utf8Of(outcome.logLine);
    sky.portName = utf8Of(portName);
    sky.historyCount = outcome.fillCount;
    sky.cloudThresholdText = utf8Of(outcome.thresholds.cloud.text);
    sky.clearThresholdText = utf8Of(outcome.thresholds.clear.text);
    sky.thresholdNotice = utf8Of(outcome.thresholdNotice);
    sky.cloudAlarmTicked = settings.cloudAlarmOn;
    sky.clearAlarmTicked = settings.clearAlarmOn;
    sky.csfAboveCloudThreshold = outcome.csfAboveCloudThreshold;
    sky.cloudy = outcome.cloudy;
    sky.cloudAlarmCondition = outcome.cloudAlarmCondition;
    sky.clear = outcome.clear;
    sky.readings = acceptedReadings_;
    sky.failedExchanges = failedExchanges_;
    describeLog(sky);
    sky.lastReadingUnixMs = unixNowMs();
    sky.lastReadingSteadyMs = steadyNowMs();
    return sky;
}

void Station::describeLog(SkySnapshot &sky) const
{
    sky.logErrors = logErrors_;
    sky.logFailure.clear();
    sky.logFailingSinceUnixMs = 0;
    sky.logNotice.clear();
    if (!logFailure_)
        return;
    sky.logFailure = utf8Of(logFailure_->message);
    sky.logFailingSinceUnixMs = logFailure_->sinceUnixMs;
    sky.logNotice = utf8Of(logFailureNotice(logFailure_->since, logFailure_->message, services_.regional));
}

void Station::publishReading(const CycleOutcome &outcome, const std::string &portName,
                             const CycleSettings &settings)
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    SkySnapshot sky = readingSnapshot(outcome, portName, settings);
    board->series.append(
        {sky.lastReadingUnixMs, static_cast<float>(outcome.reading), static_cast<float>(outcome.csf)},
        sky.lastReadingSteadyMs);
    board->publish(std::move(sky));
}

// The remote outputs go on with the sky they had: the reading, its age and
// what was worked out from it stay, marked with why this one is not taken.
void Station::publishReadingNotTaken(ReadingKind kind, const std::string &portName)
{
    republish(portName, [this, kind](SkySnapshot &sky) {
        sky.readings = acceptedReadings_;
        describeLog(sky);
        sky.readingProblem = describeReadingKind(kind);
    });
}

void Station::publishSilence(const std::string &portName)
{
    republish(portName, [this](SkySnapshot &sky) { sky.logErrors = logErrors_; });
}

// The last snapshot again with the counters and the port state of now, and
// what `change` adds.
void Station::republish(const std::string &portName, const std::function<void(SkySnapshot &)> &change)
{
    SnapshotBoard *board = services_.board;
    if (!board)
        return;
    SkySnapshot sky = *board->latest();
    sky.failedExchanges = failedExchanges_;
    sky.portName = utf8Of(portName);
    // The notice the window shows beside the status line, empty while hidden.
    sky.portState = utf8Of(silenceNotice_.value_or(std::string()));
    change(sky);
    board->publish(std::move(sky));
}
