/*
 * Holds connections that wait between requests and watches them on one thread, so a waiting
 * connection needs no thread of its own. park() takes over a socket and queues it with a deadline;
 * run() polls the queue in short slices, passes readable sockets to the resume callback and closes
 * those whose deadline has passed. The queue and the stop flag share one mutex, which is free
 * during the poll and the callbacks. stop() ends the thread before it closes what is left, and
 * park() closes a socket at once when stopping or full.
 */
#include "idleconnections.h"

#include "clocks.h"

#include "serverthread.h"

namespace {
// How soon a connection parked while the others are watched joins them.
constexpr int kWatchSliceMs = 50;
} // namespace

IdleConnections::IdleConnections(int most, std::chrono::milliseconds idleEnd, Resume resume)
    : most_(most), idleEnd_(idleEnd), resume_(std::move(resume))
{
    thread_ = startServerThread([this] { run(); });
}

IdleConnections::~IdleConnections()
{
    stop();
}

void IdleConnections::park(sockets::Handle socket, std::size_t requestsLeft)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_ && static_cast<int>(parked_.size()) < most_) {
            parked_.push_back({socket, requestsLeft, steadyNow() + idleEnd_});
            parkedOne_.notify_one();
            return;
        }
    }
    sockets::closeConnection(socket);
}

void IdleConnections::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    parkedOne_.notify_all();
    // The mutex must be free here, as run() needs it to see the flag. After a first stop() the
    // thread is no longer joinable, so the destructor may call this again.
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Parked &connection : parked_)
        sockets::closeConnection(connection.socket);
    parked_.clear();
}

void IdleConnections::run()
{
    std::vector<sockets::Handle> watched;
    std::vector<bool> ready;
    std::vector<Parked> resumed;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        parkedOne_.wait(lock, [this] { return stopping_ || !parked_.empty(); });
        if (stopping_)
            return;
        watched.clear();
        for (const Parked &connection : parked_)
            watched.push_back(connection.socket);
        lock.unlock();
        sockets::waitForReadable(watched, ready, kWatchSliceMs);
        lock.lock();
        // Only this thread takes connections out, so the first ones are
        // those that were watched; those parked meanwhile follow them.
        const auto now = steadyNow();
        std::vector<Parked> kept;
        resumed.clear();
        for (std::size_t i = 0; i < parked_.size(); ++i) {
            const Parked &connection = parked_[i];
            // Readiness is tested before the deadline, so a request that arrives in the last slice
            // is still served.
            if (i < ready.size() && ready[i])
                resumed.push_back(connection);
            else if (i < ready.size() && now >= connection.idleEnd)
                sockets::closeConnection(connection.socket);
            else
                kept.push_back(connection);
        }
        parked_.swap(kept);
        lock.unlock();
        // Runs with the mutex free: a callback that parks the socket again on this thread would
        // otherwise lock it twice.
        for (const Parked &connection : resumed)
            resume_(connection.socket, connection.requestsLeft);
        lock.lock();
    }
}
