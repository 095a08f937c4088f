#pragma once

// Follows the monitor's event stream (GET /events on its --serve address)
// on a thread of its own, reconnecting with a growing pause when the
// monitor is away. The owner's event loop watches wakeFd() and takes the
// news from there, so nothing of the owner runs on the feed's thread.

#include "weatherreport.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Client;
}

struct FeedNews
{
    bool followed = false; // the stream is open and the last event arrived in time
    std::string stateJson; // the newest state; "" before the first
    std::string problem;   // why the monitor is not followed
    std::int64_t receivedUnixMs = 0;
    std::int64_t receivedSteadyMs = 0;
    std::uint64_t stream = 0; // which connection the state came on, 1 and up
};

class MonitorFeed
{
public:
    explicit MonitorFeed(MonitorAddress address);
    ~MonitorFeed();
    MonitorFeed(const MonitorFeed &) = delete;
    MonitorFeed &operator=(const MonitorFeed &) = delete;

    // Readable while there is news; take() empties it.
    int wakeFd() const { return wake_[0]; }
    FeedNews take();

private:
    void run();
    bool followOnce();
    void tell(const FeedNews &news);
    bool pause(int milliseconds);

    MonitorAddress address_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    FeedNews news_;
    std::uint64_t streams_ = 0;         // on the feed's thread only
    httplib::Client *client_ = nullptr; // the open one, stopped from the owner's thread
    std::thread thread_;
};
