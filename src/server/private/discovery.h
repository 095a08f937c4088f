#pragma once

#include "datagramsocket.h"

#include <atomic>
#include <string>
#include <thread>

constexpr int kDiscoveryPort = 32227;

// Answers "alpacadiscovery1" with {"AlpacaPort": N} on the address the HTTP
// server listens on, so a server bound to loopback answers loopback only.
class DiscoveryResponder
{
public:
    DiscoveryResponder() = default;
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder &) = delete;
    DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

    // Gives "" or the reason it cannot listen.
    std::string start(const std::string &host, int httpPort);
    void stop();

private:
    void run();

    DatagramSocket socket_;
    std::string reply_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
