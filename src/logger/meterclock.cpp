#include "meterclock.h"

#include "clocks.h"
#include "meterclient.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// A second and a little: the meter's second turns over within it.
constexpr std::int64_t kWatchMs = 1300;

// The middle of an exchange, in UTC milliseconds: where its answer was taken.
struct TimedClock
{
    std::optional<MeterDateTime> moment;
    std::int64_t utcMs = 0;
    std::int64_t roundTripMs = 0;
};

TimedClock readTimed(MeterClient &client)
{
    const std::int64_t before = unixNowMs();
    TimedClock timed;
    timed.moment = client.clock();
    const std::int64_t after = unixNowMs();
    timed.utcMs = before + (after - before) / 2;
    timed.roundTripMs = after - before;
    return timed;
}

} // namespace

std::optional<ClockReading> measureClock(MeterClient &client)
{
    const TimedClock first = readTimed(client);
    if (!first.moment)
        return std::nullopt;
    const std::int64_t firstSecond = secondsSinceEpoch(*first.moment);
    const std::int64_t giveUpAt = steadyNowMs() + kWatchMs;
    TimedClock last = first;
    while (steadyNowMs() < giveUpAt) {
        const TimedClock next = readTimed(client);
        if (!next.moment)
            break;
        if (secondsSinceEpoch(*next.moment) != firstSecond) {
            // The meter's second began between the last two answers.
            const double turnedAtMs = (static_cast<double>(last.utcMs) + static_cast<double>(next.utcMs)) / 2;
            const double withinMs =
                static_cast<double>(next.utcMs - last.utcMs + (last.roundTripMs + next.roundTripMs) / 2) / 2;
            return ClockReading{static_cast<double>(secondsSinceEpoch(*next.moment)) - turnedAtMs / 1000.0,
                                withinMs / 1000.0};
        }
        last = next;
    }
    // A clock that does not run, or a meter that stopped answering: whole
    // seconds, from the middle of its second.
    return ClockReading{static_cast<double>(firstSecond) + 0.5 - static_cast<double>(first.utcMs) / 1000.0,
                        0.5 + static_cast<double>(first.roundTripMs) / 2000.0};
}

std::optional<MeterDateTime> setClockToUtc(MeterClient &client)
{
    // How long a request takes to arrive: half an exchange.
    const TimedClock probe = readTimed(client);
    const std::int64_t oneWayMs = probe.roundTripMs / 2;
    const std::int64_t now = unixNowMs();
    std::int64_t second = now / 1000 + 1;
    if (second * 1000 - now < oneWayMs + 5)
        ++second;
    std::this_thread::sleep_for(std::chrono::milliseconds(second * 1000 - oneWayMs - unixNowMs()));
    return client.setClock(meterDateTimeAt(second));
}

std::string describeSeconds(double seconds)
{
    const long long thousandths = std::llround(std::fabs(seconds) * 1000.0);
    char text[48];
    std::snprintf(text, sizeof text, "%c%lld.%03lld s", seconds < 0 ? '-' : '+', thousandths / 1000,
                  thousandths % 1000);
    return text;
}
