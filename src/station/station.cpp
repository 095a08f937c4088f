#include "station.h"

#include "clocks.h"
#include "exchangeworker.h"
#include "meterport.h"
#include "readinglogformat.h"
#include "runerror.h"
#include "silencenotice.h"
#include "skyglowlogfile.h"
#include "skysnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <limits>
#include <utility>

namespace {

// The snapshot's texts are UTF-8 whatever the observer's encoding.
std::string utf8Of(const std::string &localText)
{
    return QString::fromLocal8Bit(localText).toUtf8().toStdString();
}

// The zone of the skyglow file's local times: the one --tz names, else the
// machine's.
QTimeZone stationZone(const SkyglowSettings &settings)
{
    return settings.timeZone ? QTimeZone(QByteArray::fromStdString(*settings.timeZone))
                             : QTimeZone::systemTimeZone();
}

// A meter's answer goes into the file's header only as the file can carry it.
std::string headerText(const std::string &answer)
{
    return isSkyglowText(answer) ? answer : std::string();
}

} // namespace

Station::Station(StationServices services)
    : services_(std::move(services)), owner_(std::make_unique<QObject>()),
      port_(std::make_unique<MeterPort>())
{
    const SkyglowSettings &skyglow = services_.settings.skyglow;
    if (skyglow.folder) {
        SkyglowHeader header = skyglow.header;
        header.timeZone = stationZone(skyglow).id().toStdString();
        skyglow_ = std::make_unique<SkyglowLogFile>(*skyglow.folder, std::move(header));
    }
}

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
    return exchangeWithMeter(*port_, portName, asksIdentity(portName));
}

std::string Station::skyglowFileName() const
{
    return skyglow_ ? skyglow_->fileName() : std::string();
}

// Once a port, until its name changes.
bool Station::asksIdentity(const std::string &portName) const
{
    return identityPort_ != portName;
}

void Station::takeIdentity(const MeterExchange &exchange)
{
    if (exchange.identityAsked) {
        identityPort_ = exchange.portName;
        identity_ = parseIdentity(exchange.identityAnswer);
        calibration_ = parseCalibration(exchange.calibrationAnswer, services_.regional);
        firstReadingReply_ = exchange.reply;
    } else if (identityPort_ && *identityPort_ != exchange.portName) {
        // Another port may have another meter: nothing is known of it yet.
        identityPort_.reset();
        identity_.reset();
        calibration_.reset();
        firstReadingReply_.clear();
    }
}

void Station::beginExchange(const std::string &portName, std::function<void(const MeterExchange &)> finished)
{
    if (!worker_)
        worker_ = std::make_unique<ExchangeWorker>(*port_);
    exchangeRunning_ = true;
    QObject *owner = owner_.get();
    worker_->begin(portName, asksIdentity(portName),
                   [this, owner, finished = std::move(finished)](MeterExchange exchange) {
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
    takeIdentity(exchange);
    const ReplyFields split = splitReply(exchange.reply);
    const std::optional<std::uint64_t> serial = identity_ ? identity_->serialNumber : std::nullopt;
    cycle.fields = readingFields(split, services_.settings.acceptSerialField, serial);
    cycle.exchange = std::move(exchange);
    const MeterExchange &asked = cycle.exchange;
    if (cycle.fields.size() != kReplyFieldCount) {
        countCycleWithoutReading(asked, split);
        publishSilence(asked.portName);
        return cycle;
    }

    const double reading = decodeReadingOf(cycle);
    measured_ = decodeMeasurements(cycle.fields, services_.regional);
    if (firstReadingReply_.empty())
        firstReadingReply_ = asked.reply;
    const ReadingKind kind = kindOfReading(cycle.fields, services_.regional);
    countAcceptedReading(asked);
    history_.enter(reading);
    if (kind == ReadingKind::Sky)
        skyHistory_.enter(reading);
    cycle.outcome = cycleOutcome(asked.finishedAt, history_, settings, services_.regional);
    // A line the log cannot take costs that line alone: the reading is still
    // published, and shown and checked by the window.
    cycle.logFailure = appendToLog(cycle.outcome->logLine, asked.finishedAt);
    // One box at a time: the reading log's failure speaks first.
    const std::exception_ptr skyglowFailure = appendToSkyglowFile(asked, measured_, reading);
    if (!cycle.logFailure)
        cycle.logFailure = skyglowFailure;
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

void Station::countCycleWithoutReading(const MeterExchange &exchange, const ReplyFields &fields)
{
    // A line came whose fields are no reading, or the exchange says why none
    // came; some units add their serial number, and the notice says how to
    // read them.
    PortFault fault = !exchange.reply.empty() || exchange.fault.kind == PortFaultKind::None
                          ? PortFault{PortFaultKind::NotAReading, {}}
                          : exchange.fault;
    if (endsInSerialNumber(fields, identity_ ? identity_->serialNumber : std::nullopt))
        fault = PortFault{PortFaultKind::SerialNumberField, {}};
    countCycleWithoutReading(exchange.portName, fault);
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

std::exception_ptr Station::appendToSkyglowFile(const MeterExchange &exchange,
                                                const MeterMeasurements &measured, double reading)
{
    if (!skyglow_)
        return nullptr;
    try {
        SkyglowHeader header = skyglow_->header();
        header.serialNumber =
            identity_ && identity_->serialNumber ? std::to_string(*identity_->serialNumber) : std::string();
        header.firmware = identity_ ? firmwareText(*identity_) : std::string();
        header.identityAnswer = identity_ ? headerText(identity_->answer) : std::string();
        header.calibrationAnswer = calibration_ ? headerText(calibration_->answer) : std::string();
        header.readingAnswer = headerText(firstReadingReply_);
        skyglow_->setHeader(std::move(header));

        const QDateTime at = QDateTime::fromMSecsSinceEpoch(exchange.finishedAtUnixMs, Qt::UTC);
        SkyglowRecord record;
        record.utcMilliseconds = exchange.finishedAtUnixMs;
        record.localOffsetSeconds = stationZone(services_.settings.skyglow).offsetFromUtc(at);
        record.temperatureCelsius = measured.temperatureCelsius;
        record.counts = measured.counts;
        record.frequencyHz = measured.frequencyHz;
        record.reading = reading; // the meter's own: a cover's offset is in the header alone
        skyglow_->append(record);
    } catch (const std::exception &) {
        return std::current_exception();
    }
    return nullptr;
}

void Station::describeMeter(SkySnapshot &sky) const
{
    sky.temperatureCelsius = measured_.temperatureCelsius;
    sky.meterSerialNumber = identity_ ? identity_->serialNumber : std::nullopt;
    sky.meterModel = identity_ ? identity_->model : std::nullopt;
    sky.meterFeatureLevel = identity_ ? identity_->featureLevel : std::nullopt;
    sky.meterFirmware = identity_ ? firmwareText(*identity_) : std::string();
    sky.meterCalibration = calibration_ ? utf8Of(calibration_->answer) : std::string();
    sky.meterCalibrationOffset = calibration_ ? calibration_->lightOffset : std::nullopt;
    sky.meterCalibrationTemperature = calibration_ ? calibration_->lightTemperatureCelsius : std::nullopt;
    if (const std::optional<SitePosition> &site = services_.settings.skyglow.site) {
        sky.siteLatitude = site->latitude;
        sky.siteLongitude = site->longitude;
        sky.siteElevation = site->elevation;
    }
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
    describeMeter(sky);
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
    describeMeter(sky);
    change(sky);
    board->publish(std::move(sky));
}
