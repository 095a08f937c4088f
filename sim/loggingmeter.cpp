/*
 * Plays the meter's side of a text protocol: answer() takes one request under the mutex,
 * answerLocked() picks the reply, and the faults then drop, shorten or interrupt it. Generated
 * records are not stored but computed from seed and index by truthOf() whenever they are asked
 * for, while records logged by request are kept as finished text. Two clocks matter: the one fixed
 * at creation, which dates the generated records, and the running one, which a request can set. An
 * erase or a new clock setting therefore leaves truthOf() unchanged.
 */
#include "loggingmeter.h"

#include "wallclock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

// SplitMix64: a fully specified mix, so a seed gives the same sky everywhere.
std::uint64_t mixed(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Uniform in [-1, 1), the same for the same seed, record and purpose.
double jitter(std::uint64_t seed, std::uint64_t index, std::uint64_t purpose)
{
    // Four slots per record keep the purposes apart: record 5 uses 20 to 22, record 6 starts at
    // 24. The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives [0, 2),
    // and subtracting 1 centres it.
    const std::uint64_t bits = mixed(mixed(seed) ^ mixed(index * 4 + purpose)) >> 11;
    return static_cast<double>(bits) / 4503599627370496.0 - 1.0;
}

double secondsOf(LoggingMeter::SystemClock::time_point when)
{
    return std::chrono::duration<double>(when.time_since_epoch()).count();
}

std::int64_t wholeSecondsBefore(double seconds)
{
    // floor, since a cast alone rounds towards zero: -0.5 has to become -1.
    return static_cast<std::int64_t>(std::floor(seconds));
}

// Numbers written digit by digit: the C locale of a test in a region with a
// decimal comma must not leak into the meter's answers.
std::string padded(long long value, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    return text;
}

// 2105 with width 2 gives "21.05". Expects zero or more, as the remainder would carry a minus sign
// of its own.
std::string hundredthsText(long long hundredths, int integerWidth)
{
    return padded(hundredths / 100, integerWidth) + "." + padded(hundredths % 100, 2);
}

// " 023.8C", "-003.5C"
std::string temperatureText(double celsius)
{
    // Rounded before the sign is chosen, so -0.04 reads " 000.0C" and not "-000.0C".
    const long long tenths = std::llround(celsius * 10.0);
    return std::string(tenths < 0 ? "-" : " ") + padded(std::llabs(tenths) / 10, 3) + "."
           + padded(std::llabs(tenths) % 10, 1) + "C";
}

// Answered for the unwritten fault and for any index past the last record. It has no ",1" at its
// end, whatever the feature level.
const char kUnwrittenRecord[] = "L4,55-55-55 5 55:55:55,00.00,-873.4C,255";

} // namespace

// The newest generated record lies 60 s before creation on the meter's clock. Members are
// initialised in the order the class declares them, so createdAt_ must stay ahead of lastStamp_
// and clockSetAt_ there.
LoggingMeter::LoggingMeter(const LoggingMeterSetup &setup, const LoggingFaults &faults)
    : setup_(setup), faults_(faults), createdAt_(SystemClock::now()),
      lastStamp_(wholeSecondsBefore(secondsOf(createdAt_) + setup.clockOffsetSeconds) - 60),
      records_(setup.records), offsetSeconds_(setup.clockOffsetSeconds), clockSetAt_(createdAt_),
      intervalSeconds_(static_cast<std::uint64_t>(setup.recordIntervalSeconds))
{}

// Reads only const members, so it needs no lock and gives the same result for an index throughout
// the object's life.
LoggingMeter::Truth LoggingMeter::truthOf(std::uint64_t index) const
{
    Truth truth;
    // Of 3 records 300 s apart, record 0 is 2 steps back, 600 s before the last. With no records,
    // index 0 wraps round to -1, one step after lastStamp_.
    const auto fromLast = static_cast<std::int64_t>(setup_.records - 1 - index);
    truth.stamp = lastStamp_ - fromLast * setup_.recordIntervalSeconds;
    // The meter's clock ran at offset + drift * (UTC - creation); solved for UTC.
    const double rate = 1 + setup_.driftPpm * 1e-6;
    // From stamp = utc + offset + drift * (utc - created). At 100 ppm and no offset, a stamp 10001
    // s before creation was taken 10000 s before it.
    const double utc = (static_cast<double>(truth.stamp) - setup_.clockOffsetSeconds
                        + setup_.driftPpm * 1e-6 * secondsOf(createdAt_))
                       / rate;
    truth.utcMs = std::llround(utc * 1000.0);
    // Dark at midnight UTC, bright at noon, with a little noise of its own.
    const std::int64_t utcSeconds = floorDiv(truth.utcMs, 1000);
    const double hour = static_cast<double>(utcSeconds - floorDiv(utcSeconds, 86400) * 86400) / 3600.0;
    const double darkness = std::cos(2 * kPi * hour / 24.0);
    // About 21 at midnight and 14 at noon. Rounded to the decimals the record carries, so the
    // truth and the parsed answer can be compared.
    truth.mpsas = std::round((17.5 + 3.5 * darkness + 0.05 * jitter(setup_.seed, index, 0)) * 100.0) / 100.0;
    truth.temperatureC =
        std::round((8.0 - 5.0 * darkness + 0.5 * jitter(setup_.seed, index, 1)) * 10.0) / 10.0;
    // Falls by up to 30 over the records, less 0 to 2 of noise: record 500 of 1000 gives 240 - 15
    // - (0 to 2). The inner test avoids dividing by zero.
    truth.batteryAdc = 240 - static_cast<int>(30 * index / (setup_.records > 0 ? setup_.records : 1))
                       - static_cast<int>(std::lround(jitter(setup_.seed, index, 2) + 1));
    return truth;
}

// Needs the mutex held, as a clock setting changes both offset and start. With offset 5 and 100
// ppm, the clock is 6 s ahead 10000 s after it was set.
double LoggingMeter::meterSecondsAt(SystemClock::time_point when) const
{
    const double elapsed = std::chrono::duration<double>(when - clockSetAt_).count();
    return secondsOf(when) + offsetSeconds_ + setup_.driftPpm * 1e-6 * elapsed;
}

std::string LoggingMeter::stampAt(double meterSeconds) const
{
    const std::int64_t seconds = wholeSecondsBefore(meterSeconds);
    const LocalDateTime moment = wallClockAt(seconds);
    const std::int64_t days = floorDiv(seconds, 86400);
    // Day 0 gives 4 + 1 = 5 for Thursday, so Sunday is 1 and Saturday 7.
    const int weekday = static_cast<int>(days + 4 - floorDiv(days + 4, 7) * 7) + 1; // 1970-01-01: Thursday
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %d %02d:%02d:%02d", moment.year % 100, moment.month,
                  moment.day, weekday, moment.hour, moment.minute, moment.second);
    return text;
}

std::string LoggingMeter::recordAnswer(std::uint64_t index)
{
    // Logged records follow the generated ones: with 100 generated, index 101 is loggedNow_[1].
    // After an erase they start at index 0.
    const std::uint64_t generated = generatedErased_ ? 0 : setup_.records;
    if (faults_.unwrittenAt == index)
        return kUnwrittenRecord;
    if (index >= generated) {
        const std::uint64_t logged = index - generated;
        return logged < loggedNow_.size() ? loggedNow_[logged] : kUnwrittenRecord;
    }
    const Truth truth = truthOf(index);
    return "L4," + stampAt(static_cast<double>(truth.stamp)) + ","
           + hundredthsText(std::llround(truth.mpsas * 100), 2) + "," + temperatureText(truth.temperatureC)
           + "," + padded(truth.batteryAdc, 3) + (setup_.feature >= 49 ? ",1" : "");
}

std::string LoggingMeter::intervalsAnswer() const
{
    return "LI," + padded(static_cast<long long>(intervalSeconds_), 10) + "s,"
           + padded(static_cast<long long>(intervalMinutes_), 10) + "m,"
           + padded(static_cast<long long>(intervalSeconds_), 10) + "s,"
           + padded(static_cast<long long>(intervalMinutes_), 10) + "m,"
           + hundredthsText(thresholdHundredths_, 8) + "m";
}

// Needs the mutex held. busyUntil_ starts at the clock's epoch, and the wait ends by time alone,
// with no flag to clear.
bool LoggingMeter::busyLocked() const
{
    return SystemClock::now() < busyUntil_;
}

MeterAnswer LoggingMeter::answer(std::string_view request)
{
    MeterAnswer reply;
    const Lock lock(mutex_);
    // Counted before anything is decided, so requests that get no answer count too.
    ++requests_[std::string(request.substr(0, 2))];
    reply.bytes = answerLocked(request, reply.pullCable);
    if (!reply.bytes.empty())
        reply.bytes += "\r\n";
    // Cuts once, so a retry gets the full line: 44 bytes become 22, ending after the stamp. A
    // request that pulls the cable does not use up the cut.
    if (!reply.pullCable && request.substr(0, 2) == "L4" && faults_.cutAt
        && std::strtoull(std::string(request.substr(2)).c_str(), nullptr, 10) == *faults_.cutAt
        && !cutDone_) {
        cutDone_ = true;
        reply.bytes.resize(reply.bytes.size() / 2);
    }
    return reply;
}

std::string LoggingMeter::answerLocked(std::string_view request, bool &pullCable)
{
    const std::string_view tag = request.substr(0, 2);
    const std::string argument(request.substr(std::min<std::size_t>(request.size(), 2)));
    // Nothing in this class clears asleep_, so after "Ls" each request goes unanswered.
    if (asleep_)
        return {};
    // During an erase only "L6" is answered. A second "L2" is ignored and cannot lengthen the
    // wait.
    if (busyLocked())
        return tag == "L6" ? "L6,001" : "";
    const auto now = SystemClock::now();
    if (request == "i")
        return "i,00000002,00000003," + padded(setup_.feature, 8) + "," + padded(setup_.serial, 8);
    if (request == "c")
        return "c,00000017.60m,0000000.000s, 039.4C,00000008.71m, 039.4C";
    if (request == "r")
        return "r, 21.20m,0000000042Hz,0000000020c,0000000.000s, 012.3C";
    if (request == "L1")
        return "L1," + padded(static_cast<long long>(records_), 10);
    if (request == "LZ")
        return "LZ," + padded(static_cast<long long>(setup_.capacity), 10);
    if (request == "L6")
        return "L6,000";
    if (request == "L5")
        return "L5," + padded(truthOf(setup_.records > 0 ? setup_.records - 1 : 0).batteryAdc, 3);
    if (request == "Lv")
        return "Lv,1";
    if (request == "Lc")
        return "Lc," + stampAt(meterSecondsAt(now));
    if (request == "Ls") {
        asleep_ = true;
        return {};
    }
    if (request == "L2") {
        // The records vanish at once; only the busy time lasts. The request gets no reply, so a
        // client learns of the end by asking "L6" until it reads 000.
        generatedErased_ = true;
        loggedNow_.clear();
        records_ = 0;
        busyUntil_ = now + std::chrono::milliseconds(setup_.eraseMs);
        return {};
    }
    if (request == "L3") {
        const Truth truth = truthOf(setup_.records > 0 ? setup_.records - 1 : 0);
        // Kept as text, so a later clock setting does not change its stamp. The sky values are
        // those of the newest generated record; only the time is new.
        loggedNow_.push_back("L4," + stampAt(meterSecondsAt(now)) + ","
                             + hundredthsText(std::llround(truth.mpsas * 100), 2) + ","
                             + temperatureText(truth.temperatureC) + "," + padded(truth.batteryAdc, 3)
                             + (setup_.feature >= 49 ? ",1" : ""));
        ++records_;
        return "L3,1";
    }
    if (tag == "L4" && argument.size() == 10) {
        const std::uint64_t index = std::strtoull(argument.c_str(), nullptr, 10);
        // An empty optional equals no index, so without the fault this never holds. It fires once,
        // letting a client that reconnects read the record.
        if (faults_.pullAt == index && !pullDone_) {
            pullDone_ = true;
            pullCable = true;
            return {};
        }
        return faults_.silentAt == index ? std::string() : recordAnswer(index);
    }
    if ((request == "Lm" || tag == "LM") && request.size() <= 3) {
        // "LM5" sets mode 5; a character outside 0 to 7 changes nothing, and the answer shows the
        // mode still in force.
        if (request.size() == 3 && request[2] >= '0' && request[2] <= '7')
            triggerMode_ = request[2] - '0';
        return "LM," + std::to_string(triggerMode_);
    }
    if (request == "LI")
        return intervalsAnswer();
    if ((request.substr(0, 3) == "LPS" || request.substr(0, 3) == "LPM") && request.size() == 13) {
        // "LPS0000000600" sets 600 s. Seconds and minutes are separate values, neither derived
        // from the other, and the spacing of the generated records stays that of the setup.
        const std::uint64_t value = std::strtoull(std::string(request.substr(3)).c_str(), nullptr, 10);
        (request[2] == 'S' ? intervalSeconds_ : intervalMinutes_) = value;
        return intervalsAnswer();
    }
    if (tag == "LT" && argument.size() == 11 && argument[8] == '.') {
        // "00000018.50" gives 18 * 100 + 50 = 1850, whole hundredths without a floating-point
        // step.
        thresholdHundredths_ = std::strtol(argument.substr(0, 8).c_str(), nullptr, 10) * 100
                               + std::strtol(argument.substr(9).c_str(), nullptr, 10);
        return intervalsAnswer();
    }
    if (tag == "LC" && argument.size() == 19) {
        LocalDateTime moment;
        int weekday = 0;
        // The layout is that of stampAt(). The weekday is read but not used, since the reply works
        // it out from the date. An impossible date gets no answer and leaves the clock as it was.
        if (std::sscanf(argument.c_str(), "%2d-%2d-%2d %1d %2d:%2d:%2d", &moment.year, &moment.month,
                        &moment.day, &weekday, &moment.hour, &moment.minute, &moment.second)
                != 7
            || !isValidWallClock(
                {moment.year + 2000, moment.month, moment.day, moment.hour, moment.minute, moment.second}))
            return {};
        moment.year += 2000;
        // Offset and start change together: drift counts again from zero at this moment.
        offsetSeconds_ = static_cast<double>(wallClockSeconds(moment)) - secondsOf(now);
        clockSetAt_ = now;
        return "LC," + stampAt(meterSecondsAt(now));
    }
    return {}; // what the meter does not know it does not answer
}

std::uint64_t LoggingMeter::recordCount() const
{
    const Lock lock(mutex_);
    return records_;
}

double LoggingMeter::clockOffsetSeconds() const
{
    const Lock lock(mutex_);
    // One reading of the time serves both terms, so no time passing between two calls gets into
    // the difference.
    const auto now = SystemClock::now();
    return meterSecondsAt(now) - secondsOf(now);
}

int LoggingMeter::requestCount(std::string_view tag) const
{
    const Lock lock(mutex_);
    // find() adds no entry for a tag not seen yet, and std::less<> lets it search by string_view
    // without building a string.
    const auto found = requests_.find(tag);
    return found == requests_.end() ? 0 : found->second;
}
