#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Reply;
class ReplyScript;

// How the simulated network meter treats a connection, besides the replies
// its script hands out.
struct TcpBehaviour
{
    enum class Connection {
        Answer,     // answers every request "rx" like the bridge in front of a meter
        Silent,     // takes the connection and says nothing
        CloseAtOnce // closes right after taking it
    };
    Connection connection = Connection::Answer;
    // Every reply goes out in pieces of this many bytes with `gapMs` between
    // them (0: whole); a piece of one byte answers slowly, byte by byte.
    std::size_t pieceBytes = 0;
    int gapMs = 0;
    // This many connections from now on are closed right after they are
    // taken, as a busy bridge may, before `connection` applies.
    int closeNext = 0;
};

// Answers requests "rx" over TCP with the replies a ReplyScript hands out,
// on a thread of its own, one connection at a time like the serial bridge
// of a network meter: while one is open the port does not listen, so a
// second connection is refused. start() and stop() from one thread at a
// time; the other members from any thread.
class TcpAnswerer
{
public:
    explicit TcpAnswerer(ReplyScript &script);
    ~TcpAnswerer(); // stop()
    TcpAnswerer(const TcpAnswerer &) = delete;
    TcpAnswerer &operator=(const TcpAnswerer &) = delete;

    // Listens on the numeric `address` (IPv4 or IPv6) and `port` (0: one the
    // system picks). False when it cannot.
    bool start(const std::string &address, std::uint16_t port);
    void stop();
    // The port it listens on, once started.
    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT" or "[::1]:PORT": what to give the monitor.
    std::string endpoint() const;

    void setBehaviour(const TcpBehaviour &behaviour);
    // Connections taken so far.
    int connectionCount() const { return connections_; }

private:
    using Clock = std::chrono::steady_clock;

    bool listen();
    void run();
    void serve(int connection);
    // False when the client has gone or the answerer stops.
    bool answer(int connection, const Reply &reply, const TcpBehaviour &behaviour);
    bool sendAll(int connection, const std::string &bytes);
    // Waits `ms`, watching for the client leaving; false if it has.
    bool pause(int connection, int ms);
    bool clientGone(int connection, int waitMs);

    ReplyScript &script_;
    std::string address_;
    std::uint16_t port_ = 0;
    int family_ = 0;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    TcpBehaviour behaviour_;
    std::string inbox_;
    std::thread worker_;
};
