#pragma once

#include "alpaca.h"
#include "skysnapshot.h"

#include <httplib.h>

#include <atomic>
#include <memory>

// What the server answers, on the library's public API: Alpaca, /metrics,
// the live page with its state, series and events; every path is answered
// by code, nothing is ever served from the file system.
class StationRoutes
{
public:
    explicit StationRoutes(SnapshotBoard &board) : board_(board) {}

    // Before the first request: the Alpaca devices answer as `identity`.
    void install(httplib::Server &http, const AlpacaIdentity &identity);
    // Ends the live pages' streams at once.
    void stop();

private:
    void dispatch(const httplib::Request &request, httplib::Response &response);
    void events(httplib::Response &response);

    SnapshotBoard &board_;
    std::unique_ptr<AlpacaDevices> alpaca_;
    std::atomic<int> eventStreams_{0};
    std::atomic<bool> stopping_{false};
};
