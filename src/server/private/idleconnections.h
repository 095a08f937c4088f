#pragma once

#include "clocks.h"
#include "socketcalls.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Kept-alive connections between their requests, watched by one thread
// instead of each holding a worker: a connection whose next request comes
// is handed back to be served, one that stays silent past its idle time is
// closed.
class IdleConnections
{
public:
    // Takes over a connection whose next request has come: serves it, or
    // refuses and closes it.
    using Resume = std::function<void(sockets::Handle socket, std::size_t requestsLeft)>;

    IdleConnections(int most, std::chrono::milliseconds idleEnd, Resume resume);
    ~IdleConnections(); // stop()
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;

    // Takes the connection until its next request or its idle end; one
    // beyond `most`, or any after stop(), is closed at once.
    void park(sockets::Handle socket, std::size_t requestsLeft);
    // Closes every connection held, and any parked later.
    void stop();

private:
    struct Parked
    {
        sockets::Handle socket;
        std::size_t requestsLeft;
        SteadyTime idleEnd;
    };
    void run();

    const int most_;
    const std::chrono::milliseconds idleEnd_;
    const Resume resume_;
    std::mutex mutex_;
    std::condition_variable parkedOne_;
    std::vector<Parked> parked_;
    bool stopping_ = false;
    std::thread thread_;
};
