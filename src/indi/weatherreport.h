#pragma once

// What the INDI weather device shows, worked out from what the monitor
// serves: no INDI and no sockets here, so the rules are tested alone.

#include "hostport.h"
#include "skysnapshot.h"

#include <cstdint>
#include <optional>
#include <string>

// Where the monitor's server listens.
using MonitorAddress = HostAndPort;

// Reads "HOST:PORT" or "[IPV6]:PORT"; no value for anything else.
std::optional<MonitorAddress> parseMonitorAddress(const std::string &text);

// The monitor's page state (the JSON of /state and of each event) as a
// snapshot. The monitor dates its newest reading by the wall clock; the age
// it had when the state arrived (`receivedUnixMs`) is carried over to this
// host's steady clock (`receivedSteadyMs`), so later ages need no wall
// clock. No value for JSON that is not such a state.
std::optional<SkySnapshot> snapshotFromState(const std::string &json, std::int64_t receivedUnixMs,
                                             std::int64_t receivedSteadyMs);

// Within one event stream the wall clocks are needed no more: the event that
// first carries a reading came as the reading was taken, so its age starts
// at `receivedSteadyMs`, and the same reading again keeps the age it had.
// So a station whose clock is off from the monitor's still sees fresh
// readings as fresh. `previous` is the state before, from the same stream.
void dateByTheStream(SkySnapshot &next, const SkySnapshot &previous, std::int64_t receivedSteadyMs);

struct WeatherReport
{
    bool hasValues = false; // a reading has ever arrived
    double skyQuality = 0;  // mag/arcsec²
    double csf = 0;
    bool safe = false;  // the Alpaca SafetyMonitor's rule
    bool stale = false; // the values no longer tell the sky
    std::string why;    // why they are stale; "" while current
};

// The report at `nowSteadyMs` from the newest state (if any) and whether
// the monitor is being followed at all (`problem` says why not).
WeatherReport weatherReport(const std::optional<SkySnapshot> &sky, bool followed, const std::string &problem,
                            std::int64_t nowSteadyMs);
