#pragma once

#include "alpaca.h"
#include "clocks.h"
#include "skysnapshot.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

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
    // Waits a while for a stream's slot, asking the streams held to show
    // that their clients still read; whether one was taken.
    bool takeStreamSlot();
    void freeStreamSlot();

    SnapshotBoard &board_;
    std::unique_ptr<AlpacaDevices> alpaca_;
    std::mutex slotsMutex_;
    std::condition_variable slotFreed_;
    int eventStreams_ = 0;
    int slotWaiters_ = 0;
    SteadyTime lastCheck_{};
    // Raised for each check: every stream then sends a burst its client must take.
    std::atomic<std::uint64_t> checks_{0};
    std::atomic<bool> stopping_{false};
};
