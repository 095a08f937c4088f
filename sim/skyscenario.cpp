#include "skyscenario.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDarkSky = 21.2;
constexpr double kTwilightBright = 16.0;
constexpr double kTwilightDark = 21.3;

constexpr std::size_t kBurstBytes = 64 * 1024;

struct NamedScenario
{
    const char *name;
    Scenario scenario;
};

constexpr NamedScenario kScenarioNames[] = {{"steady", Scenario::Steady},
                                            {"clouds", Scenario::Clouds},
                                            {"dusk", Scenario::Dusk},
                                            {"dawn", Scenario::Dawn},
                                            {"soak", Scenario::Soak}};

// A sky-quality meter's frequency falls by a factor of 10 every 2.5 mpsas.
double frequencyFor(double reading)
{
    return 1000.0 * std::pow(10.0, (15.0 - reading) / 2.5);
}

} // namespace

std::optional<Scenario> scenarioFromName(const std::string &name)
{
    for (const NamedScenario &entry : kScenarioNames) {
        if (name == entry.name)
            return entry.scenario;
    }
    return std::nullopt;
}

SkyScenario::SkyScenario(Scenario scenario, std::uint64_t seed, bool portMayVanish)
    : scenario_(scenario), rng_(seed), portMayVanish_(portMayVanish)
{}

double SkyScenario::unit()
{
    return static_cast<double>(rng_() >> 11) * 0x1.0p-53;
}

double SkyScenario::between(double low, double high)
{
    return low + (high - low) * unit();
}

int SkyScenario::below(int bound)
{
    return static_cast<int>(unit() * bound);
}

Reply SkyScenario::nextReply()
{
    return scenario_ == Scenario::Soak ? soakReply() : skyReply(nextReading());
}

double SkyScenario::nextReading()
{
    ++sequence_;
    switch (scenario_) {
    case Scenario::Clouds:
        return cloudsReading();
    case Scenario::Dusk:
        return twilightReading(kTwilightBright, kTwilightDark);
    case Scenario::Dawn:
        return twilightReading(kTwilightDark, kTwilightBright);
    case Scenario::Steady:
    case Scenario::Soak:
        break;
    }
    return kDarkSky + noise();
}

// Broken cloud: within a passage the reading alternates between the dark
// gaps and the bright cloud undersides, the jump that raises the CSF. A
// clear spell of at least ten readings comes first so the history is full
// of clear sky when the first cloud arrives.
double SkyScenario::cloudsReading()
{
    if (spellLeft_ == 0) {
        inCloud_ = !inCloud_;
        spellLeft_ = inCloud_ ? 14 + below(12) : 10 + below(8);
    }
    --spellLeft_;
    const bool cloudOverhead = inCloud_ && spellLeft_ % 2 == 1;
    return cloudOverhead ? between(17.6, 18.4) : between(20.6, 21.0);
}

double SkyScenario::twilightReading(double from, double to)
{
    const double progress = std::min(1.0, static_cast<double>(sequence_ - 1) / kTwilightRequests);
    return from + (to - from) * progress + noise();
}

Reply SkyScenario::skyReply(double reading)
{
    const double temperature = 12.0 + between(-0.3, 0.3);
    return Reply::good(fixed2(reading), temperature, frequencyFor(reading), sequence_);
}

std::string SkyScenario::randomBytesWithoutLineEnd(std::size_t count)
{
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        char byte = static_cast<char>(below(256));
        if (byte == '\n' && !bytes.empty() && bytes.back() == '\r')
            byte = '\t';
        bytes += byte;
    }
    return bytes;
}

// A good reply about half the time; otherwise every way a meter or its
// cable can go wrong. Good replies go out at once so that a client counts
// exactly one reading for each of them.
Reply SkyScenario::soakReply()
{
    const double reading = nextReading();
    const std::string text = fixed2(reading);
    const int draw = below(100);
    if (draw < 45)
        return Reply::good(text);
    if (draw < 50)
        return Reply::good(text).then(Reply::good(fixed2(reading - 1.0)));
    if (draw < 53)
        return Reply::good("abc");
    if (draw < 59)
        return Reply::silent();
    if (draw < 64)
        return Reply::line(meterLine(text)).delayed(300 + below(200)); // too late to count
    if (draw < 68)
        return Reply::good(text).endedBy("\r");
    if (draw < 72)
        return Reply::good(text).endedBy("\n");
    if (draw < 76)
        return Reply::withFields(5, text);
    if (draw < 80)
        return Reply::withFields(7, text);
    if (draw < 86)
        return Reply::raw(randomBytesWithoutLineEnd(1 + static_cast<std::size_t>(below(300))));
    if (draw < 89)
        return Reply::raw(std::string(kBurstBytes, 'Z'));
    if (draw < 92)
        return Reply::raw("SIM-01,21.").then(Reply::endless());
    if (draw < 96)
        return Reply::good(text).endedBy("");
    if (portMayVanish_)
        return Reply::good(text).vanishAfter(static_cast<std::size_t>(1 + below(20)), 300 + below(1200));
    return Reply::silent();
}
