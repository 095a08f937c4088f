/*
 * Follows a monitor's event stream on its own thread and keeps only the latest news. run() calls
 * followOnce() for one connection after another, pausing between them, until the destructor sets
 * stopping_. tell() stores the news and then writes a byte to the wake_ pipe; take() empties the
 * pipe and returns a copy. mutex_ guards news_, stopping_ and client_, which the threads share.
 */
#include "monitorfeed.h"

#include "clocks.h"
#include "skysnapshot.h"

#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

// The monitor sends a comment every 15 s on a quiet stream; a stream
// silent for longer belongs to a monitor that hangs.
constexpr int kReadTimeoutS = 20;
constexpr int kConnectTimeoutS = 3;
constexpr int kFirstPauseMs = 500;
constexpr int kLongestPauseMs = 8000;

std::string whatWentWrong(httplib::Error error)
{
    switch (error) {
    case httplib::Error::Connection:
        return " cannot be reached (is it running with --serve?)";
    case httplib::Error::Read:
        return " stopped sending";
    default:
        return ": " + httplib::to_string(error);
    }
}

} // namespace

MonitorFeed::MonitorFeed(MonitorAddress address) : address_(std::move(address))
{
    // Non-blocking ends let take() read until the pipe is empty and tell() go on when it is full.
    // Without a pipe, news is still stored but wakes nobody.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_[0] = wake_[1] = -1;
    news_.problem = "connecting to the monitor at " + describeHostAndPort(address_);
    thread_ = std::thread([this] { run(); });
}

MonitorFeed::~MonitorFeed()
{
    {
        // followOnce() clears client_ under this same lock before its client is destroyed, so
        // stop() cannot reach a dead one.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        if (client_)
            client_->stop();
    }
    stopped_.notify_all();
    // The thread may still write to the pipe, so it must end before the pipe is closed.
    thread_.join();
    for (const int fd : wake_)
        if (fd >= 0)
            ::close(fd);
}

FeedNews MonitorFeed::take()
{
    char sink[64];
    // Emptied before the news is copied: a tell() in between leaves a byte behind, costing a spare
    // wake-up rather than a missed one.
    while (::read(wake_[0], sink, sizeof sink) > 0) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return news_;
}

void MonitorFeed::tell(const FeedNews &news)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        news_ = news;
    }
    const char byte = 1;
    // A full pipe already says there is news.
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
}

bool MonitorFeed::pause(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True when the time ran out, false when stopping; a stop set before the wait is seen too.
    return !stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void MonitorFeed::run()
{
    int pauseMs = kFirstPauseMs;
    for (;;) {
        // Any event resets the pause; fruitless tries wait 500, 1000, 2000, 4000, then 8000 ms.
        if (followOnce())
            pauseMs = kFirstPauseMs;
        if (!pause(pauseMs))
            return;
        pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
}

// One connection to the stream, until it ends; whether any event came.
bool MonitorFeed::followOnce()
{
    httplib::Client client(address_.host, address_.port);
    client.set_connection_timeout(kConnectTimeoutS);
    client.set_read_timeout(kReadTimeoutS);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A stop that came before client_ was set had no client to interrupt, so it is caught
        // here.
        if (stopping_)
            return false;
        client_ = &client;
    }
    bool anyEvent = false;
    std::string pending;
    const std::uint64_t stream = ++streams_;
    const auto receive = [&](const char *data, std::size_t length) {
        pending.append(data, length);
        // Data arrives in arbitrary pieces; a blank line ends a message, and an unfinished rest
        // waits in pending.
        for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos; pending.erase(0, end + 2)) {
            const std::string message = pending.substr(0, end);
            if (message.rfind("data: ", 0) != 0)
                continue; // a keep-alive comment
            anyEvent = true;
            tell({true, message.substr(6), {}, unixNowMs(), steadyNowMs(), stream});
        }
        // Returning false cancels the request once an unfinished message reaches 1 MiB.
        return pending.size() < (1u << 20);
    };
    const httplib::Result result = client.Get("/events", receive);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = nullptr;
        if (stopping_)
            return anyEvent;
    }
    std::string problem = "the monitor at " + describeHostAndPort(address_);
    if (!result)
        problem += whatWentWrong(result.error());
    else if (result->status != 200)
        problem += " answered HTTP " + std::to_string(result->status) + " to its event stream";
    else
        problem += " closed its event stream";
    // The last event stays in the news, with only followed and problem changed. take() also
    // empties the pipe, but tell() signals again.
    FeedNews lost = take();
    lost.followed = false;
    lost.problem = problem;
    tell(lost);
    return anyEvent;
}
