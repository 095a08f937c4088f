#pragma once

// A network meter's bridge on loopback, in the test process, for Windows,
// where the simulated network meter (NetworkMeterSimulator) is not built:
// it answers each request "rx" with the next queued Reply, or the default
// once none is queued, and treats each connection as its TcpBehaviour says.
// It takes one connection at a time on a thread of its own, as the
// simulator does: while one is open the port does not listen, so a second
// is refused. The members are named as the simulator's, so a test's cases
// read alike on both systems.

#include "reply.h"
#include "socketcalls.h"
#include "tcpanswerer.h" // TcpBehaviour

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackBridge
{
public:
    LoopbackBridge() = default;
    ~LoopbackBridge() { stop(); }
    LoopbackBridge(const LoopbackBridge &) = delete;
    LoopbackBridge &operator=(const LoopbackBridge &) = delete;

    // Listens on the numeric `address` and `port` (0: any free one).
    bool start(const std::string &address = "127.0.0.1", std::uint16_t port = 0)
    {
        address_ = address;
        port_ = port;
        if (!listen(false))
            return false;
        const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
        endpoint_ = host + ":" + std::to_string(port_);
        stopping_ = false;
        worker_ = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (!worker_.joinable())
            return;
        stopping_ = true;
        worker_.join();
        sockets::release(listener_);
        listener_ = INVALID_SOCKET;
    }

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT" or "[::1]:PORT".
    std::string endpoint() const { return endpoint_; }

    void queue(const Reply &reply)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back(reply);
    }
    void setDefault(const Reply &reply)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        default_ = reply;
    }
    void setBehaviour(const TcpBehaviour &behaviour)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        behaviour_ = behaviour;
    }

    int requestCount() const { return requests_; }
    int connectionCount() const { return connections_; }

private:
    // Every wait is cut into steps this long, so stop() is never kept
    // waiting for a peer.
    static constexpr int kStepMs = 20;
    // An endless stream's pieces, as the simulator sends them.
    static constexpr int kStreamIntervalMs = 10;
    static constexpr auto kStreamLimit = std::chrono::seconds(60);

    using Clock = std::chrono::steady_clock;

    // On the numeric address (nothing is looked up) and the port, which is
    // chosen at the first call and stays the meter's: `again` once this
    // bridge has closed a connection there.
    bool listen(bool again)
    {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(address_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0)
            return false;
        const bool ipv6 = found->ai_family == AF_INET6;
        listener_ = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
        bool listening = listener_ != INVALID_SOCKET;
        if (listening) {
            // A port another program listens on is refused at the start; after
            // that the port is ours, though its last connection may still be
            // closing.
            const BOOL on = TRUE;
            if (again)
                ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on),
                             sizeof on);
            else
                sockets::listenAlone(listener_);
            listening = ::bind(listener_, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0
                        && ::listen(listener_, 1) == 0;
        }
        ::freeaddrinfo(found);
        sockaddr_storage bound{};
        int length = sizeof bound;
        if (!listening || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&bound), &length) != 0) {
            sockets::release(listener_);
            listener_ = INVALID_SOCKET;
            return false;
        }
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                           : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
        return true;
    }

    void run()
    {
        while (!stopping_) {
            if (listener_ == INVALID_SOCKET && !listen(true)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
                continue;
            }
            if (!sockets::waitUntil(listener_, sockets::Readiness::Readable, kStepMs))
                continue;
            const SOCKET connection = ::accept(listener_, nullptr, nullptr);
            if (connection == INVALID_SOCKET)
                continue;
            // One at a time, like the bridge: nobody else gets in meanwhile.
            sockets::release(listener_);
            listener_ = INVALID_SOCKET;
            ++connections_;
            serve(connection);
            sockets::closeConnection(connection);
        }
    }

    void serve(SOCKET connection)
    {
        TcpBehaviour behaviour;
        bool busy = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            behaviour = behaviour_;
            busy = behaviour_.closeNext > 0;
            if (busy)
                --behaviour_.closeNext;
        }
        if (busy || behaviour.connection == TcpBehaviour::Connection::CloseAtOnce)
            return;
        std::string inbox;
        for (;;) {
            if (!receive(connection, inbox, std::nullopt))
                return; // the client closed
            if (behaviour.connection == TcpBehaviour::Connection::Silent)
                inbox.clear();
            while (inbox.find("rx") != std::string::npos) {
                inbox.erase(0, inbox.find("rx") + 2);
                ++requests_;
                if (!answer(connection, takeReply(), behaviour, inbox))
                    return;
            }
        }
    }

    Reply takeReply()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.empty())
            return default_.value_or(Reply::silent());
        Reply reply = queued_.front();
        queued_.pop_front();
        return reply;
    }

    // The reply's first byte after its delay, its own pauses and the
    // behaviour's pieces, then its tail; false once the client has gone or
    // the bridge hangs up.
    bool answer(SOCKET connection, const Reply &reply, const TcpBehaviour &behaviour, std::string &inbox)
    {
        if (!pause(connection, reply.delayMs(), inbox))
            return false;
        std::vector<Reply::Pause> pauses = reply.pauses();
        const std::string &bytes = reply.bytes();
        if (behaviour.pieceBytes > 0) {
            for (std::size_t at = behaviour.pieceBytes; at < bytes.size(); at += behaviour.pieceBytes)
                pauses.push_back({at, behaviour.gapMs});
            std::stable_sort(pauses.begin(), pauses.end(), [](const Reply::Pause &a, const Reply::Pause &b) {
                return a.offset < b.offset;
            });
        }
        std::size_t sent = 0;
        for (const Reply::Pause &gap : pauses) {
            if (gap.offset > sent && !sendAll(connection, bytes.substr(sent, gap.offset - sent)))
                return false;
            sent = std::max(sent, gap.offset);
            if (!pause(connection, gap.ms, inbox))
                return false;
        }
        if (!sendAll(connection, bytes.substr(sent)))
            return false;
        if (reply.tail() == Reply::Tail::Vanish)
            return false;
        if (reply.tail() == Reply::Tail::Endless) {
            const auto end = Clock::now() + kStreamLimit;
            while (Clock::now() < end) {
                if (!sendAll(connection, "0123456789ABCDEF") || !pause(connection, kStreamIntervalMs, inbox))
                    return false;
            }
        }
        return true;
    }

    bool sendAll(SOCKET connection, const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size() && !stopping_) {
            const std::ptrdiff_t count =
                sockets::sendSome(connection, bytes.data() + done, bytes.size() - done);
            if (count <= 0)
                return false;
            done += static_cast<std::size_t>(count);
        }
        return done == bytes.size();
    }

    // Waits `ms`, keeping what the client sends meanwhile; false when it
    // closes.
    bool pause(SOCKET connection, int ms, std::string &inbox)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (!receive(connection, inbox, end))
                return false;
        }
        return true;
    }

    // Adds what the client sends to `inbox`, waiting until `until` (or for
    // as long as it takes); false once the client has closed, or at stop().
    bool receive(SOCKET connection, std::string &inbox, std::optional<Clock::time_point> until)
    {
        for (;;) {
            if (stopping_)
                return false;
            int stepMs = kStepMs;
            if (until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
                if (left <= 0)
                    return true;
                stepMs = static_cast<int>(std::min<long long>(left, kStepMs));
            }
            if (!sockets::waitUntil(connection, sockets::Readiness::Readable, stepMs))
                continue;
            char buffer[256];
            const std::ptrdiff_t count = sockets::receiveSome(connection, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            inbox.append(buffer, static_cast<std::size_t>(count));
            if (!until)
                return true;
        }
    }

    // Winsock, from before the first socket to after the last.
    sockets::SocketLayer layer_;
    SOCKET listener_ = INVALID_SOCKET;
    std::string address_;
    std::uint16_t port_ = 0;
    std::string endpoint_;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::deque<Reply> queued_;
    std::optional<Reply> default_;
    TcpBehaviour behaviour_;
};
