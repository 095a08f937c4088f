/*
 * Answers Alpaca discovery datagrams with the HTTP port, on a thread of its own from start() until
 * stop().
 */
#include "discovery.h"

#include "alpaca.h"
#include "serverthread.h"

namespace {
constexpr std::string_view kQuery = "alpacadiscovery1";
constexpr int kStopCheckMs = 200;
} // namespace

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
}

std::string DiscoveryResponder::start(const std::string &host, int httpPort)
{
    const std::string problem = socket_.bind(host, kDiscoveryPort);
    if (!problem.empty())
        return problem;
    // Set before the thread starts, since run() reads reply_ without a lock.
    reply_ = alpacaDiscoveryReply(httpPort);
    thread_ = startServerThread([this] { run(); });
    return {};
}

void DiscoveryResponder::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, so run() never uses a closed socket.
    socket_.close();
}

void DiscoveryResponder::run()
{
    const auto answer = [this](std::string_view datagram) {
        return datagram == kQuery ? reply_ : std::string();
    };
    while (!stopping_)
        socket_.answerNext(kStopCheckMs, answer);
}
