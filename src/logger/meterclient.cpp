/*
 * Turns each request to the meter into a text exchange over the link and a typed result. Most
 * calls go through ask(), which repeats a failed exchange, and then through parsedBy(), which
 * hands the line to a parser; calls ending in Answer return the raw line instead. Setting the
 * clock bypasses the repeats, and the erase and sleep requests are only sent. No meter state is
 * kept here, so each call asks anew.
 */
#include "meterclient.h"

std::optional<std::string> MeterClient::ask(const std::string &request, const std::string &tag)
{
    // Only a failed exchange is repeated. A silent meter costs about 3 x (300 + 150) ms, the reply
    // wait plus the settling wait of each attempt.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (auto line = link_.exchange(request, tag))
            return line;
    }
    return std::nullopt;
}

namespace {

template <typename Parsed, typename Parse>
std::optional<Parsed> parsedBy(const std::optional<std::string> &line, Parse parse)
{
    // Parsing comes after the attempts are over, so a line with the right tag that does not parse
    // is not asked for again; the caller gets nothing, just as for no answer.
    return line ? parse(*line) : std::nullopt;
}

} // namespace

std::optional<MeterIdentity> MeterClient::identity()
{
    return parsedBy<MeterIdentity>(identityAnswer(),
                                   [](const std::string &line) { return parseIdentity(line); });
}

std::optional<std::string> MeterClient::identityAnswer()
{
    return ask(std::string(kIdentityRequest), "i");
}

std::optional<std::string> MeterClient::calibrationAnswer()
{
    return ask(std::string(kCalibrationRequest), "c");
}

std::optional<std::uint64_t> MeterClient::recordCount()
{
    // The tag goes to the parser too, because capacity() shares this parser for lines that start
    // with "LZ".
    return parsedBy<std::uint64_t>(ask("L1x", "L1"),
                                   [](const std::string &line) { return parseRecordCount(line, "L1"); });
}

std::optional<std::uint64_t> MeterClient::capacity()
{
    return parsedBy<std::uint64_t>(ask("LZx", "LZ"),
                                   [](const std::string &line) { return parseRecordCount(line, "LZ"); });
}

std::optional<std::string> MeterClient::recordAnswer(std::uint64_t index, int feature)
{
    return ask(recordRequest(index, feature), "L4");
}

std::optional<MeterDateTime> MeterClient::clock()
{
    return parsedBy<MeterDateTime>(ask("Lcx", "Lc"), parseClock);
}

// Sent once: a second setting would land a second later than meant.
std::optional<MeterDateTime> MeterClient::setClock(const MeterDateTime &moment)
{
    // The link compares tags exactly: "LC" here against "Lc" in clock(), so a late answer to a
    // plain clock request does not pass for a confirmation.
    return parsedBy<MeterDateTime>(link_.exchange(setClockRequest(moment), "LC"), parseClock);
}

std::optional<TriggerMode> MeterClient::triggerMode()
{
    return parsedBy<TriggerMode>(ask("Lmx", "LM"), parseTriggerMode);
}

std::optional<TriggerMode> MeterClient::setTriggerMode(TriggerMode mode)
{
    return parsedBy<TriggerMode>(ask(triggerModeRequest(mode), "LM"), parseTriggerMode);
}

std::optional<LoggingIntervals> MeterClient::intervals()
{
    return parsedBy<LoggingIntervals>(ask("LIx", "LI"), parseIntervals);
}

std::optional<LoggingIntervals> MeterClient::setIntervalSeconds(std::uint64_t seconds)
{
    // The request is built once with a fixed value, so a repeat after a lost answer asks for the
    // same interval again.
    return parsedBy<LoggingIntervals>(ask(intervalSecondsRequest(seconds), "LI"), parseIntervals);
}

std::optional<LoggingIntervals> MeterClient::setIntervalMinutes(std::uint64_t minutes)
{
    return parsedBy<LoggingIntervals>(ask(intervalMinutesRequest(minutes), "LI"), parseIntervals);
}

std::optional<LoggingIntervals> MeterClient::setThreshold(const std::string &request)
{
    return parsedBy<LoggingIntervals>(ask(request, "LI"), parseIntervals);
}

std::optional<int> MeterClient::batteryAdc()
{
    return parsedBy<int>(ask("L5x", "L5"), parseBatteryAdc);
}

std::optional<bool> MeterClient::flashBusy()
{
    return parsedBy<bool>(ask("L6x", "L6"), parseFlashBusy);
}

void MeterClient::startErase()
{
    link_.send("L2x");
}

void MeterClient::sleep()
{
    link_.send("Lsx");
}
