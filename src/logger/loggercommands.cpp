/*
 * Carries out one command against the meter and turns its outcome into an exit code.
 * runLoggerRequest opens a Session, which holds the link, the client and what the meter told of
 * itself, and hands it to the function for the command. Those functions write results to out and
 * throw Failure, with the exit code it should lead to, when the meter does not do its part;
 * runLoggerRequest prints the message. download and erase are tied together by the base path from
 * baseFor: erase looks there for the state that download left.
 */
#include "loggercommands.h"

#include "clocks.h"
#include "download.h"
#include "downloadoutput.h"
#include "loggingprotocol.h"
#include "meterclient.h"
#include "meterclock.h"
#include "meteridentity.h"
#include "meterlink.h"
#include "numberformat.h"
#include "progress.h"

#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// The battery voltage is printed with a decimal point whatever the region of the computer.
const RegionalSettings kPointDecimals{".", "", ":"};

// An erase takes up to about 40 s on a real unit; twice that and more is a
// meter that hangs.
constexpr std::int64_t kEraseWaitMs = 120000;
// The pause between two questions to a busy meter; waiting out the whole bound takes at most
// 120000 / 500 = 240 of them.
constexpr int kBusyPollMs = 500;

// The meter, opened and known to be the logging model.
struct Session
{
    // Has to stay ahead of client, which is built from it: members are initialised in the order of
    // their declaration and destroyed in reverse.
    MeterLink link;
    MeterClient client{link};
    MeterIdentity identity;
    std::int64_t serial = 0;
    int feature = 0;
    std::uint64_t records = 0;
    explicit Session(const std::string &portName) : link(portName) {}
};

// Carries the exit code along with the message, so that a function deep in a command can settle
// both. Errors of other types end as kExitFailed.
class Failure : public std::runtime_error
{
public:
    Failure(const std::string &message, int exitCode) : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// Fills the session or throws. serial, feature and records keep their zeros until all checks have
// passed, so the command functions may rely on them only after this returns.
void openSession(Session &session)
{
    const PortFault fault = session.link.open();
    if (fault.kind != PortFaultKind::None)
        throw Failure("cannot open " + session.link.portName() + ": " + describePortFault(fault),
                      kExitFailed);
    // The record count is asked first because its answer tells the logging model from the plain
    // one; it also becomes the session's count.
    const auto records = session.client.recordCount();
    if (!records) {
        // Any line at all: the plain model's reading, whatever its fields.
        const bool aMeter = session.link.exchange("rx", "").has_value();
        throw Failure(
            aMeter ? "the meter on " + session.link.portName()
                         + " does not answer L1x: it is not the data-logging model, which stores readings"
                   : "no meter answers on " + session.link.portName(),
            kExitFailed);
    }
    const auto identity = session.client.identity();
    // The serial number names the files and ties a download to its meter, so a meter that leaves
    // it or the feature level out is refused. The dereferences below rest on this check.
    if (!identity || !identity->serialNumber || !identity->featureLevel)
        throw Failure("the meter on " + session.link.portName() + " does not tell its identity (ix)",
                      kExitFailed);
    session.identity = *identity;
    session.serial = static_cast<std::int64_t>(*identity->serialNumber);
    session.feature = static_cast<int>(*identity->featureLevel);
    session.records = *records;
}

// Serial 413 without --output gives "meter-413". A download made with --output has to be erased
// with the same --output, or erase looks for its state under another name.
std::string baseFor(const LoggerRequest &request, const Session &session)
{
    return request.output.empty() ? "meter-" + std::to_string(session.serial) : request.output;
}

// "1 record", "3 records"
std::string counted(std::uint64_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// isoMilliseconds gives "2026-12-18T04:56:03.000"; the first 19 characters leave out the
// milliseconds.
std::string utcText(std::int64_t seconds)
{
    return isoMilliseconds(seconds * 1000).substr(0, 19) + " UTC";
}

// True when the request may go on: at once with --yes, otherwise after a typed yes. The callers
// turn false into kExitRefused.
bool confirmed(const LoggerRequest &request, std::FILE *err, std::FILE *in, const std::string &question)
{
    if (request.yes)
        return true;
    // A pipe or a file as input is never read for an answer, so a script has to pass --yes.
    if (!Progress::isTerminal(in)) {
        std::fprintf(err, "%s: not without --yes, as no one is here to confirm it\n", question.c_str());
        return false;
    }
    std::fprintf(err, "%s Type yes to go on: ", question.c_str());
    // The question ends without a line end, so it is flushed to be seen before fgets waits.
    std::fflush(err);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, in))
        return false;
    // The whole line has to be yes in small letters; "y" and "Yes" refuse. The three forms allow
    // for a line end, a carriage return before it, and input that ends without either.
    return std::strcmp(answer, "yes\n") == 0 || std::strcmp(answer, "yes\r\n") == 0
           || std::strcmp(answer, "yes") == 0;
}

// A question the meter leaves unanswered does not fail the command: its line says so or is left
// out, and the rest is still shown.
int showInfo(Session &session, std::FILE *out)
{
    MeterClient &client = session.client;
    const MeterIdentity &id = session.identity;
    // A protocol or model number missing from the identity is shown as 0; the serial and the
    // feature level were checked by openSession.
    std::fprintf(out, "Meter: serial %lld, protocol %llu, model %llu, feature level %d\n",
                 static_cast<long long>(session.serial),
                 static_cast<unsigned long long>(id.protocol.value_or(0)),
                 static_cast<unsigned long long>(id.model.value_or(0)), session.feature);
    const auto capacity = client.capacity();
    std::fprintf(out, "Records: %llu stored of %s\n", static_cast<unsigned long long>(session.records),
                 capacity ? std::to_string(*capacity).c_str() : "an unknown capacity");
    const auto mode = client.triggerMode();
    std::fprintf(out, "Trigger mode: %s\n", mode ? describeTriggerMode(*mode).c_str() : "not told");
    if (const auto intervals = client.intervals()) {
        std::fprintf(out, "Intervals: %llu s, %llu min (kept over a power cycle: %llu s, %llu min)\n",
                     static_cast<unsigned long long>(intervals->seconds),
                     static_cast<unsigned long long>(intervals->minutes),
                     static_cast<unsigned long long>(intervals->savedSeconds),
                     static_cast<unsigned long long>(intervals->savedMinutes));
        std::fprintf(out, "Threshold: %s mpsas (a reading below it is not logged)\n",
                     intervals->threshold.c_str());
    }
    if (const auto adc = client.batteryAdc())
        std::fprintf(out, "Battery: %s V\n", formatFixed2(batteryVolts(*adc), kPointDecimals).c_str());
    const auto clockNow = client.clock();
    const auto reading = measureClock(client);
    // Both answers are needed for the line. The UTC time in brackets is taken while printing, a
    // little after the meter was asked.
    if (clockNow && reading)
        std::fprintf(out, "Clock: %s, %s against UTC, to within %s (%s)\n",
                     formatMeterDateTime(*clockNow).c_str(), describeSeconds(reading->aheadSeconds).c_str(),
                     describeSeconds(reading->withinSeconds).substr(1).c_str(),
                     utcText(unixNowMs() / 1000).c_str());
    else
        std::fprintf(out, "Clock: not told\n");
    return kExitDone;
}

// Puts the station's part of the header from the request together with the meter's part, lets
// downloadRecords do the work, and reports how it ended.
int download(const LoggerRequest &request, Session &session, std::FILE *out, std::FILE *err)
{
    DownloadSetup setup;
    setup.base = baseFor(request, session);
    setup.serial = session.serial;
    setup.feature = session.feature;
    setup.header = request.header;
    // From here to the calibration answer the meter's own words replace whatever the request's
    // header held. An answer that does not come is stored as an empty text and does not stop the
    // download.
    setup.header.serialNumber = std::to_string(session.serial);
    setup.header.firmware = firmwareText(session.identity);
    setup.header.identityAnswer = session.identity.answer;
    setup.header.readingAnswer = session.link.exchange("rx", "r").value_or("");
    setup.header.calibrationAnswer = session.client.calibrationAnswer().value_or("");
    // Filled in only when no --tz was given, which main passes on as an empty zone.
    if (setup.header.timeZone.empty())
        setup.header.timeZone = localZoneName();
    setup.progressTo = err;
    const DownloadReport report = downloadRecords(session.client, setup, session.records);
    std::fprintf(out, "%s written to %s.dat and %s.csv; %llu held nothing, %llu could not be read\n%s\n",
                 counted(report.written, "record").c_str(), setup.base.c_str(), setup.base.c_str(),
                 static_cast<unsigned long long>(report.unwritten),
                 static_cast<unsigned long long>(report.unreadable), report.correction.c_str());
    // The exit code tells a script what to do: kExitFailed when the run got to its end but some
    // records were not readable, kExitUnfinished when the meter was lost and another run can go
    // on.
    switch (report.end) {
    case DownloadEnd::Whole:
        return kExitDone;
    case DownloadEnd::Partial:
        std::fprintf(err, "the download is not whole: %s never answered readably\n",
                     counted(report.unreadable, "record").c_str());
        return kExitFailed;
    // Leaves the switch for the message below, which names the record where the next run matters.
    case DownloadEnd::MeterLost:
        break;
    }
    std::fprintf(
        err,
        "the meter stopped answering at record %llu of %llu; run the download again to go on from there\n",
        static_cast<unsigned long long>(report.lostAt),
        static_cast<unsigned long long>(report.recordsOnMeter));
    return kExitUnfinished;
}

int setClock(Session &session, std::FILE *out)
{
    // Measured before the setting, as the old error cannot be found out afterwards. Either
    // measurement may be missing and is then shown as "unknown"; only a setting without
    // confirmation fails.
    const auto before = measureClock(session.client);
    const auto set = setClockToUtc(session.client);
    if (!set)
        throw Failure("the meter did not confirm the time it was set to", kExitFailed);
    const auto after = measureClock(session.client);
    std::fprintf(out, "Clock was %s against UTC; set to %s; now %s\n",
                 before ? describeSeconds(before->aheadSeconds).c_str() : "unknown",
                 utcText(secondsSinceEpoch(*set)).c_str(),
                 after ? describeSeconds(after->aheadSeconds).c_str() : "unknown");
    return kExitDone;
}

// Applies the settings one after the other and throws at the first the meter does not take. Those
// before it stay in force on the meter.
int setSettings(const LoggerRequest &request, Session &session, std::FILE *out)
{
    MeterClient &client = session.client;
    if (request.trigger) {
        const auto mode = triggerModeFromName(*request.trigger);
        // The mode that comes back has to equal the one asked for, so an answer with another mode
        // fails as well. An unknown name fails before anything is sent.
        if (!mode || client.setTriggerMode(*mode) != mode)
            throw Failure("the meter did not take the trigger mode " + *request.trigger, kExitFailed);
        std::fprintf(out, "Trigger mode: %s\n", describeTriggerMode(*mode).c_str());
    }
    // Each setter's answer replaces the one before, so the line printed at the end shows the
    // meter's values after the last change. With a trigger alone it stays empty and nothing is
    // printed.
    std::optional<LoggingIntervals> intervals;
    if (request.intervalSeconds && !(intervals = client.setIntervalSeconds(*request.intervalSeconds)))
        throw Failure("the meter did not take the interval", kExitFailed);
    if (request.intervalMinutes && !(intervals = client.setIntervalMinutes(*request.intervalMinutes)))
        throw Failure("the meter did not take the interval", kExitFailed);
    if (request.threshold) {
        // A threshold that cannot be put into a request ends in the same failure, without the
        // meter being asked.
        const auto thresholdRequestText = thresholdRequest(*request.threshold);
        if (!thresholdRequestText || !(intervals = client.setThreshold(*thresholdRequestText)))
            throw Failure("the meter did not take the threshold", kExitFailed);
    }
    if (intervals)
        std::fprintf(out, "Intervals: %llu s, %llu min; threshold %s mpsas\n",
                     static_cast<unsigned long long>(intervals->seconds),
                     static_cast<unsigned long long>(intervals->minutes), intervals->threshold.c_str());
    return kExitDone;
}

// True once the flash is no longer busy; false when it stays busy past the bound.
bool waitWhileBusy(MeterClient &client)
{
    const std::int64_t giveUpAt = steadyNowMs() + kEraseWaitMs;
    while (steadyNowMs() < giveUpAt) {
        // Only a definite false ends the wait; any other result is asked about again until the
        // bound.
        if (client.flashBusy() == false)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPollMs));
    }
    return false;
}

// Goes through its gates in order: a whole download, a confirmation, an idle flash. Only then does
// it start the erase, wait for its end and ask for the count as proof.
int erase(const LoggerRequest &request, Session &session, std::FILE *out, std::FILE *err, std::FILE *in)
{
    const std::string base = baseFor(request, session);
    // --force skips the proof of a download but not the question; --yes skips the question but not
    // the proof. Erasing unseen records without being asked takes both.
    if (!request.force) {
        const auto state = DownloadFiles(base).loadState();
        // An empty text means that nothing speaks against the erase. The count compared is the one
        // found when the session was opened.
        const std::string why =
            state ? whyNotDownloadedWhole(session.client, *state, session.serial, session.records)
                  : "there is no download of this meter at " + base;
        if (!why.empty())
            throw Failure("erase refused: " + why
                              + "; download the records whole first (or --force to lose them)",
                          kExitRefused);
    }
    if (!confirmed(request, err, in,
                   "Erase all " + std::to_string(session.records) + " records of meter "
                       + std::to_string(session.serial) + "?"))
        throw Failure("erase not confirmed; nothing erased", kExitRefused);
    // Failures up to here can promise that nothing was erased; those after startErase cannot, and
    // their messages do not.
    if (!waitWhileBusy(session.client))
        throw Failure("the meter's flash stays busy; nothing erased", kExitFailed);
    session.client.startErase();
    if (!waitWhileBusy(session.client))
        throw Failure("the meter's flash was still busy after " + std::to_string(kEraseWaitMs / 1000)
                          + " s of erasing",
                      kExitFailed);
    const auto left = session.client.recordCount();
    // A missing answer differs from 0 too, so an erase counts as done only when the meter itself
    // says that no records are left.
    if (left != std::uint64_t{0})
        throw Failure("the meter still holds "
                          + (left ? std::to_string(*left) : std::string("an unknown number of"))
                          + " records after the erase",
                      kExitFailed);
    std::fprintf(out, "Erased: the meter holds 0 records\n");
    return kExitDone;
}

int sleep(const LoggerRequest &request, Session &session, std::FILE *out, std::FILE *err, std::FILE *in)
{
    // Asked for because no later command can wake the meter; someone has to get to its power.
    if (!confirmed(request, err, in,
                   "Put meter " + std::to_string(session.serial)
                       + " to sleep? It logs nothing and answers nothing until its power is cycled."))
        throw Failure("sleep not confirmed; the meter is awake", kExitRefused);
    session.client.sleep();
    std::fprintf(out, "The meter sleeps until its power is cycled\n");
    return kExitDone;
}

} // namespace

int runLoggerRequest(const LoggerRequest &request, std::FILE *out, std::FILE *err, std::FILE *in)
{
    Session session(request.portName);
    try {
        // The meter is opened ahead of the choice of command, so a failure to reach it is reported
        // before an unknown command is.
        openSession(session);
        if (request.command == "info")
            return showInfo(session, out);
        if (request.command == "download")
            return download(request, session, out, err);
        if (request.command == "set-clock")
            return setClock(session, out);
        if (request.command == "set")
            return setSettings(request, session, out);
        if (request.command == "erase")
            return erase(request, session, out, err, in);
        if (request.command == "sleep")
            return sleep(request, session, out, err, in);
        std::fprintf(err, "noxel-zenitor-logger: no command %s\n", request.command.c_str());
        return kExitUsage;
    } catch (const Failure &failure) {
        // Failure is itself a std::exception, so it has to be caught first or its exit code would
        // be lost. The handler below takes the rest, such as the error loadState throws for a
        // broken state, as kExitFailed.
        std::fprintf(err, "noxel-zenitor-logger: %s\n", failure.what());
        return failure.exitCode();
    } catch (const std::exception &error) {
        std::fprintf(err, "noxel-zenitor-logger: %s\n", error.what());
        return kExitFailed;
    }
}
