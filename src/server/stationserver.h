#pragma once

#include "hostport.h"
#include "skysnapshot.h"

#include <memory>
#include <string>

// The monitor's opt-in server: Alpaca (management, two devices, UDP
// discovery), /metrics and the live page, served from threads of its own out
// of the board the reading cycle publishes to. It only reads the board.
class StationServer
{
public:
    explicit StationServer(SnapshotBoard &board);
    ~StationServer();
    StationServer(const StationServer &) = delete;
    StationServer &operator=(const StationServer &) = delete;

    // Binds the HTTP port (and the discovery port beside it) and starts
    // serving; gives "" or the reason it cannot listen.
    std::string start(const HostAndPort &address);
    // The port the HTTP server listens on (the chosen one for port 0).
    int port() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
