#pragma once

#include "reply.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

// What the simulated meter answers when no reply is scripted.
//   Steady  a dark, clear sky: about 21.20 with a little noise.
//   Clouds  clear spells and passages of broken cloud in which the reading
//           jumps by two to three magnitudes between gaps and clouds, so a
//           full history gives a CSF above 2 and the cloud alarm fires.
//   Dusk    a twilight sky darkening from 16 to 21.3, then holding there.
//   Dawn    the reverse, from 21.3 down to 16.
//   Soak    a random mix of good replies and every kind of misbehaviour.
enum class Scenario { Steady, Clouds, Dusk, Dawn, Soak };

std::optional<Scenario> scenarioFromName(const std::string &name);

// The replies of a scenario, one per request; the same seed gives the same
// sequence on every platform (the generator and the draws are fully
// specified, no standard distribution is used).
class SkyScenario
{
public:
    // `portMayVanish`: whether the soak may unplug the port for a while;
    // only sensible when a link keeps the port name stable.
    SkyScenario(Scenario scenario, std::uint64_t seed, bool portMayVanish = true);

    Reply nextReply();
    // The sky reading of the next request (not for Soak's misbehaviours).
    double nextReading();

    // Requests a twilight ramp takes from one end to the other (10 minutes
    // at one request every 2 s).
    static constexpr int kTwilightRequests = 300;

private:
    double unit();                           // uniform in [0, 1)
    double between(double low, double high); // uniform in [low, high)
    int below(int bound);                    // uniform in [0, bound)
    double noise() { return between(-0.02, 0.02); }
    double cloudsReading();
    double twilightReading(double from, double to);
    Reply skyReply(double reading);
    Reply soakReply();
    std::string randomBytesWithoutLineEnd(std::size_t count);

    Scenario scenario_;
    std::mt19937_64 rng_;
    bool portMayVanish_;
    int sequence_ = 0;
    int spellLeft_ = 0;   // readings left in the current clear spell or cloud passage
    bool inCloud_ = true; // flips before the first reading: the sky starts clear
};
