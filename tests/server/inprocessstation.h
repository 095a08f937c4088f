#pragma once

// The monitor's real server in this process, on a free loopback port, and
// the board it serves from, which the test publishes to as the reading
// cycle would.

#include "clocks.h"
#include "skysnapshot.h"
#include "socketcalls.h"
#include "stationserver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

class InProcessStation
{
public:
    InProcessStation() : problem_(server_.start(HostAndPort{"127.0.0.1", 0})) {}

    // "" while serving, else why it cannot.
    const std::string &problem() const { return problem_; }
    int port() const { return server_.port(); }
    SnapshotBoard &board() { return board_; }
    int readings() const { return readings_; }

    // `count` more readings of a steady sky, each published as the cycle
    // does: the history fills up to its ten, the newest is taken just now.
    void publishReadings(int count, double reading, double csf)
    {
        for (int i = 0; i < count; ++i) {
            ++readings_;
            SkySnapshot sky;
            sky.hasReading = true;
            sky.reading = reading;
            sky.csf = csf;
            sky.readingText = fixed2(reading);
            sky.csfText = fixed2(csf);
            sky.historyCount = std::min(readings_, 10);
            sky.readings = static_cast<std::uint64_t>(readings_);
            sky.lastReadingUnixMs = unixNowMs();
            sky.lastReadingSteadyMs = steadyNowMs();
            board_.series.append(
                {sky.lastReadingUnixMs, static_cast<float>(reading), static_cast<float>(csf)},
                sky.lastReadingSteadyMs);
            board_.publish(sky);
        }
    }

private:
    static std::string fixed2(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    sockets::SocketLayer layer_; // for the test's own sockets
    SnapshotBoard board_;
    StationServer server_{board_};
    std::string problem_;
    int readings_ = 0;
};
